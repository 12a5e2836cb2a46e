#pragma once

#include <QList>
#include <QString>

#include <optional>

// The coding-agent tool a task runs. The raw value is stored in settings and task files and is the
// suffix of the per-tool settings keys.
class AgentProviderKind {
public:
    // Declaration order is the order every list shows.
    enum Value { claudeCode, codex, antigravity, pi };

    constexpr AgentProviderKind(Value value) : value(value) {}
    constexpr operator Value() const { return value; }

    // Exact, case-sensitive match of a case name.
    static std::optional<AgentProviderKind> fromRawValue(const QString& rawValue);
    QString rawValue() const;
    static const QList<AgentProviderKind>& allCases();

    // The tool's own name, the same in every interface language.
    QString title() const;
    // The file name of the tool's program.
    QString executableName() const;
    // The symbol that stands for the tool in menus, lists and cards.
    QString symbolName() const;

private:
    Value value;
};
