#include "Features/Markdown/CodeBandView.h"
#include "Features/Markdown/TranscriptTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

namespace {

const QString twoBlocks = "```\nfirst\nsecond\n```\nBetween them.\n```\nthird\n```";

QPalette darkPalette()
{
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, QColor(0x1C, 0x1C, 0x1E));
    palette.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
    palette.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
    palette.setColor(QPalette::Link, QColor(0x6C, 0xB4, 0xFF));
    return palette;
}

QString screenshotFolder()
{
    QString path = qEnvironmentVariable("TEST_OUTPUT");
    if (path.isEmpty())
        path = QStringLiteral(TOLVANE_BINARY_DIR "/test-output");
    QDir().mkpath(path);
    return path;
}

} // namespace

TEST(TranscriptTextView, TwoFencedBlocksSplitByAParagraphGiveTwoBandsOfTheViewsWidth)
{
    TranscriptTextView view;
    view.showMarkdown(twoBlocks);
    const QSizeF size = view.layOut(320);

    EXPECT_EQ(view.width(), 320);
    EXPECT_EQ(view.height(), int(size.height()));
    EXPECT_EQ(size.height(), std::ceil(view.document()->documentLayout()->documentSize().height()));
    const std::vector<QRectF> bands = view.codeBands(view.rect());
    ASSERT_EQ(bands.size(), 2u);
    for (const QRectF& band : bands) {
        EXPECT_EQ(band.left(), 0);
        EXPECT_EQ(band.width(), 320);
    }
    // Two code lines of 21 points and one, each band 4 points taller than its lines.
    EXPECT_DOUBLE_EQ(bands[0].height(), 2 * 21 + 4);
    EXPECT_DOUBLE_EQ(bands[1].height(), 21 + 4);
    const QTextBlock first = view.document()->findBlockByNumber(0);
    EXPECT_DOUBLE_EQ(bands[0].top(), view.document()->documentLayout()->blockBoundingRect(first).top());
    EXPECT_GT(bands[1].top(), bands[0].bottom() + 21);

    // Only bands that meet the rectangle; none and no computing at all for an empty one.
    EXPECT_EQ(view.codeBands(QRectF(0, bands[1].top() + 1, 10, 2)).size(), 1u);
    view.codeBandsCache.reset();
    EXPECT_TRUE(view.codeBands(QRectF()).empty());
    EXPECT_FALSE(view.codeBandsCache.has_value());
}

TEST(TranscriptTextView, WrappedCodeLinesMakeOneBandThatFollowsTheWidth)
{
    TranscriptTextView view;
    view.showMarkdown("Text\n```\n" + QString("word ").repeated(40) + "\n```");
    view.layOut(600);
    const auto wide = view.codeBands(view.rect());
    ASSERT_EQ(wide.size(), 1u);
    EXPECT_TRUE(view.codeBandsCache.has_value());

    view.resize(200, view.height());
    view.document()->setTextWidth(200);
    const auto narrow = view.codeBands(view.rect());
    ASSERT_EQ(narrow.size(), 1u);
    EXPECT_EQ(narrow[0].width(), 200);
    EXPECT_GT(narrow[0].height(), wide[0].height());
    EXPECT_DOUBLE_EQ(std::fmod(narrow[0].height() - 4, 21), 0);
}

// A streamed answer is laid out again at the same width after every piece: the size follows the text
// and a width between the whole pixels the widget has.
TEST(TranscriptTextView, AGrowingAnswerIsMeasuredAfterEveryPieceAtTheSameWidth)
{
    TranscriptTextView view;
    const QString paragraph = QString("word ").repeated(30);
    view.showMarkdown(paragraph);
    const QSizeF one = view.layOut(300.4);
    view.showMarkdown(paragraph + "\n\n" + paragraph);
    const QSizeF two = view.layOut(300.4);
    EXPECT_GT(two.height(), one.height() * 1.8);
    EXPECT_EQ(view.document()->textWidth(), 300.4);

    const QSizeF narrow = view.layOut(150);
    EXPECT_GT(narrow.height(), two.height());
    EXPECT_EQ(view.layOut(300.4), two);
}

