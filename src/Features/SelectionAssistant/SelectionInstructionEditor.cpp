#include "Features/SelectionAssistant/SelectionInstructionEditor.h"

#include "Features/Localization/L10n.h"
#include "Features/Panel/PanelScroller.h"
#include "Features/Panel/PanelTheme.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{

QFont sized(QFont font, int pixelSize, QFont::Weight weight = QFont::Normal)
{
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QLabel* heading(const char* key, QWidget* parent)
{
    auto* label = new QLabel(L10n::string(key), parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(PanelTheme::systemFont(11, QFont::DemiBold));
    return label;
}

} // namespace

SelectionInstructionEditor::SelectionInstructionEditor(SelectionInstructions& instructions,
    const std::optional<SelectionInstructions::Item>& editing, const QString& draft, QObject* parent)
    : QObject(parent)
    , instructions(instructions)
    , source(editing ? std::optional(editing->source) : std::nullopt)
    , dialog(new QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint))
    , nameField(new QLineEdit(dialog))
    , instructionView(new QPlainTextEdit(dialog))
    , validationLine(new QLabel(dialog))
    , cancelControl(new QPushButton(L10n::string("Cancel"), dialog))
    , saveControl(new QPushButton(L10n::string("Save"), dialog))
{
    dialog->setWindowTitle(editing ? L10n::string("Edit Instruction") : L10n::string("New Instruction"));
    dialog->setFixedSize(width, height);
    dialog->setWindowModality(Qt::WindowModal);
    panelObject = dialog;
    dialog->installEventFilter(this);
    nameField->setText(editing ? editing->name : QString());
    instructionView->setPlainText(editing ? editing->instruction : draft);
    instructionView->document()->clearUndoRedoStacks();
    if (editing)
        deleteControl = new QPushButton(L10n::string("Delete"), dialog);
    buildLayout();
    connect(nameField, &QLineEdit::textChanged, this, [this] { refreshValidation(); });
    connect(instructionView, &QPlainTextEdit::textChanged, this, [this] { refreshValidation(); });
    connect(saveControl, &QPushButton::clicked, this, [this] { save(); });
    connect(cancelControl, &QPushButton::clicked, this, [this] { cancel(); });
    if (deleteControl)
        connect(deleteControl, &QPushButton::clicked, this, [this] { deleteInstruction(); });
    // Escape rejects the dialog; it ends like Cancel.
    connect(dialog, &QDialog::finished, this, [this] { end(); });
    refreshValidation();
}

SelectionInstructionEditor::~SelectionInstructionEditor()
{
    if (dialog) {
        dialog->removeEventFilter(this);
        delete dialog.data();
    }
}

void SelectionInstructionEditor::buildLayout()
{
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(20, 18, 20, 18);
    column->setSpacing(8);

    // Each heading is its field's label for screen readers too.
    QLabel* nameHeading = heading("Instruction Name", dialog);
    nameHeading->setBuddy(nameField);
    column->addWidget(nameHeading);
    nameField->setFont(sized(nameField->font(), 13));
    nameField->setPlaceholderText(L10n::string("e.g. Reply to a Customer"));
    nameField->setAccessibleName(L10n::string("Instruction Name"));
    column->addWidget(nameField);

    QLabel* instructionHeading = heading("Instruction", dialog);
    instructionHeading->setBuddy(instructionView);
    column->addWidget(instructionHeading);
    instructionView->setFont(sized(instructionView->font(), 13));
    instructionView->setAccessibleName(L10n::string("Instruction"));
    instructionView->setFrameShape(QFrame::StyledPanel);
    instructionView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    instructionView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    instructionView->setUndoRedoEnabled(true);
    instructionView->setTabChangesFocus(true);
    instructionView->document()->setDocumentMargin(6);
    instructionView->setFixedHeight(140);
    PanelScroller::install(*instructionView, 1);
    column->addWidget(instructionView);

    validationLine->setTextFormat(Qt::PlainText);
    validationLine->setWordWrap(true);
    validationLine->setFont(sized(validationLine->font(), 11));
    validationLine->setMinimumHeight(30);
    validationLine->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(validationLine);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    if (deleteControl) {
        deleteControl->setAutoDefault(false);
        QPalette red = deleteControl->palette();
        red.setColor(QPalette::ButtonText, PanelTheme::systemRed().resolved(dialog->palette()));
        deleteControl->setPalette(red);
        buttons->addWidget(deleteControl);
    }
    buttons->addStretch(1);
    cancelControl->setAutoDefault(false);
    buttons->addWidget(cancelControl);
    saveControl->setDefault(true);
    buttons->addWidget(saveControl);
    column->addLayout(buttons);
}

