#include "Features/Settings/Panes/AppearanceSettingsPane.h"

#include "Features/Localization/L10n.h"
#include "Features/Settings/SettingsUI.h"
#include "Features/Speech/OverlayPanel.h"
#include "Platform/DisplayOptions.h"
#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using Accent = OverlayAppearance::Accent;
using Position = OverlayAppearance::Position;
using PreviewState = AppearanceThemeListView::PreviewState;

constexpr int popUpWidth = 170;

QString accentTitle(Accent accent)
{
    switch (accent) {
    case Accent::mint: return L10n::string(L10n::key("Mint"));
    case Accent::blue: return L10n::string(L10n::key("Blue"));
    case Accent::lavender: return L10n::string(L10n::key("Lavender"));
    case Accent::peach: return L10n::string(L10n::key("Peach"));
    case Accent::neutral: return L10n::string(L10n::key("Neutral"));
    case Accent::red: return L10n::string(L10n::key("Red"));
    case Accent::theme: break;
    }
    return L10n::string(L10n::key("Theme"));
}

QString positionTitle(Position position)
{
    switch (position) {
    case Position::top: return L10n::string(L10n::key("Top Center"));
    case Position::center: return L10n::string(L10n::key("Screen Center"));
    case Position::bottom: break;
    }
    return L10n::string(L10n::key("Bottom Center"));
}

QPushButton* button(const QString& title, const QString& symbol, const QString& objectName)
{
    auto* button = new QPushButton(title);
    button->setObjectName(objectName);
    button->setIcon(SettingsUI::symbol(symbol, button->palette().color(QPalette::ButtonText), 12));
    button->setIconSize(QSize(12, 12));
    return button;
}

} // namespace

AppearanceSettingsPane::AppearanceSettingsPane(UserDefaults& defaults, QWidget* parent)
    : AppearanceSettingsPane(defaults, MainScheduler::shared(), DisplayOptions::shared(), parent)
{
}

AppearanceSettingsPane::AppearanceSettingsPane(UserDefaults& defaults, Scheduler& scheduler,
                                               DisplayOptions& displayOptions, QWidget* parent)
    : QWidget(parent)
    , defaults(defaults)
    , scheduler(scheduler)
    , displayOptions(displayOptions)
    , settings(OverlayAppearance::load(defaults))
    , themes(new AppearanceThemeListView(displayOptions))
    , accent(new QComboBox)
    , position(new QComboBox)
    , currentTheme(SettingsUI::note(QString()))
{
    buildPage();
}

AppearanceSettingsPane::~AppearanceSettingsPane()
{
    previewDismissal.cancel();
}

