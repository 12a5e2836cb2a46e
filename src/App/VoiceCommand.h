#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Recognises a dictated text that starts with a command word ("命令", "指令", "command") as a request
// to open one of the floating panels, either directly or by offering the panels to choose from.
class VoiceCommand
{
public:
    VoiceCommand() = delete;

    enum class Action { chat, selection, agent };

    struct Match {
        enum class Kind { direct, choose };

        // This action, with the text that follows its phrase.
        static Match direct(Action action, QString payload);
        // The user has to choose; actions in order of preference.
        static Match choose(QString transcript, QString payload, QList<Action> actions);

        bool operator==(const Match&) const = default;

        Kind kind = Kind::choose;
        Action action = Action::chat; // direct only
        QString transcript; // choose only
        QString payload;
        QList<Action> actions; // choose only
    };

    // Every action, in the order chat, selection, agent.
    static const QList<Action>& allActions();
    // The phrases that name an action, most specific first.
    static const QStringList& phrases(Action action);

    // Nothing when the text does not start with a command word; otherwise always a match.
    static std::optional<Match> match(const QString& transcript);
};
