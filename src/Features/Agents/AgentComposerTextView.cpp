#include "Features/Agents/AgentComposerTextView.h"

#include "Features/Localization/L10n.h"
#include "Features/Panel/PanelKeys.h"
#include "Features/Panel/PanelTheme.h"

#include <QTextBlock>

AgentComposerTextView::AgentComposerTextView(QWidget* parent)
    : QPlainTextEdit(parent)
    , placeholderText(L10n::string("Describe what you want the agent to do…"))
{
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setFont(PanelTheme::systemFont(13));
    document()->setDocumentMargin(0);
    setViewportMargins(insetWidth, insetHeight, insetWidth, insetHeight);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(true);
    // Qt draws the placeholder only while the document is empty and nothing is being composed.
    setPlaceholderText(placeholderText);
    setAccessibleName(placeholderText);
}

void AgentComposerTextView::setPlaceholder(const QString& text)
{
    if (text == placeholderText)
        return;
    placeholderText = text;
    setPlaceholderText(text);
    setAccessibleName(text);
    viewport()->update();
}

bool AgentComposerTextView::hasMarkedText() const
{
    return PanelKeys::hasMarkedText(this);
}

double AgentComposerTextView::usedTextHeight() const
{
    if (document()->isEmpty())
        return 0;
    double height = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        height += blockBoundingRect(block).height();
    return height;
}
