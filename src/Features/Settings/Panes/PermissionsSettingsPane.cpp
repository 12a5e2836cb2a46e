#include "Features/Settings/Panes/PermissionsSettingsPane.h"

#include "Features/Localization/L10n.h"
#include "Features/Panel/PanelTheme.h"
#include "Features/Panel/SurfaceView.h"
#include "Features/Settings/SettingsUI.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace
{

using Permission = PermissionManager::Permission;
using State = PermissionManager::State;

struct Row {
    Permission permission;
    QString symbol;
    QString title;
    QString explanation;
};

const QList<Row>& rows()
{
    static const QList<Row> all {
        { Permission::microphone, QStringLiteral("mic.fill"), L10n::key("Microphone"), L10n::key("Capture your voice.") },
        { Permission::speechRecognition, QStringLiteral("waveform"), L10n::key("Speech Recognition"),
            L10n::key("Turn audio into text with System Speech.") },
        { Permission::accessibility, QStringLiteral("keyboard"), L10n::key("Accessibility"),
            L10n::key("Detect your hotkey and paste text into other apps.") },
        { Permission::screenRecording, QStringLiteral("viewfinder"), L10n::key("Screen Recording"),
            L10n::key("Capture app windows for Selection Assistant.") },
    };
    return all;
}

// For a permission whose button does nothing here: what the user does instead. Accessibility's button
// always asks the desktop to allow it, so its row needs none.
QString hint(Permission permission)
{
    switch (permission) {
    case Permission::microphone:
        return L10n::key("Connect a microphone or turn on an input device in your sound settings, then choose Check Again.");
    case Permission::speechRecognition:
        return L10n::key("Install an on-device speech model for your language, then choose Check Again.");
    case Permission::accessibility:
        return QString();
    case Permission::screenRecording:
        break;
    }
    return L10n::key("Window capture needs an X11 session. Sign in to an X11 session to use it.");
}

// Toolkits read whether accessibility is on when a program starts, and many never look again.
QString restartNote()
{
    return L10n::string(
        "Programs that were already running may need a restart before Tolvane can check their text fields.");
}

QIcon statusSymbol(State state, const QPalette& palette)
{
    switch (state) {
    case State::authorized:
        return SettingsUI::symbol(QStringLiteral("checkmark.circle.fill"), PanelTheme::systemGreen().resolved(palette), 12);
    case State::notDetermined:
        return SettingsUI::symbol(QStringLiteral("questionmark.circle"), PanelTheme::secondaryLabel().resolved(palette), 12);
    case State::denied:
    case State::restricted:
        break;
    }
    return SettingsUI::symbol(QStringLiteral("exclamationmark.triangle.fill"), PanelTheme::systemRed().resolved(palette), 12);
}

QString summary(const PermissionPresentation& p)
{
    // clang-format off
    if (!p.snapshot.isReady(p.requiresSpeech))
        return L10n::string("Allow the required permissions to use voice input. System Speech access is only needed for the System Speech engine. Changes in system settings are checked automatically; Tolvane stays running.");
    if (!p.isEnabled)
        return L10n::string("Voice input permissions are ready. Turn on Enabled in the tray to use voice input.");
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
    , summaryLabel(SettingsUI::note(QString()))
{
    auto* access = new QWidget;
    auto* grid = new QGridLayout(access);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(18);
    const QColor accent = PanelTheme::accent().resolved(palette());
    for (int index = 0; index < rows().size(); ++index) {
        const Row& row = rows()[index];
        auto* symbol = new QLabel;
        symbol->setPixmap(SettingsUI::symbol(row.symbol, accent, 18).pixmap(QSize(18, 18)));
        symbol->setFixedSize(18, 18);
        auto* name = new QLabel(L10n::string(row.title));
        name->setTextFormat(Qt::PlainText);
        QFont nameFont = name->font();
        nameFont.setPixelSize(13);
        nameFont.setWeight(QFont::Medium);
        name->setFont(nameFont);
        auto* text = new QVBoxLayout;
        text->setSpacing(3);
        text->addWidget(name);
        text->addWidget(SettingsUI::note(row.explanation));
        QLabel* rowHint = SettingsUI::note(QString());
        rowHint->hide();
        text->addWidget(rowHint);
        hints.insert(row.permission, rowHint);
        auto* first = new QHBoxLayout;
        first->setSpacing(10);
        first->addWidget(symbol, 0, Qt::AlignVCenter);
        first->addLayout(text, 1);
        grid->addLayout(first, index, 0, Qt::AlignVCenter);

        auto* statusIcon = new QLabel;
        statusIcon->setFixedSize(12, 12);
        auto* status = new QLabel;
        status->setTextFormat(Qt::PlainText);
        auto* second = new QHBoxLayout;
        second->setSpacing(4);
        second->addWidget(statusIcon, 0, Qt::AlignVCenter);
        second->addWidget(status, 1, Qt::AlignVCenter);
        grid->addLayout(second, index, 1, Qt::AlignVCenter);

        auto* button = new QPushButton(L10n::string(QStringLiteral("Open Settings")));
        // Four buttons share one title: a screen reader tells them apart by their row.
        button->setAccessibleDescription(L10n::string(row.title));
        connect(button, &QPushButton::clicked, this, [this, permission = row.permission] {
            if (onPermissionAction)
                onPermissionAction(permission);
        });
        grid->addWidget(button, index, 2, Qt::AlignRight | Qt::AlignVCenter);
        statusLabels.insert(row.permission, status);
        statusIcons.insert(row.permission, statusIcon);
        buttons.insert(row.permission, button);
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnMinimumWidth(1, 110);

    auto* checkAgain = new QPushButton(L10n::string(QStringLiteral("Check Again")));
    checkAgain->setIcon(SettingsUI::symbol(QStringLiteral("arrow.clockwise"),
                                           checkAgain->palette().color(QPalette::ButtonText), 12));
    checkAgain->setIconSize(QSize(12, 12));
    connect(checkAgain, &QPushButton::clicked, this, [this] {
        if (onCheckAgain)
            onCheckAgain();
    });
    auto* actions = new QWidget;
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(8);
    actionRow->addWidget(checkAgain);
    actionRow->addStretch(1);

    const QList<QWidget*> sections {SettingsUI::section(L10n::key("System access"), {access}), summaryLabel, actions};
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(SettingsUI::page(L10n::key("Permissions"),
                                       L10n::key("Manage voice, keyboard, and screenshot access."),
                                       sections));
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
        const PanelTheme::Color color = state == State::authorized ? PanelTheme::systemGreen() : PanelTheme::secondaryLabel();
        QPalette colors = status->palette();
        colors.setColor(QPalette::WindowText, color.resolved(palette()));
        status->setPalette(colors);
        statusIcons.value(row.permission)->setPixmap(statusSymbol(state, palette()).pixmap(QSize(12, 12)));
        QPushButton* button = buttons.value(row.permission);
        button->setText(state == State::notDetermined ? L10n::string(QStringLiteral("Request Access"))
                                                      : L10n::string(QStringLiteral("Open Settings")));
        // A button that would open nothing stays in its place, disabled, so that every row shows its
        // action and which ones cannot be taken here; the row says what to do instead.
        const bool noSettings
            = state != State::notDetermined && presentation->settingsUnavailable.contains(row.permission);
        button->setEnabled(!presentation->isRequesting && !noSettings);
        // What to do only helps while the permission is missing: a granted row says nothing more,
        // unless accessibility was just allowed and programs already running may not know yet.
        QString note;
        if (row.permission == Permission::accessibility && presentation->enabledAccessibility
            && state == State::authorized)
            note = restartNote();
        else if (noSettings && state != State::authorized && !hint(row.permission).isEmpty())
            note = L10n::string(hint(row.permission));
        QLabel* rowHint = hints.value(row.permission);
        rowHint->setText(note);
        rowHint->setVisible(!note.isEmpty());
    }
    summaryLabel->setText(summary(*presentation));
}
