#include "Support/AccessibleNames.h"

#include "Features/Localization/L10n.h"
#include "Features/SelectionAssistant/InstructionChip.h"
#include "Features/SelectionAssistant/InstructionTextView.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QBoxLayout>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSet>
#include <QTextEdit>
#include <QWidget>

#include <functional>

namespace
{

// Roles a user acts on, whether or not they take the keyboard focus.
bool actsOnPress(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::PageTab:
    case QAccessible::Link:
        return true;
    default:
        return false;
    }
}

// Roles whose own text says what they do; the others (fields, pop-ups, sliders) rely on a label.
bool labelsItself(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
        return false;
    default:
        return true;
    }
}

QString roleName(QAccessible::Role role)
{
    return QString::number(int(role), 16);
}

// The layouts from `layout` down to the one that holds `item` (a widget or a layout), outermost first.
QList<QLayout*> layoutsHolding(QLayout* layout, const QObject* item)
{
    if (!layout)
        return {};
    for (int index = 0; index < layout->count(); ++index) {
        QLayoutItem* entry = layout->itemAt(index);
        if (entry->widget() == item || entry->layout() == item)
            return { layout };
        if (QList<QLayout*> inner = layoutsHolding(entry->layout(), item); !inner.isEmpty()) {
            inner.prepend(layout);
            return inner;
        }
    }
    return {};
}

int indexIn(QLayout& layout, const QObject* item)
{
    for (int index = 0; index < layout.count(); ++index)
        if (layout.itemAt(index)->widget() == item || layout.itemAt(index)->layout() == item)
            return index;
    return -1;
}

// The label shown beside the widget in its row, as forms lay out theirs: the first column of its
// grid row, or the label before it in a row of views. Rows made of a plain widget holding the
// control are looked through. Null when the row shows none.
QLabel* labelBeside(QWidget* widget)
{
    for (QWidget* child = widget; child && child->parentWidget(); child = child->parentWidget()) {
        const QList<QLayout*> layouts = layoutsHolding(child->parentWidget()->layout(), child);
        const QObject* item = child;
        for (qsizetype level = layouts.size() - 1; level >= 0; item = layouts[level], --level) {
            QLayout& layout = *layouts[level];
            const int index = indexIn(layout, item);
            if (auto* grid = qobject_cast<QGridLayout*>(&layout)) {
                int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
                grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
                QLayoutItem* first = column > 0 ? grid->itemAtPosition(row, 0) : nullptr;
                return first ? qobject_cast<QLabel*>(first->widget()) : nullptr;
            }
            auto* box = qobject_cast<QBoxLayout*>(&layout);
            if (!box || (box->direction() != QBoxLayout::LeftToRight && box->direction() != QBoxLayout::RightToLeft))
                continue;
            for (int before = index - 1; before >= 0; --before)
                if (!box->itemAt(before)->spacerItem())
                    return qobject_cast<QLabel*>(box->itemAt(before)->widget());
        }
        if (child->parentWidget()->metaObject() != &QWidget::staticMetaObject)
            return nullptr;
    }
    return nullptr;
}

QString formLabel(QWidget* widget)
{
    const QLabel* label = labelBeside(widget);
    return label ? AccessibleNames::withoutMnemonics(label->text()) : QString();
}

QString labelledBy(QWidget* widget)
{
    if (!widget)
        return QString();
    for (QLabel* label : widget->window()->findChildren<QLabel*>())
        if (label->buddy() == widget)
            return AccessibleNames::withoutMnemonics(label->text());
    return QString();
}

QString visibleLabel(QWidget* widget)
{
    if (!widget)
        return QString();
    if (auto* chip = qobject_cast<InstructionChip*>(widget))
        return chip->title();
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return AccessibleNames::withoutMnemonics(button->text());
    if (auto* box = qobject_cast<QComboBox*>(widget))
        return box->currentText();
    QString placeholder;
    if (auto* input = qobject_cast<InstructionTextView*>(widget))
        placeholder = input->placeholder;
    else if (auto* line = qobject_cast<QLineEdit*>(widget))
        placeholder = line->placeholderText();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
        placeholder = plain->placeholderText();
    else if (auto* rich = qobject_cast<QTextEdit*>(widget))
        placeholder = rich->placeholderText();
    else if (!qobject_cast<QAbstractSpinBox*>(widget))
        return QString();
    if (const QString label = labelledBy(widget); !label.isEmpty())
        return label;
    if (const QString label = formLabel(widget); !label.isEmpty())
        return label;
    return placeholder;
}

QString pathOf(QObject* object)
{
    QStringList parts;
    for (; object; object = object->parent())
        parts.prepend(object->objectName().isEmpty() ? QString::fromLatin1(object->metaObject()->className())
                                                     : object->objectName());
    return parts.join('/');
}

const QSet<QString>& translatedEnglish()
{
    static const QSet<QString> texts = [] {
        QSet<QString> found;
        const LocalizationBundle& bundle = L10n::resources();
        const auto path = bundle.pathForLocalization(QStringLiteral("zh-Hans"));
        if (!path)
            return found;
        const auto table = bundle.table(*path);
        if (!table)
            return found;
        for (auto entry = table->cbegin(); entry != table->cend(); ++entry)
            if (entry.key() != entry.value())
                found.insert(entry.key());
        return found;
    }();
    return texts;
}

} // namespace

