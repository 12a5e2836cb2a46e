#pragma once

#include <QString>

// A tool that ended with a non-zero status and said why on its standard error.
struct AgentProcessError {
    static inline const QString domain = QStringLiteral("TolvaneAgent");

    // The tool's status.
    int code = 0;
    // The tool's standard-error tail, trimmed.
    QString description;

    QString localizedDescription() const { return description; }
    bool operator==(const AgentProcessError&) const = default;
};
