#pragma once

#include "Features/Agents/AgentProviderKind.h"

#include <QProcessEnvironment>
#include <QString>

#include <optional>

class UserDefaults;

// Finds a tool's program: the saved path when it is usable, otherwise the first program of the
// tool's name on the search path or in the usual install folders. Nothing is cached, so a tool
// installed while the application runs is found at the next search.
class AgentExecutableLocator {
public:
    AgentExecutableLocator() = delete;

    // With the standard user defaults and this process's environment.
    static std::optional<QString> locate(AgentProviderKind provider);
    // "PATH" and "HOME" come from environment.
    static std::optional<QString> locate(AgentProviderKind provider, const UserDefaults& defaults,
                                         const QProcessEnvironment& environment);

    // An absolute path to a regular file (links followed) that the user may execute.
    static bool isUsableExecutable(const QString& path);
};
