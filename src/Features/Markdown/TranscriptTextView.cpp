#include "Features/Markdown/TranscriptTextView.h"

#include "Features/Markdown/MarkdownInlineParser.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <cmath>

TranscriptTextView::TranscriptTextView(QWidget* parent)
    : QTextBrowser(parent)
{
    // Links come back here instead of being followed by the browser.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                            | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    document()->setDocumentMargin(0);
    markdown = std::make_unique<MarkdownRenderer>(*document(), MarkdownRenderer::Colors::from(palette()));
    connect(this, &QTextBrowser::anchorClicked, this, &TranscriptTextView::openLink);
}

TranscriptTextView::~TranscriptTextView() = default;

void TranscriptTextView::showPlain(const QString& text, double fontSize, const QColor& color)
{
    markdown->clear();
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(int(std::lround(fontSize)));
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(color);
    QTextCursor cursor(document());
    // Outside text, inserted as text: no markup of any kind is read from it.
    cursor.insertText(text, format);
    codeBandsCache.reset();
}

void TranscriptTextView::showMarkdown(const QString& text)
{
    markdown->render(text);
    codeBandsCache.reset();
}

QSizeF TranscriptTextView::layOut(double width)
{
    codeBandsCache.reset();
    const int frameWidth = int(std::ceil(width));
    resize(frameWidth, height());
    // Setting a width lays the whole document out again, even the same width: a growing answer would
    // be laid out from its start on every render.
    if (document()->textWidth() != width)
        document()->setTextWidth(width);
    const QSizeF used(std::min(document()->idealWidth(), width), document()->documentLayout()->documentSize().height());
    resize(frameWidth, int(std::ceil(used.height())));
    return {std::ceil(used.width()), std::ceil(used.height())};
}

std::vector<QRectF> TranscriptTextView::codeBands(const QRectF& rect)
{
    if (rect.isEmpty())
        return {};
    // A hidden view learns of a new size only when shown, so the width is checked here.
    if (!codeBandsCache || codeBandsWidth != width()) {
        codeBandsCache = allCodeBands();
        codeBandsWidth = width();
    }
    std::vector<QRectF> bands;
    for (const QRectF& band : *codeBandsCache) {
        if (band.intersects(rect))
            bands.push_back(band);
    }
    return bands;
}

QVariant TranscriptTextView::loadResource(int, const QUrl&)
{
    return {};
}

void TranscriptTextView::changeEvent(QEvent* event)
{
    QTextBrowser::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        markdown->setColors(MarkdownRenderer::Colors::from(palette()));
        codeBandsCache.reset();
    }
}

std::vector<QRectF> TranscriptTextView::allCodeBands() const
{
    std::vector<QRectF> bands;
    const double width = this->width();
    const double offset = -verticalScrollBar()->value();
    const auto add = [&](double top, double height) {
        const QRectF line(0, top + offset, width, height);
        if (!bands.empty() && std::abs(bands.back().bottom() - line.top()) < 0.5)
            bands.back() = bands.back().united(line);
        else
            bands.push_back(line);
    };
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        if (!format.hasProperty(MarkdownRenderer::codeBlock))
            continue;
        // The line fragments of a block with a fixed line height sit one line height apart from the
        // top of its content, whatever the font's own height.
        const double top = layout->blockBoundingRect(block).top();
        const QTextLayout* lines = block.layout();
        const bool fixed = format.lineHeightType() == QTextBlockFormat::FixedHeight;
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            if (fixed)
                add(top + i * format.lineHeight(), format.lineHeight());
            else
                add(lines->position().y() + line.y(), line.height());
        }
    }
    for (QRectF& band : bands)
        band.setHeight(band.height() + 4);
    return bands;
}

void TranscriptTextView::openLink(const QUrl& url)
{
    if (!MarkdownInlineParser::isOpenable(url))
        return;
    if (onOpenLink)
        onOpenLink(url);
    else
        QDesktopServices::openUrl(url);
}