void SelectionInstructionEditor::present(QWidget& window, std::function<void()> done)
{
    if (!dialog)
        return;
    completion = std::move(done);
    dialog->setParent(&window, dialog->windowFlags());
    dialog->setWindowModality(Qt::WindowModal);
    // Over the middle of the window it belongs to, as a sheet would be.
    const QRect frame = window.frameGeometry();
    dialog->move(frame.center() - QPoint(width / 2, height / 2));
    dialog->open();
    nameField->setFocus(Qt::OtherFocusReason);
}

void SelectionInstructionEditor::refreshValidation()
{
    const std::optional<SelectionInstructions::ValidationError> error
        = instructions.validate(nameField->text(), instructionView->toPlainText(), source);
    saveControl->setEnabled(!error);
    if (error)
        showMessage(SelectionInstructions::errorDescription(*error), true);
    else
        showMessage(L10n::string("Custom instructions are saved only on this computer."), false);
}

void SelectionInstructionEditor::showMessage(const QString& text, bool error)
{
    validationLine->setText(text);
    QPalette colours = validationLine->palette();
    colours.setColor(
        QPalette::WindowText, (error ? PanelTheme::label() : PanelTheme::secondaryLabel()).resolved(dialog->palette()));
    validationLine->setPalette(colours);
}

void SelectionInstructionEditor::save()
{
    // Save stays disabled while the form is invalid, and Return must not get round that.
    if (!saveControl->isEnabled())
        return;
    const QString name = nameField->text();
    const QString text = instructionView->toPlainText();
    std::optional<SelectionInstructions::ValidationError> error;
    if (!source) {
        const auto saved = instructions.save(name, text, QUuid::createUuid());
        if (!saved.ok())
            error = saved.error();
    } else if (const auto* builtIn = std::get_if<SelectionInstructions::BuiltIn>(&source->value)) {
        error = instructions.saveBuiltIn(*builtIn, name, text);
    } else {
        const auto saved = instructions.save(name, text, std::get<QUuid>(source->value));
        if (!saved.ok())
            error = saved.error();
    }
    if (error) {
        validationLine->setText(SelectionInstructions::errorDescription(*error));
        return;
    }
    dialog->accept();
}

void SelectionInstructionEditor::deleteInstruction()
{
    if (!source)
        return;
    if (const auto* builtIn = std::get_if<SelectionInstructions::BuiltIn>(&source->value))
        instructions.deleteBuiltIn(*builtIn);
    else
        instructions.remove(std::get<QUuid>(source->value));
    dialog->accept();
}

void SelectionInstructionEditor::cancel()
{
    dialog->reject();
}

void SelectionInstructionEditor::end()
{
    dialog->hide();
    if (const std::function<void()> done = std::exchange(completion, nullptr))
        done();
}

void SelectionInstructionEditor::insertVoiceText(const QString& text)
{
    if (nameField->hasFocus()) {
        nameField->insert(text);
    } else {
        instructionView->setFocus(Qt::OtherFocusReason);
        instructionView->insertPlainText(text);
    }
    refreshValidation();
}

bool SelectionInstructionEditor::isKeyWindow() const
{
    return dialog && dialog->isVisible() && dialog->isActiveWindow();
}

bool SelectionInstructionEditor::eventFilter(QObject* watched, QEvent* event)
{
    const bool activation = event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate;
    // Compared as objects: while the dialog is destroyed it is no longer a QDialog.
    if (activation && watched == panelObject && onFocusChanged)
        onFocusChanged(event->type() == QEvent::WindowActivate);
    return QObject::eventFilter(watched, event);
}
