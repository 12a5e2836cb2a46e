#include "Features/Agents/AgentActivityView.h"

#include "Features/Agents/AgentActivityItemView.h"
#include "Features/Localization/L10n.h"
#include "Features/Panel/PanelTheme.h"
#include "Features/Settings/SettingsUI.h"

#include <QDateTime>
#include <QEvent>
#include <QToolButton>

#include <algorithm>

namespace {

// The placeholders a tool writes for a change it reports without a diff.
bool isDiffPlaceholder(const QString& diff)
{
    return diff.isEmpty() || diff == QStringLiteral("Diff not provided by the agent.")
        || diff == QStringLiteral("Agent 未提供 diff。");
}

QToolButton* heading(QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setFont(PanelTheme::systemFont(12, QFont::Medium));
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; text-align: left; }"));
    return button;
}

} // namespace

AgentActivityView::AgentActivityView(QWidget* parent)
    : QWidget(parent)
    , disclosure(heading(this))
    , changesDisclosure(heading(this))
{
    connect(disclosure, &QToolButton::clicked, this, &AgentActivityView::toggle);
    connect(changesDisclosure, &QToolButton::clicked, this, &AgentActivityView::toggleChanges);
    updateTitle();
}

bool AgentActivityView::update(const QList<AgentToolCall>& newCalls, const QList<AgentFileChange>& newChanges,
                               const QList<AgentEvent>& newNotices)
{
    if (newCalls == calls && newChanges == changes && newNotices == notices)
        return false;
    calls = newCalls;
    changes = newChanges;
    notices = newNotices;
    setVisible(!calls.isEmpty() || !changes.isEmpty() || !notices.isEmpty());
    updateTitle();
    if (expanded)
        updateEntries();
    if (changesExpanded)
        updateChangeEntries();
    return true;
}

void AgentActivityView::updateTitle()
{
    disclosure->setVisible(!calls.isEmpty() || !notices.isEmpty());
    changesDisclosure->setVisible(!changes.isEmpty());

    QString title = calls.isEmpty() ? L10n::string("Diagnostics")
                                    : L10n::format("Tool calls (%ld)", qint64(calls.size()));
    const auto running = std::count_if(calls.begin(), calls.end(),
                                       [](const AgentToolCall& call) { return call.status == AgentRunStatus::running; });
    const auto failed = std::count_if(calls.begin(), calls.end(),
                                      [](const AgentToolCall& call) { return call.status == AgentRunStatus::failed; });
    if (running > 0)
        title += L10n::format(" · %ld running", qint64(running));
    if (failed > 0)
        title += L10n::format(" · %ld failed", qint64(failed));
    disclosure->setText(title);
    changesDisclosure->setText(L10n::format("Files involved (%ld)", qint64(changes.size())));

    const QColor tint = PanelTheme::secondaryLabel().resolved(palette());
    for (auto [button, open] : {std::pair {disclosure, expanded}, std::pair {changesDisclosure, changesExpanded}}) {
        button->setIcon(SettingsUI::symbol(open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                                           tint, 10));
        button->setIconSize(QSize(10, 10));
        button->setAccessibleDescription(open ? L10n::string("Expanded") : L10n::string("Collapsed"));
        QPalette colors = button->palette();
        colors.setColor(QPalette::ButtonText, tint);
        button->setPalette(colors);
    }
}

void AgentActivityView::updateEntries()
{
    for (const AgentToolCall& call : calls)
        item(call.id)->update(call);
    if (!notices.isEmpty()) {
        QStringList texts;
        for (const AgentEvent& notice : notices)
            texts.append(notice.text);
        AgentToolCall diagnostics;
        diagnostics.id = QStringLiteral("diagnostics");
        diagnostics.name = L10n::string("Diagnostics");
        diagnostics.output = texts.join(QStringLiteral("\n\n"));
        diagnostics.status = AgentRunStatus::completed;
        diagnostics.startedAt = QDateTime::currentDateTimeUtc();
        item(diagnostics.id)->update(diagnostics);
    }
}

void AgentActivityView::updateChangeEntries()
{
    for (const AgentFileChange& change : changes) {
        AgentToolCall call;
        call.id = QStringLiteral("change-") + change.path;
        call.name = change.path;
        call.input = change.summary();
        call.output = isDiffPlaceholder(change.diff) ? L10n::string("Diff not provided by the agent.") : change.diff;
        call.status = AgentRunStatus::completed;
        call.startedAt = QDateTime::currentDateTimeUtc();
        changeItem(change.path)->update(call);
    }
}

AgentActivityItemView* AgentActivityView::find(std::vector<Entry>& list, const QString& id)
{
    for (const Entry& entry : list)
        if (entry.first == id)
            return entry.second;
    auto* card = new AgentActivityItemView(this);
    card->onResize = [this] {
        if (onResize)
            onResize();
    };
    list.emplace_back(id, card);
    card->show();
    return card;
}

AgentActivityItemView* AgentActivityView::item(const QString& id)
{
    return find(entries, id);
}

AgentActivityItemView* AgentActivityView::changeItem(const QString& id)
{
    return find(changeEntries, id);
}

void AgentActivityView::toggle()
{
    expanded = !expanded;
    updateTitle();
    if (expanded)
        updateEntries();
    for (const Entry& entry : entries)
        entry.second->setVisible(expanded);
    if (onResize)
        onResize();
}

void AgentActivityView::toggleChanges()
{
    changesExpanded = !changesExpanded;
    if (changesExpanded)
        updateChangeEntries();
    for (const Entry& entry : changeEntries)
        entry.second->setVisible(changesExpanded);
    updateTitle();
    if (onResize)
        onResize();
}

double AgentActivityView::place(double width)
{
    if (calls.isEmpty() && changes.isEmpty() && notices.isEmpty())
        return 0;
    const int w = int(width);
    double y = 0;
    if (!changes.isEmpty()) {
        changesDisclosure->setGeometry(0, 0, w, 28);
        y = 32;
        if (changesExpanded) {
            for (const Entry& entry : changeEntries) {
                const double h = entry.second->place(width);
                entry.second->setGeometry(0, int(y), w, int(h));
                y += h + 6;
            }
        }
    }
    if (!calls.isEmpty() || !notices.isEmpty()) {
        disclosure->setGeometry(0, int(y), w, 28);
        y += 32;
        if (expanded) {
            for (const Entry& entry : entries) {
                const double h = entry.second->place(width);
                entry.second->setGeometry(0, int(y), w, int(h));
                y += h + 6;
            }
        }
    }
    return std::max(y, 28.0);
}

void AgentActivityView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updateTitle();
}
