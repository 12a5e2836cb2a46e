#pragma once

#include "Features/Agents/AgentModelDirectory.h"
#include "Features/Agents/AgentProviderKind.h"
#include "Features/Panel/SurfaceView.h"
#include "Platform/KeyEvent.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

// The card laid over the workbench above its model button to choose the task's model: the tool's
// models with the recently chosen ones, a search over them, the agent's default, a custom id and the
// reasoning effort. It keeps only the search text and the custom id itself; everything else comes
// from its owner through update(), and choices go back through the slots.
class AgentModelPickerView final : public SurfaceView
{
    Q_OBJECT
public:
    struct Heading {
        QString title;
        bool operator==(const Heading&) const = default;
    };
    struct AgentDefault {
        bool operator==(const AgentDefault&) const = default;
    };
    using Row = std::variant<Heading, AgentModelOption, AgentDefault>;

    static constexpr int headingHeight = 24;
    static constexpr int rowHeight = 43;

    explicit AgentModelPickerView(QWidget* parent = nullptr);

    // A model id, or none to follow the agent's default.
    std::function<void(const std::optional<QString>&)> onSelect;
    // A level, or none for the model's default.
    std::function<void(const std::optional<QString>&)> onReasoningChange;
    std::function<void()> onRefresh;
    std::function<void()> onClose;

    // The picker's whole input. `error` replaces the loading and hint notes; `effort` none is the
    // model's default level.
    void update(AgentProviderKind provider, const std::optional<AgentModelDirectory>& directory,
                const std::optional<QString>& selectedID, const QStringList& recent, bool loading, bool switching,
                const std::optional<QString>& error, const std::optional<QString>& effort);
    // Keys while the picker is shown; true when consumed.
    bool handleKey(const KeyEvent& key);

    void reloadRows();
    void chooseRow();
    void showCustom();
    void applyCustom();
    void changeReasoning();

    const QList<Row>& rowList() const { return rows; }
    // The selected row, or -1.
    int selectedRow() const;
    // Whether the row can be selected now: not a heading, and no model change runs.
    bool isSelectable(int row) const;
    QLineEdit& searchField() const { return *search; }
    QListWidget& table() const { return *list; }
    QLabel& noteLabel() const { return *note; }
    QLabel& headingLabel() const { return *heading; }
    QToolButton& refreshButton() const { return *refresh; }
    QLineEdit& customField() const { return *custom; }
    QPushButton& applyButton() const { return *apply; }
    QWidget& customRow() const { return *customBox; }
    QComboBox& reasoningMenu() const { return *reasoning; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void selectRow(int row);
    QWidget* cell(const QString& title, const QString& detail, bool checked) const;
    bool isComposing() const;

    QLineEdit* search;
    QListWidget* list;
    QLabel* note;
    QLabel* heading;
    QToolButton* refresh;
    QLineEdit* custom;
    QPushButton* apply;
    QWidget* customBox;
    QComboBox* reasoning;
    AgentProviderKind provider = AgentProviderKind::claudeCode;
    QList<AgentModelOption> options;
    std::optional<QString> selectedID;
    QStringList recent;
    bool busy = false;
    QList<Row> rows;
    // Line edits with an input-method composition in progress.
    QList<const QObject*> composing;
};
