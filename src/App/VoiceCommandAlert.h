#pragma once

#include "App/VoiceCommand.h"

#include <QList>
#include <QString>

#include <optional>

// The modal question that settles an ambiguous voice command: which of the candidate actions the
// user meant.
class VoiceCommandAlert
{
public:
    VoiceCommandAlert() = delete;

    // The index into actions of the chosen one; none when the user cancelled.
    static std::optional<qsizetype> run(const QString& transcript, const QList<VoiceCommand::Action>& actions);
    // The English key of an action's title.
    static QString title(VoiceCommand::Action action);
};
