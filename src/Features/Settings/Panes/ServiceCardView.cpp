#include "Features/Settings/Panes/ServiceCardView.h"

#include "Features/Localization/L10n.h"
#include "Features/Settings/SettingsUI.h"

#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A rounded box with a border of its own width.
class Box final : public SurfaceView {
public:
    Box(double radius, const PanelTheme::Color& fill, std::optional<PanelTheme::Color> border, double borderWidth)
        : width(borderWidth)
    {
        setRadius(radius);
        setFill(fill);
        setBorder(std::move(border));
    }

protected:
    void updateLayer() override
    {
        SurfaceView::updateLayer();
        if (border())
            mutableLayer().borderWidth = width;
    }

private:
    double width;
};

QFont sized(QFont font, int pixelSize, QFont::Weight weight)
{
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QLabel* symbolLabel(const QString& symbol, const QColor& color, int size, int width)
{
    auto* label = new QLabel;
    label->setPixmap(SettingsUI::symbol(symbol, color, size).pixmap(size, size));
    label->setFixedWidth(width);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The page's feedback and status lines come and go as the user works (a test starts, a save is
// done): the card keeps a line's room for each even while it is hidden, so that the editor and the
// cards below stay where they were under the pointer.
QWidget* reservedLine(QWidget* line)
{
    auto* room = new QWidget;
    room->setObjectName(QStringLiteral("reservedLine"));
    auto* layout = new QVBoxLayout(room);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(line);
    const QFontMetrics metrics(line->font());
    room->setMinimumHeight(std::max(metrics.height(), metrics.lineSpacing()));
    return room;
}

} // namespace

ServiceCardView::ServiceCardView(const ServiceListView::Item& item, bool selected, bool active, bool expanded,
                                 bool isTesting, QWidget* editorView, QWidget* status, QWidget* feedback,
                                 QWidget* parent)
    : SurfaceView(parent), serviceID(item.id), selected(selected), editor(editorView)
{
    setRadius(12);
    setFill(selected ? PanelTheme::Color::role(QPalette::Highlight, 0.07) : PanelTheme::controlBackground());
    setBorder(selected ? PanelTheme::accent() : PanelTheme::separator());
    const QPalette& colors = palette();
    const QColor accent = PanelTheme::accent().resolved(colors);

    auto* well = new Box(10, PanelTheme::controlBackground(), PanelTheme::separator(), 0.5);
    well->setFixedSize(42, 42);
    auto* wellLayout = new QVBoxLayout(well);
    wellLayout->setContentsMargins(0, 0, 0, 0);
    auto* picture = new QLabel;
    picture->setFixedSize(28, 28);
    picture->setAlignment(Qt::AlignCenter);
    picture->setPixmap(ServiceListView::image(item.icon, colors, 24).pixmap(24, 24));
    picture->setAccessibleName(QString());
    wellLayout->addWidget(picture, 0, Qt::AlignCenter);

    auto* title = new QToolButton;
    title->setText(item.title);
    title->setObjectName(QStringLiteral("serviceTitle"));
    title->setAutoRaise(true);
    title->setToolButtonStyle(Qt::ToolButtonTextOnly);
    title->setFont(sized(title->font(), 15, QFont::DemiBold));
    title->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    title->setCursor(Qt::PointingHandCursor);
    title->setAccessibleDescription(L10n::string(selected ? L10n::key("Selected") : L10n::key("Not selected")));
    title->setToolTip(L10n::string("Select this service to configure, test, or use it."));
    connect(title, &QToolButton::clicked, this, [this] {
        if (onSelect)
            onSelect();
    });

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(title);
    if (selected) {
        QLabel* check = symbolLabel(QStringLiteral("checkmark.circle.fill"), accent, 14, 16);
        check->setAccessibleName(L10n::string("Selected"));
        titleRow->addWidget(check);
    }
    titleRow->addStretch(1);

    QLabel* detail = SettingsUI::note(item.detail);
    detail->setObjectName(QStringLiteral("serviceDetail"));
    detail->setFont(sized(detail->font(), 12, QFont::Normal));
    detail->setToolTip(item.detail);
    // At most two lines: the note wraps, and a taller text is cut.
    detail->setMaximumHeight(QFontMetrics(detail->font()).lineSpacing() * 2);

    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addLayout(titleRow);
    text->addWidget(detail);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(well, 0, Qt::AlignVCenter);
    header->addLayout(text, 1);

    auto* badges = new QHBoxLayout;
    badges->setSpacing(6);
    if (active)
        badges->addWidget(makeBadge(L10n::key("In use"), QStringLiteral("checkmark.circle.fill"), true));
    for (const QString& trait : item.traits)
        badges->addWidget(makeBadge(trait, ServiceListView::symbol(trait), false));
    if (!active) {
        badges->addWidget(item.isConfigured ? makeBadge(L10n::key("Configured"), QStringLiteral("checkmark.seal"), false)
                                            : makeBadge(L10n::key("Setup needed"), QStringLiteral("key"), false));
    }

    auto* footer = new QHBoxLayout;
    footer->setSpacing(10);
    footer->addLayout(badges);
    footer->addStretch(1);
    if (selected) {
        auto* actions = new QHBoxLayout;
        actions->setSpacing(8);
        QToolButton* configure = makeAction(expanded ? L10n::key("Hide") : L10n::key("Configure"),
                                            QStringLiteral("slider.horizontal.3"));
        configure->setObjectName(QStringLiteral("configureService"));
        connect(configure, &QToolButton::clicked, this, [this] {
            if (onConfigure)
                onConfigure();
        });
        test = makeAction(L10n::key("Test"), QStringLiteral("play.circle"));
        test->setObjectName(QStringLiteral("testService"));
        connect(test, &QToolButton::clicked, this, [this] {
            if (onTest)
                onTest();
        });
        QToolButton* use = makeAction(active ? L10n::key("Save") : L10n::key("Use Service"),
                                      QStringLiteral("checkmark.circle"));
        use->setObjectName(QStringLiteral("useService"));
        use->setToolTip(L10n::string("Save this configuration and make it the active service."));
        connect(use, &QToolButton::clicked, this, [this] {
            if (onUse)
                onUse();
        });
        actions->addWidget(configure);
        actions->addWidget(test);
        actions->addWidget(use);
        footer->addLayout(actions);
        setTesting(isTesting);
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);
    column->addLayout(header);
    column->addLayout(footer);
    for (QWidget* line : {feedback, status}) {
        if (!line)
            continue;
        borrowed.append(line);
        column->addWidget(reservedLine(line));
    }
    if (editorView) {
        auto* separator = new QFrame;
        separator->setObjectName(QStringLiteral("editorSeparator"));
        separator->setFrameShape(QFrame::HLine);
        separator->setFrameShadow(QFrame::Plain);
        QPalette lines = separator->palette();
        lines.setColor(QPalette::WindowText, PanelTheme::separator().resolved(colors));
        separator->setPalette(lines);
        column->addWidget(separator);
        borrowed.append(editorView);
        column->addWidget(editorView);
    }
}

void ServiceCardView::discard(QWidget* keeper)
{
    for (const QPointer<QWidget>& view : std::as_const(borrowed)) {
        if (view && isAncestorOf(view))
            view->setParent(keeper);
    }
    borrowed.clear();
    hide();
    deleteLater();
}

void ServiceCardView::setTesting(bool testing)
{
    if (!test)
        return;
    test->setText(L10n::string(testing ? L10n::key("Testing…") : L10n::key("Test")));
    test->setEnabled(!testing);
}

void ServiceCardView::updateLayer()
{
    SurfaceView::updateLayer();
    mutableLayer().borderWidth = selected ? 1.5 : 1.0;
}

void ServiceCardView::mousePressEvent(QMouseEvent* event)
{
    // Presses that reach the card were not taken by a button or a field. Inside the editor they
    // belong to the editor, everywhere else they choose the card.
    QWidget* found = childAt(event->position().toPoint());
    if (editor && found && (found == editor || editor->isAncestorOf(found))) {
        event->ignore();
        return;
    }
    event->accept();
    if (onSelect)
        onSelect();
}

QWidget* ServiceCardView::makeBadge(const QString& text, const QString& symbol, bool accented)
{
    const PanelTheme::Color textColor = accented ? PanelTheme::accentText() : PanelTheme::secondaryLabel();
    auto* box = new Box(11, accented ? PanelTheme::Color::role(QPalette::Highlight, 0.1)
                                     : PanelTheme::Color::role(QPalette::WindowText, 0.07),
                        std::nullopt, 0);
    box->setObjectName(QStringLiteral("badge"));
    auto* label = new QLabel(L10n::string(text));
    label->setObjectName(QStringLiteral("badgeText"));
    label->setTextFormat(Qt::PlainText);
    label->setFont(sized(label->font(), 11, accented ? QFont::DemiBold : QFont::Medium));
    QPalette labelColors = label->palette();
    labelColors.setColor(QPalette::WindowText, PanelTheme::forSmallText(textColor, palette(), label->text(), 11));
    label->setPalette(labelColors);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(8, 3, 8, 3);
    row->setSpacing(4);
    row->addWidget(symbolLabel(symbol, textColor.resolved(palette()), 10, 12));
    row->addWidget(label);
    box->setFixedSize(label->sizeHint().width() + 32, 22);
    return box;
}

QToolButton* ServiceCardView::makeAction(const QString& title, const QString& symbol)
{
    const QColor accent = PanelTheme::accentText().resolved(palette());
    auto* button = new QToolButton;
    button->setIcon(SettingsUI::symbol(symbol, accent, 11));
    button->setText(L10n::string(title));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setFont(sized(button->font(), 12, QFont::Medium));
    button->setIconSize(QSize(11, 11));
    QPalette colors = button->palette();
    colors.setColor(QPalette::ButtonText, accent);
    button->setPalette(colors);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}