void AppearanceSettingsPane::buildPage()
{
    auto* stack = new QVBoxLayout;
    stack->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->addWidget(SettingsUI::label(L10n::string(L10n::key("Appearance")), 24, QFont::DemiBold), 0, Qt::AlignVCenter);
    header->addStretch(1);
    QPushButton* restore = button(L10n::string(L10n::key("Restore Defaults")), QStringLiteral("arrow.counterclockwise"),
                                  QStringLiteral("restoreDefaults"));
    connect(restore, &QPushButton::clicked, this, [this] { restoreDefaults(); });
    header->addWidget(restore, 0, Qt::AlignVCenter);
    stack->addLayout(header);
    stack->addSpacing(5);

    stack->addWidget(SettingsUI::note(
        L10n::key("See every style before you choose. Click a row to apply it, or use the arrow keys.")));
    stack->addSpacing(12);

    for (const Accent& choice : Accent::allCases())
        accent->addItem(accentTitle(choice));
    accent->setObjectName(QStringLiteral("accent"));
    accent->setFixedWidth(popUpWidth);
    accent->setAccessibleName(L10n::string(L10n::key("Overlay accent color")));
    connect(accent, &QComboBox::activated, this, [this] { changeAccent(); });
    for (const Position& choice : Position::allCases())
        position->addItem(positionTitle(choice));
    position->setObjectName(QStringLiteral("position"));
    position->setFixedWidth(popUpWidth);
    position->setAccessibleName(L10n::string(L10n::key("Overlay Position")));
    connect(position, &QComboBox::activated, this, [this] { changePosition(); });
    QPushButton* preview = button(L10n::string(L10n::key("Preview Position")), QStringLiteral("display"),
                                  QStringLiteral("previewPosition"));
    connect(preview, &QPushButton::clicked, this, [this] { previewPosition(); });

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    // Screen readers hear a pop-up by its value and what it chooses from its label.
    auto* accentLabel = new QLabel(L10n::string(L10n::key("Accent")));
    accentLabel->setBuddy(accent);
    auto* positionLabel = new QLabel(L10n::string(L10n::key("Overlay Position")));
    positionLabel->setBuddy(position);
    grid->addWidget(accentLabel, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(accent, 0, 1, Qt::AlignLeft);
    grid->addWidget(positionLabel, 1, 0, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(position, 1, 1, Qt::AlignLeft);
    grid->addWidget(preview, 1, 2, Qt::AlignLeft);
    auto* controls = new QHBoxLayout;
    controls->addLayout(grid);
    controls->addStretch(1);
    stack->addLayout(controls);
    stack->addSpacing(12);

    stack->addWidget(SettingsUI::note(L10n::key("Previews use the current accent and state. Choose Theme for each style’s recommended colors. Changes save automatically for your next recording.")));
    stack->addSpacing(12);

    auto* themesRow = new QHBoxLayout;
    themesRow->setSpacing(10);
    themesRow->addWidget(SettingsUI::label(L10n::string(L10n::key("Themes")), 13, QFont::DemiBold), 0, Qt::AlignVCenter);
    currentTheme->setObjectName(QStringLiteral("currentTheme"));
    currentTheme->setWordWrap(false);
    themesRow->addWidget(currentTheme, 0, Qt::AlignVCenter);
    themesRow->addStretch(1);
    auto* segments = new QWidget;
    segments->setAccessibleName(L10n::string(L10n::key("Preview state for all themes")));
    auto* segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    voicePreview = new QButtonGroup(segments);
    voicePreview->setExclusive(true);
    const std::pair<PreviewState, QString> states[] = {{PreviewState::quiet, L10n::key("Quiet")},
                                                       {PreviewState::speaking, L10n::key("Speaking")},
                                                       {PreviewState::processing, L10n::key("Processing")},
                                                       {PreviewState::sent, L10n::key("Sent")}};
    for (const auto& [state, title] : states) {
        auto* segment = new QToolButton;
        segment->setText(L10n::string(title));
        segment->setCheckable(true);
        segment->setAutoRaise(false);
        voicePreview->addButton(segment, state.rawValue());
        segmentRow->addWidget(segment);
    }
    voicePreview->button(PreviewState::speaking)->setChecked(true);
    connect(voicePreview, &QButtonGroup::idClicked, this, [this] { changeVoicePreview(); });
    themesRow->addWidget(segments, 0, Qt::AlignVCenter);
    stack->addLayout(themesRow);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(28, 16, 28, 22);
    page->setSpacing(10);
    page->addLayout(stack);
    page->addWidget(themes, 1);

    themes->onSelect = [pane = QPointer<AppearanceSettingsPane>(this)](OverlayAppearance::Style style) {
        if (!pane)
            return;
        pane->settings.style = style;
        pane->saveAndPreview();
    };
    updateControls();
}

AppearanceThemeListView::PreviewState AppearanceSettingsPane::selectedPreviewState() const
{
    return PreviewState::fromRawValue(voicePreview->checkedId()).value_or(PreviewState::speaking);
}

void AppearanceSettingsPane::updateControls()
{
    accent->setCurrentIndex(std::max<qsizetype>(Accent::allCases().indexOf(settings.accent), 0));
    position->setCurrentIndex(std::max<qsizetype>(Position::allCases().indexOf(settings.position), 0));
    currentTheme->setText(L10n::format("Current: %@", settings.style.title()));
    themes->display(settings, selectedPreviewState());
}

void AppearanceSettingsPane::saveAndPreview()
{
    settings.save(defaults);
    updateControls();
    if (positionPreview && positionPreview->isVisible())
        positionPreview->showAppearancePreview(settings);
}

void AppearanceSettingsPane::changeAccent()
{
    const int index = accent->currentIndex();
    if (index < 0 || index >= Accent::allCases().size())
        return;
    settings.accent = Accent::allCases()[index];
    saveAndPreview();
}

void AppearanceSettingsPane::changePosition()
{
    const int index = position->currentIndex();
    if (index < 0 || index >= Position::allCases().size())
        return;
    settings.position = Position::allCases()[index];
    saveAndPreview();
    previewPosition();
}

void AppearanceSettingsPane::restoreDefaults()
{
    settings = OverlayAppearance();
    saveAndPreview();
}

void AppearanceSettingsPane::changeVoicePreview()
{
    updateControls();
}

void AppearanceSettingsPane::reloadAppearance()
{
    settings = OverlayAppearance::load(defaults);
    updateControls();
}

void AppearanceSettingsPane::previewPosition()
{
    previewDismissal.cancel();
    if (!positionPreview)
        positionPreview = std::make_unique<OverlayPanel>(scheduler, displayOptions);
    positionPreview->showAppearancePreview(settings);
    previewDismissal = scheduler.after(previewDuration, [pane = QPointer<AppearanceSettingsPane>(this)] {
        if (pane)
            pane->dismissPositionPreview();
    });
}

void AppearanceSettingsPane::dismissPositionPreview()
{
    previewDismissal.cancel();
    previewDismissal = WorkItem();
    if (positionPreview)
        positionPreview->dismiss();
}

void AppearanceSettingsPane::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    dismissPositionPreview();
}
