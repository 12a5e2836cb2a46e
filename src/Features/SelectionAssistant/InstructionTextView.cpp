#include "Features/SelectionAssistant/InstructionTextView.h"

#include <QPainter>
#include <QTextDocument>

InstructionTextView::InstructionTextView(QWidget* parent)
    : QPlainTextEdit(parent)
    , placeholderColor(palette().color(QPalette::PlaceholderText))
{
    // The document's margin is the line padding on the sides and the vertical inset above and
    // below; the viewport's side margins add the rest of the horizontal inset.
    document()->setDocumentMargin(linePadding);
    setViewportMargins(int(textContainerInset.width()), int(textContainerInset.height() - linePadding),
        int(textContainerInset.width()), int(textContainerInset.height() - linePadding));
}

QRectF InstructionTextView::placeholderRect() const
{
    const double x = textContainerInset.width() + linePadding;
    const double y = textContainerInset.height();
    return QRectF(x, y, width() - 2 * x, height() - 2 * y);
}

void InstructionTextView::paintEvent(QPaintEvent* event)
{
    QPlainTextEdit::paintEvent(event);
    if (!showsPlaceholder() || placeholder.isEmpty())
        return;
    QPainter painter(viewport());
    QFont font = this->font();
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(placeholderColor);
    // The viewport starts at the side margin.
    const QRectF rect = placeholderRect().translated(-viewport()->geometry().topLeft());
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, placeholder);
}
