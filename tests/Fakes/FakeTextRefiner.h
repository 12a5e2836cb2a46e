#pragma once

#include "Features/Refinement/TextRefining.h"

#include <QStringList>

#include <optional>

// A refiner whose answers the test gives. Like the real one, cancel() or a new refine drops the
// pending completion.
class FakeTextRefiner final : public TextRefining
{
public:
    struct Request {
        QString text;
        QString service;
        std::optional<QString> systemPrompt;
        bool ignoreEnabledSwitch = false;
    };

    QString systemPrompt() const override { return QStringLiteral("correction prompt"); }
    QString polishSystemPrompt() const override { return QStringLiteral("polish prompt"); }
    Configuration loadConfiguration() const override;
    void refine(const QString& text, const Configuration& configuration, const std::optional<QString>& systemPrompt,
        bool ignoreEnabledSwitch, Completion completion) override;
    void cancel() override;

    // Answers the pending request; false when none is pending.
    bool succeed(const QString& text);
    bool failWith(const QString& message);
    bool pending() const { return static_cast<bool>(completion); }

    // What loadConfiguration gives: the service's name and whether it validates.
    QString service = QStringLiteral("test service");
    bool serviceValid = true;

    std::vector<Request> requests;
    mutable int loads = 0;
    int cancels = 0;

private:
    Completion completion;
};
