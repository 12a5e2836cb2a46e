#include "Features/Settings/Panes/TextProcessingSettingsPane.h"

#include "Features/Localization/L10n.h"
#include "Features/Panel/SurfaceView.h"
#include "Features/Settings/SettingsUI.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

QPlainTextEdit* promptEditor(const QString& name, const QString& accessibleName)
{
    auto* editor = new QPlainTextEdit;
    editor->setObjectName(name);
    editor->setAccessibleName(L10n::string(accessibleName));
    QFont font = editor->font();
    font.setPixelSize(12);
    editor->setFont(font);
    editor->setFixedHeight(132);
    return editor;
}

QComboBox* presetChoice(const QStringList& titles)
{
    auto* choice = new QComboBox;
    for (const QString& title : titles)
        choice->addItem(L10n::string(title));
    return choice;
}

void showPrompt(QPlainTextEdit* editor, const TextProcessingSettingsPresenter::Editor& state)
{
    const QSignalBlocker quiet(editor);
    if (editor->toPlainText() != state.text)
        editor->setPlainText(state.text);
    editor->setReadOnly(!state.editable);
}

} // namespace

TextProcessingSettingsPane::TextProcessingSettingsPane(LLMRefiner& refiner, QWidget* parent)
    : QWidget(parent), presenter(refiner)
{
    presenter.onConfigurationChanged = [this] {
        if (onConfigurationChanged)
            onConfigurationChanged();
    };

    enabledButton = new QCheckBox(L10n::string("Refine transcriptions with an LLM"));
    enabledButton->setObjectName(QStringLiteral("enabled"));
    connect(enabledButton, &QCheckBox::clicked, this, [this](bool checked) {
        if (!presenter.changeEnabled(checked))
            enabledButton->setChecked(presenter.isEnabled());
        SettingsStatus::show(*statusLabel, presenter.status());
    });
    statusLabel = SettingsUI::note(QString());
    statusLabel->setObjectName(QStringLiteral("status"));
    statusLabel->hide();

    promptStyle = presetChoice(TextProcessingSettingsPresenter::promptTitles());
    promptStyle->setObjectName(QStringLiteral("promptStyle"));
    polishPromptStyle = presetChoice(TextProcessingSettingsPresenter::polishTitles());
    polishPromptStyle->setObjectName(QStringLiteral("polishPromptStyle"));
    promptText = promptEditor(QStringLiteral("promptText"), L10n::key("Custom prompt"));
    polishPromptText = promptEditor(QStringLiteral("polishPromptText"), L10n::key("Refinement trigger prompt"));
    connect(promptStyle, &QComboBox::activated, this, [this](int index) {
        presenter.changePromptPreset(index, promptText->toPlainText());
        refreshPromptEditor();
    });
    connect(polishPromptStyle, &QComboBox::activated, this, [this](int index) {
        presenter.changePolishPromptPreset(index, polishPromptText->toPlainText());
        refreshPolishPromptEditor();
    });
    connect(promptText, &QPlainTextEdit::textChanged, this,
            [this] { presenter.saveCustomPrompt(promptText->toPlainText()); });
    connect(polishPromptText, &QPlainTextEdit::textChanged, this,
            [this] { presenter.savePolishPrompt(polishPromptText->toPlainText()); });

    QPushButton* modelServices = SettingsUI::roundedButton(L10n::key("Model Service Settings…"), QStringLiteral("sparkles"));
    modelServices->setObjectName(QStringLiteral("openModelServices"));
    connect(modelServices, &QPushButton::clicked, this, [this] {
        if (onOpenModelServices)
            onOpenModelServices();
    });
    auto* footer = new QWidget;
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(0, 0, 0, 0);
    footerRow->setSpacing(8);
    footerRow->addWidget(modelServices);
    footerRow->addStretch(1);

    QWidget* refinement = SettingsUI::section(
        L10n::key("Refinement"),
        {enabledButton, statusLabel,
         SettingsUI::note(L10n::key("This switch only controls dictation correction. Chat Panel and Selection Assistant use saved services independently.")),
         SettingsUI::form({{L10n::key("Preset"), promptStyle}}), promptText,
         SettingsUI::note(L10n::key("Applies immediately to every service. Choose Custom to write your own instruction; leaving it empty uses the default corrector."))},
        footer);
    QWidget* polish = SettingsUI::section(
        L10n::key("Hold to refine prompt"),
        {SettingsUI::form({{L10n::key("Preset"), polishPromptStyle}}), polishPromptText,
         SettingsUI::note(L10n::key("Used only by the Hold to refine hotkey, independent of the text correction switch and preset above. Choose Custom to write your own instruction; leaving it empty uses the default polishing prompt."))});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(SettingsUI::page(L10n::key("Correction & Polish"),
                                       L10n::key("Control dictation correction and polish prompts independently."),
                                       {refinement, polish}));
    refresh();
}

void TextProcessingSettingsPane::refresh()
{
    enabledButton->setChecked(presenter.isEnabled());
    refreshPromptEditor();
    refreshPolishPromptEditor();
}

void TextProcessingSettingsPane::refreshPromptEditor()
{
    const auto state = presenter.correction();
    promptStyle->setCurrentIndex(state.preset);
    showPrompt(promptText, state);
}

void TextProcessingSettingsPane::refreshPolishPromptEditor()
{
    const auto state = presenter.polish();
    polishPromptStyle->setCurrentIndex(state.preset);
    showPrompt(polishPromptText, state);
}

void TextProcessingSettingsPane::focusPolishPromptEditor()
{
    refreshPolishPromptEditor();
    if (presenter.polish().editable)
        polishPromptText->setFocus();
    else
        polishPromptStyle->setFocus();
}

void TextProcessingSettingsPane::saveBoth()
{
    presenter.saveCustomPrompt(promptText->toPlainText());
    presenter.savePolishPrompt(polishPromptText->toPlainText());
}

void TextProcessingSettingsPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}

void TextProcessingSettingsPane::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    saveBoth();
}
