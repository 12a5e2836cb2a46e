#pragma once

#include <QIcon>
#include <QList>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class ServiceCardView;
class QVBoxLayout;

// The services of a settings page as a column of cards, one per service. The list keeps no service
// data: the page rebuilds every card from plain items whenever anything changes, and hears what the
// user did through its slots.
class ServiceListView final : public QWidget {
    Q_OBJECT
public:
    enum class Icon { apple, qwen, deepseek, groq, cloudflare, gemini, custom };

    struct Item {
        QString id;
        // Shown as it is.
        QString title;
        // An English key, looked up when shown; its tooltip shows it unchanged.
        QString detail;
        Icon icon = Icon::custom;
        // English keys of the capability badges, in display order.
        QStringList traits;
        // Whether the service has what it needs to run.
        bool isConfigured = false;

        bool operator==(const Item&) const = default;
    };

    // The service's own picture when the application has one, otherwise the named symbol that stands
    // for it; tinted with the label colour where the picture is a one-colour template.
    static QIcon image(Icon icon, const QPalette& palette, double size);
    // Whether the icon is drawn in the label colour.
    static bool isTinted(Icon icon);
    // The symbol of a capability badge; keys are compared exactly.
    static QString symbol(const QString& trait);

    explicit ServiceListView(QWidget* parent = nullptr);

    // Replaces every card. The editor, status and feedback views stay the page's: the selected card
    // only borrows them, and while no card holds them the list keeps them, hidden, so that they are
    // never shown as windows of their own nor destroyed with a card.
    void display(const QList<Item>& items, const QString& selectedID, const std::optional<QString>& activeID,
                 QWidget* editor, bool expanded, bool isTesting, QWidget* status, QWidget* feedback);

    std::function<void(const QString& id)> onSelect;
    std::function<void()> onConfigure;
    std::function<void()> onTest;
    std::function<void()> onUse;

    // The cards of the last display, in item order.
    const QList<ServiceCardView*>& cards() const { return cardViews; }

private:
    QVBoxLayout* column;
    QWidget* keeper;
    QList<ServiceCardView*> cardViews;
};
