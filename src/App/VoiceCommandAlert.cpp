#include "App/VoiceCommandAlert.h"

#include "Features/Localization/L10n.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

std::optional<qsizetype> VoiceCommandAlert::run(const QString& transcript, const QList<VoiceCommand::Action>& actions)
{
    QDialog dialog;
    dialog.setWindowTitle(L10n::string(QStringLiteral("Voice Command")));
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(&dialog);
    auto* message = new QLabel(L10n::string(QStringLiteral("Choose a voice command action")), &dialog);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    layout->addWidget(message);
    // The transcript is the user's own speech: shown as it is, never as markup.
    auto* heard = new QLabel(L10n::format(QStringLiteral("Tolvane heard: %@"), transcript), &dialog);
    heard->setTextFormat(Qt::PlainText);
    heard->setWordWrap(true);
    layout->addWidget(heard);
    auto* choices = new QComboBox(&dialog);
    choices->setFixedSize(300, 26);
    for (VoiceCommand::Action action : actions)
        choices->addItem(L10n::string(title(action)));
    layout->addWidget(choices);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* proceed = buttons->addButton(L10n::string(QStringLiteral("Continue")), QDialogButtonBox::AcceptRole);
    buttons->addButton(L10n::string(QStringLiteral("Cancel")), QDialogButtonBox::RejectRole);
    proceed->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // The dictation went to another application, which still has the focus: the question comes up in
    // front of it and takes the keyboard, so Return and Escape answer it.
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    choices->setFocus();
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return choices->currentIndex();
}

QString VoiceCommandAlert::title(VoiceCommand::Action action)
{
    switch (action) {
    case VoiceCommand::Action::chat:
        return L10n::key("Open Chat");
    case VoiceCommand::Action::selection:
        return L10n::key("Open Selection Assistant");
    case VoiceCommand::Action::agent:
        break;
    }
    return L10n::key("Open Agent Workbench");
}
