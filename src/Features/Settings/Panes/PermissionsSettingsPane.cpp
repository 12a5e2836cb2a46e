#include "Features/Settings/Panes/PermissionsSettingsPane.h"

#include "Features/Localization/L10n.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{

using Permission = PermissionManager::Permission;
using State = PermissionManager::State;

struct Row {
    Permission permission;
    QString title;
    QString explanation;
};

const QList<Row>& rows()
{
    static const QList<Row> all {
        { Permission::microphone, L10n::key("Microphone"), L10n::key("Capture your voice.") },
        { Permission::speechRecognition, L10n::key("Speech Recognition"),
            L10n::key("Turn audio into text with System Speech.") },
        { Permission::accessibility, L10n::key("Accessibility"),
            L10n::key("Detect your hotkey and paste text into other apps.") },
        { Permission::screenRecording, L10n::key("Screen Recording"),
            L10n::key("Capture app windows for Selection Assistant.") },
    };
    return all;
}

QString summary(const PermissionPresentation& p)
{
    // clang-format off
    if (!p.snapshot.isReady(p.requiresSpeech))
        return L10n::string("Allow the required permissions to use voice input. System Speech access is only needed for the System Speech engine. Changes in system settings are checked automatically; Tolvane stays running.");
    if (!p.isEnabled)
        return L10n::string("Voice input permissions are ready. Turn on Enabled in the menu bar to use voice input.");
    if (p.isSettingsFocused)
        return L10n::format("Voice input permissions are ready. Voice shortcuts pause while you edit Settings. Switch to another app to use %@.", p.hotkey);
    if (!p.isMonitoring)
        return L10n::string("Voice input permissions are ready, but monitoring could not start. Check Again, or restart Tolvane if Linux requires it.");
    return L10n::format("Ready. Hold %@ to record, then release to insert text.", p.hotkey);
    // clang-format on
}

} // namespace

PermissionsSettingsPane::PermissionsSettingsPane(QWidget* parent)
    : QWidget(parent)
    , summaryLabel(new QLabel(this))
{
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(L10n::string(QStringLiteral("Permissions")), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setBold(true);
    title->setFont(titleFont);
    layout->addWidget(title);
    layout->addWidget(new QLabel(L10n::string(QStringLiteral("Manage voice, keyboard, and screenshot access.")), this));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(18);
    for (int index = 0; index < rows().size(); ++index) {
        const Row& row = rows()[index];
        auto* name = new QLabel(L10n::string(row.title), this);
        auto* explanation = new QLabel(L10n::string(row.explanation), this);
        explanation->setWordWrap(true);
        auto* text = new QVBoxLayout;
        text->setSpacing(3);
        text->addWidget(name);
        text->addWidget(explanation);
        grid->addLayout(text, index, 0);
        auto* status = new QLabel(this);
        status->setMinimumWidth(110);
        grid->addWidget(status, index, 1);
        auto* button = new QPushButton(L10n::string(QStringLiteral("Open Settings")), this);
        connect(button, &QPushButton::clicked, this, [this, permission = row.permission] {
            if (onPermissionAction)
                onPermissionAction(permission);
        });
        grid->addWidget(button, index, 2, Qt::AlignRight);
        statusLabels.insert(row.permission, status);
        buttons.insert(row.permission, button);
    }
    grid->setColumnStretch(0, 1);
    layout->addLayout(grid);

    summaryLabel->setWordWrap(true);
    layout->addWidget(summaryLabel);
    auto* checkAgain = new QPushButton(L10n::string(QStringLiteral("Check Again")), this);
    connect(checkAgain, &QPushButton::clicked, this, [this] {
        if (onCheckAgain)
            onCheckAgain();
    });
    auto* actions = new QHBoxLayout;
    actions->addWidget(checkAgain);
    actions->addStretch(1);
    layout->addLayout(actions);
    layout->addStretch(1);
}

void PermissionsSettingsPane::update(const PermissionPresentation& newPresentation)
{
    if (presentation == newPresentation)
        return;
    presentation = newPresentation;
    render();
}

void PermissionsSettingsPane::render()
{
    if (!presentation)
        return;
    for (const Row& row : rows()) {
        const State state = presentation->snapshot.state(row.permission);
        QString text = L10n::string(PermissionManager::rawValue(state));
        if (row.permission == Permission::speechRecognition && !presentation->requiresSpeech)
            text += L10n::string(QStringLiteral(" · Optional"));
        QLabel* status = statusLabels.value(row.permission);
        status->setText(text);
        status->setStyleSheet(state == State::authorized ? QStringLiteral("color: #2e9f47;") : QString());
        QPushButton* button = buttons.value(row.permission);
        button->setText(state == State::notDetermined ? L10n::string(QStringLiteral("Request Access"))
                                                      : L10n::string(QStringLiteral("Open Settings")));
        button->setEnabled(!presentation->isRequesting);
    }
    summaryLabel->setText(summary(*presentation));
}
