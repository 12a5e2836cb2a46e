#include "Features/Agents/AgentWorkbenchView.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

AgentWorkbenchView::AgentWorkbenchView(QWidget* parent)
    : QWidget(parent)
    , editor(new QPlainTextEdit(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(editor);
}

bool AgentWorkbenchView::insertVoiceText(const QString& text)
{
    if (text.trimmed().isEmpty())
        return false;
    editor->insertPlainText(text);
    editor->setFocus(Qt::OtherFocusReason);
    return true;
}
