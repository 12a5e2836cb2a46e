#include "Features/Chat/ChatPanelView.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

ChatPanelView::ChatPanelView(QWidget* parent)
    : QWidget(parent)
    , editor(new QPlainTextEdit(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(editor);
}

bool ChatPanelView::insertVoiceText(const QString& text)
{
    if (text.trimmed().isEmpty())
        return false;
    editor->insertPlainText(text);
    editor->setFocus(Qt::OtherFocusReason);
    return true;
}
