#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// One file a turn changed, identified by its path as the tool reported it.
struct AgentFileChange {
    // Characters (user-perceived) of a diff kept from tool output.
    static constexpr int diffLimit = 100000;

    // From tool output: a diff longer than the limit is cut and marked as cut.
    AgentFileChange(QString path, const QString& diff);

    QString path;
    QString diff;

    // Counted lines of the diff, headers ("+++", "---") left out.
    int additions() const;
    int removals() const;
    // "+12 -3", or "Diff unavailable" for an empty diff or the placeholder of a change without one;
    // translated.
    QString summary() const;

    bool operator==(const AgentFileChange&) const = default;

    QJsonObject toJson() const;
    // Takes the diff as stored, without the limit.
    static std::optional<AgentFileChange> fromJson(const QJsonValue& value);

private:
    struct Stored { };
    AgentFileChange(Stored, QString path, QString diff);
};