QList<AccessibleNames::Control> AccessibleNames::controls(QWidget& window)
{
    QList<Control> found;
    QSet<QAccessibleInterface*> seen;
    const std::function<void(QAccessibleInterface*, int)> visit = [&](QAccessibleInterface* node, int depth) {
        if (!node || depth > 60 || seen.contains(node))
            return;
        seen.insert(node);
        const QAccessible::State state = node->state();
        if (state.invisible)
            return;
        auto* widget = qobject_cast<QWidget*>(node->object());
        if (widget && !widget->isVisibleTo(&window) && widget != &window)
            return;
        // A read-only text is content that screen readers read out, not a control.
        const bool content = node->role() == QAccessible::StaticText;
        if (depth > 0 && !content && (state.focusable || actsOnPress(node->role()))) {
            QObject* owner = node->object();
            for (QAccessibleInterface* up = node; !owner && up; up = up->parent())
                owner = up->object();
            QString labelledBy;
            for (const auto& [label, relation] : node->relations(QAccessible::Label))
                if (label && labelledBy.isEmpty())
                    labelledBy = label->text(QAccessible::Name);
            const QString beside = labelsItself(node->role()) ? QString() : formLabel(widget);
            found.append({ roleName(node->role()), node->text(QAccessible::Name), visibleLabel(widget), pathOf(owner),
                labelledBy, beside });
        }
        for (int i = 0; i < node->childCount(); ++i)
            visit(node->child(i), depth + 1);
    };
    visit(QAccessible::queryAccessibleInterface(&window), 0);
    return found;
}

QStringList AccessibleNames::faults(QWidget& window, bool chinese)
{
    QStringList found;
    for (const Control& control : controls(window)) {
        if (const QString fault = AccessibleNames::fault(control.name, control.label, chinese); !fault.isEmpty())
            found.append(QStringLiteral("%1 (role %2, at %3)").arg(fault, control.role, control.path));
        // A pop-up is said by its value: only the label relation tells what is chosen.
        if (control.role == roleName(QAccessible::ComboBox) && control.labelledBy.isEmpty())
            found.append(QStringLiteral("\"%1\" is labelled by nothing that says what it chooses (role %2, at %3)")
                             .arg(control.name, control.role, control.path));
        if (!control.labelBeside.isEmpty() && control.labelledBy != control.labelBeside)
            found.append(QStringLiteral("\"%1\" is labelled by \"%2\", not by \"%3\" beside it (role %4, at %5)")
                             .arg(control.name, control.labelledBy, control.labelBeside, control.role, control.path));
    }
    if (!chinese)
        return found;
    // Whatever else is said (rows, cells, labels) is said in the interface language too.
    QSet<QAccessibleInterface*> seen;
    const std::function<void(QAccessibleInterface*, int)> visit = [&](QAccessibleInterface* node, int depth) {
        if (!node || depth > 60 || seen.contains(node) || node->state().invisible)
            return;
        seen.insert(node);
        if (auto* widget = qobject_cast<QWidget*>(node->object());
            widget && widget != &window && !widget->isVisibleTo(&window))
            return;
        if (const QString english = englishIn(node->text(QAccessible::Name)); !english.isEmpty())
            found.append(
                QStringLiteral("\"%1\" says \"%2\" in English (role %3, at %4)")
                    .arg(node->text(QAccessible::Name), english, roleName(node->role()), pathOf(node->object())));
        for (int i = 0; i < node->childCount(); ++i)
            visit(node->child(i), depth + 1);
    };
    visit(QAccessible::queryAccessibleInterface(&window), 0);
    found.removeDuplicates();
    return found;
}

QString AccessibleNames::englishIn(const QString& said)
{
    static const QRegularExpression sentenceEnd(QStringLiteral("(?<=[.!?:;,])\\s+|[。！？：；，\\n]"));
    static const QRegularExpression leadingPunctuation(QStringLiteral("^[.,:;·\\-–—\\s]+"));
    QStringList parts = said.split(sentenceEnd, Qt::SkipEmptyParts);
    parts.append(said);
    for (QString part : std::as_const(parts)) {
        part = part.trimmed();
        part.remove(leadingPunctuation);
        if (isTranslatedEnglish(part))
            return part;
    }
    return QString();
}

QString AccessibleNames::fault(const QString& name, const QString& label, bool chinese)
{
    if (name.trimmed().isEmpty())
        return QStringLiteral("no name");
    // A title cut to fit shows only the start of what the name says in full.
    const QString shown = label.section(QChar(0x2026), 0, 0).trimmed();
    if (!shown.isEmpty() && !name.startsWith(shown))
        return QStringLiteral("\"%1\" does not begin with \"%2\"").arg(name, shown);
    if (!chinese)
        return QString();
    // What is said beyond what is shown must be in the interface language.
    const QString said = name.mid(shown.isEmpty() ? 0 : name.indexOf(shown) + shown.size());
    if (const QString english = englishIn(said); !english.isEmpty())
        return QStringLiteral("\"%1\" says \"%2\" in English").arg(name, english);
    return QString();
}

bool AccessibleNames::isTranslatedEnglish(const QString& text)
{
    return !text.isEmpty() && translatedEnglish().contains(text);
}

QString AccessibleNames::withoutMnemonics(const QString& title)
{
    QString plain;
    for (qsizetype i = 0; i < title.size(); ++i) {
        if (title[i] == u'&' && i + 1 < title.size()) {
            ++i;
            plain.append(title[i]);
            continue;
        }
        plain.append(title[i]);
    }
    return plain;
}
