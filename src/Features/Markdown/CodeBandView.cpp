#include "Features/Markdown/CodeBandView.h"

#include "Features/Markdown/MarkdownRenderer.h"
#include "Features/Markdown/TranscriptTextView.h"

#include <QPaintEvent>
#include <QPainter>

CodeBandView::CodeBandView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CodeBandView::paintEvent(QPaintEvent* event)
{
    if (!text)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The text's own colours: a card that recolours its text for its appearance recolours the bands too.
    painter.setBrush(MarkdownRenderer::Colors::from(text->palette()).quaternaryLabel);
    for (const QRectF& band : text->codeBands(event->rect()))
        painter.drawRoundedRect(band, 6, 6);
}
