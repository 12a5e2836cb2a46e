#include "Features/Panel/PanelKeys.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>

bool PanelKeys::closes(const KeyEvent& event, const std::optional<Shortcut>& shortcut, bool isComposing)
{
    const ModifierFlags held = event.flags & ModifierFlag::combination;
    if ((event.keyCode == qKeyCode || event.keyCode == wKeyCode)
        && (held == ModifierFlag::command || held == ModifierFlag::control))
        return true;
    if (event.keyCode == escapeKeyCode && !isComposing)
        return true;
    return shortcut && event.type == KeyEvent::Type::keyDown && event.keyCode == shortcut->keyCode
        && held == shortcut->modifiers;
}

bool PanelKeys::hasMarkedText(const QWidget* input)
{
    QTextCursor cursor;
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(input))
        cursor = plain->textCursor();
    else if (const auto* rich = qobject_cast<const QTextEdit*>(input))
        cursor = rich->textCursor();
    else
        return false;
    const QTextLayout* layout = cursor.block().layout();
    return layout && !layout->preeditAreaText().isEmpty();
}