TEST(TranscriptTextView, TheBandViewFillsTheBandsAndNothingOnceItsTextViewIsGone)
{
    QWidget row;
    row.resize(320, 300);
    auto* bands = new CodeBandView(&row);
    auto* text = new TranscriptTextView(&row);
    bands->text = text;
    text->showMarkdown(twoBlocks);
    bands->setGeometry(QRect(QPoint(0, 0), text->layOut(320).toSize()));
    text->move(0, 0);
    bands->resize(320, text->height());

    const auto painted = [&] {
        QImage image(bands->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        bands->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        return image;
    };
    const QRectF band = text->codeBands(text->rect()).front();
    const QImage image = painted();
    EXPECT_GT(qAlpha(image.pixel(160, int(band.center().y()))), 0);
    EXPECT_EQ(qAlpha(image.pixel(160, int(band.bottom()) + 8)), 0);

    delete text;
    EXPECT_EQ(painted(), [&] {
        QImage empty(bands->size(), QImage::Format_ARGB32_Premultiplied);
        empty.fill(Qt::transparent);
        return empty;
    }());
}

TEST(TranscriptTextView, OnlyWebAndMailLinksReachTheOpener)
{
    TranscriptTextView view;
    std::vector<QUrl> opened;
    view.onOpenLink = [&](const QUrl& url) { opened.push_back(url); };
    view.showMarkdown("Read [the docs](https://example.com/docs) now.");
    view.layOut(400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    const int linkAt = int(view.document()->toPlainText().indexOf("docs")) + 1;
    QTextCursor cursor(view.document());
    cursor.setPosition(linkAt);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.cursorRect(cursor).center());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl("https://example.com/docs"));

    Q_EMIT view.anchorClicked(QUrl("javascript:alert(1)"));
    Q_EMIT view.anchorClicked(QUrl("file:///etc/passwd"));
    EXPECT_EQ(opened.size(), 1u);
}

TEST(TranscriptTextView, PlainTextStaysTextAndMarkdownFollowsThePalette)
{
    TranscriptTextView view;
    view.showPlain("<b>not bold</b> **nor this**", 15, Qt::red);
    const QTextCharFormat plain = view.document()->firstBlock().begin().fragment().charFormat();
    EXPECT_EQ(view.document()->toPlainText(), "<b>not bold</b> **nor this**");
    EXPECT_EQ(plain.font().pixelSize(), 15);
    EXPECT_EQ(plain.foreground().color(), QColor(Qt::red));

    view.showMarkdown("**now** markdown");
    EXPECT_EQ(view.document()->toPlainText(), "now markdown");
    view.setPalette(darkPalette());
    const QTextCharFormat dark = view.document()->firstBlock().begin().fragment().charFormat();
    EXPECT_EQ(dark.foreground().color(), darkPalette().color(QPalette::WindowText));
    EXPECT_EQ(view.document()->toPlainText(), "now markdown");
}

// Pictures of an answer with every kind of block on a panel-like background, in light and dark
// palettes, for a person to look at.
TEST(TranscriptTextView, Screenshots)
{
    const QString answer = QString::fromUtf8(
        "## Summary 摘要\n"
        "The build **passes** with *one* warning in `main.cpp`; see [the log](https://example.com/log).\n"
        "\n"
        "- first point\n"
        "  - a nested point that is long enough to wrap under its own marker in a narrow view\n"
        "        - deepest\n"
        "2) numbered ~~removed~~\n"
        "> quoted text, 中文引用\n"
        "\n"
        "| File | Lines |\n"
        "|:-----|------:|\n"
        "| main.cpp | 120 |\n"
        "| view.cpp | 86 |\n"
        "\n"
        "```cpp\n"
        "int main() {\n"
        "    return 0;\n"
        "}\n"
        "```\n"
        "Done.");
    for (const bool dark : {false, true}) {
        QWidget row;
        QPalette palette = dark ? darkPalette() : QApplication::palette();
        palette.setColor(QPalette::Window, dark ? QColor(0x1C, 0x1C, 0x1E) : QColor(0xFA, 0xFA, 0xF9));
        row.setPalette(palette);
        row.setAutoFillBackground(true);
        auto* bands = new CodeBandView(&row);
        auto* text = new TranscriptTextView(&row);
        bands->text = text;
        text->showMarkdown(answer);
        const QSizeF size = text->layOut(380);
        text->move(16, 16);
        bands->setGeometry(text->geometry());
        row.resize(412, int(size.height()) + 32);
        const QString path = QString("%1/TranscriptTextView-%2.png").arg(screenshotFolder(), dark ? "dark" : "light");
        EXPECT_TRUE(row.grab().save(path)) << path.toStdString();
    }
}
