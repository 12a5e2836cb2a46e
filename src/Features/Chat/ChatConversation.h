#pragma once

#include "Features/Chat/ChatMessage.h"
#include "Features/Chat/ChatRecord.h"
#include "Features/Refinement/LLMRefiner.h"
#include "Infrastructure/Networking/ServiceError.h"
#include "Infrastructure/Networking/ServiceHTTP.h"
#include "Platform/Scheduler.h"
#include "Platform/WorkItem.h"

#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class ChatCompletionStream;
class ChatHistoryStoring;
class ChatModels;

// One streamed conversation with a chat-completions service: keeps the messages, sends the user's
// text with a bounded context under a fixed system prompt, streams the answer into the last
// message, coalesces redraws, saves after every exchange and turns failures into one text.
// Views only call its operations and redraw from onChange. Used on the main thread.
class ChatConversation final : public QObject
{
    Q_OBJECT
public:
    // Why the latest response failed: the service's error, or a configuration that cannot make a request.
    using Error = std::variant<ServiceError, LLMRefiner::RefinerError>;

    static const QString systemPrompt;
    // At most this many messages and characters of the conversation go with a request.
    static constexpr int contextMessageLimit = 24;
    static constexpr qsizetype contextCharacterLimit = 24000;
    static constexpr double requestTimeout = 60;

    // The session of streamed answers: 60 seconds without data, 300 seconds for a whole answer.
    static ServiceHTTP::Session makeSession(ServiceHTTP& http);

    // Without models the refinement service's configuration is used; without history nothing is saved.
    ChatConversation(LLMRefiner& refiner, ChatModels* models, ChatHistoryStoring* history,
        ServiceHTTP::Session session, double notificationInterval = 1.0 / 15,
        Scheduler& scheduler = MainScheduler::shared(), QObject* parent = nullptr);
    ~ChatConversation() override;

    // Sends the trimmed text; nothing for an empty text or while responding.
    void send(const QString& text);
    // Ends a running response without error; the partial answer stays.
    void stop();
    // An empty conversation that is no longer tied to its stored record.
    void reset();
    void load(const ChatRecord& record);
    // Resets when this conversation is saved as id (that record is about to be deleted).
    void forget(const QUuid& id);
    // Answers the last user message again, dropping what followed it; interrupting restarts an
    // answer that is still streaming.
    void retry(bool interrupting);

    // The failure of the latest response in the interface language; empty without one.
    QString errorMessage() const;

    const QList<ChatMessage>& messages() const { return conversation; }
    bool isResponding() const { return responding; }
    const std::optional<QString>& responseModel() const { return model; }
    bool wasStopped() const { return stopped; }
    const std::optional<Error>& error() const { return failure; }
    int generation() const { return revision; }
    const std::optional<QUuid>& recordID() const { return record; }
    // Where the conversation is saved; none when it is not.
    ChatHistoryStoring* store() const { return history; }
    // The feature's model choice; none when requests use the refinement service's configuration.
    ChatModels* modelChoices() const { return models; }

    // Called after every change; streamed text at most once per notification interval.
    std::function<void()> onChange;

    // The request context: the system prompt, then the newest messages within the limits, never
    // opening with an answer, consecutive messages of one role joined by a blank line.
    static QJsonArray context(const QList<ChatMessage>& messages);

private:
    void respond();
    void append(const QString& piece);
    void complete();
    void end(const std::optional<Error>& error);
    void save();
    void stateChanged();
    void contentChanged();
    void cancelTask();

    LLMRefiner& refiner;
    ChatModels* models;
    ChatHistoryStoring* history;
    const ServiceHTTP::Session session;
    const double notificationInterval;
    Scheduler& scheduler;

    QList<ChatMessage> conversation;
    bool responding = false;
    std::optional<QString> model;
    bool stopped = false;
    std::optional<Error> failure;
    int revision = 0;
    std::optional<QUuid> record;

    std::shared_ptr<ChatCompletionStream> task;
    // The response token: results of a stream count only while it equals the token it started with.
    QUuid id = QUuid::createUuid();
    // The stream of the current response delivered pieces (otherwise its whole answer comes at the end).
    bool streamed = false;
    WorkItem pendingChange;
};
