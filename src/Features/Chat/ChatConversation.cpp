#include "Features/Chat/ChatConversation.h"

#include "Features/Chat/ChatHistoryStoring.h"
#include "Features/Chat/ChatModels.h"
#include "Features/Chat/UserCharacters.h"
#include "Features/Localization/L10n.h"
#include "Infrastructure/Networking/ChatCompletionStream.h"

#include <QDateTime>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>

namespace
{

constexpr qsizetype titleLength = 40;

QString withoutLeadingSpace(const QString& text)
{
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    return text.mid(start);
}

// The first line with text, trimmed of spaces and tabs, shortened to titleLength characters.
QString title(const QString& text)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|[\n\r\v\f\u0085\u2028\u2029]"));
    static const QRegularExpression edges(QStringLiteral("^[ \t]+|[ \t]+$"));
    QString line;
    for (const QString& candidate : text.split(lineBreak)) {
        line = QString(candidate).remove(edges);
        if (!line.isEmpty())
            break;
    }
    if (UserCharacters::count(line) > titleLength)
        return UserCharacters::prefix(line, titleLength) + QStringLiteral("…");
    return line;
}

} // namespace

const QString ChatConversation::systemPrompt = QStringLiteral(
    "You are the chat assistant of Tolvane, a Linux tray app. Answer the user's question directly, in the language "
    "the user writes in. Be concise, and use Markdown only where it improves readability.");

ServiceHTTP::Session ChatConversation::makeSession(ServiceHTTP& http)
{
    return http.makeSession({ requestTimeout, 300 });
}

ChatConversation::ChatConversation(LLMRefiner& refiner, ChatModels* models, ChatHistoryStoring* history,
    ServiceHTTP::Session session, double notificationInterval, Scheduler& scheduler, QObject* parent)
    : QObject(parent)
    , refiner(refiner)
    , models(models)
    , history(history)
    , session(std::move(session))
    , notificationInterval(notificationInterval)
    , scheduler(scheduler)
{
}

ChatConversation::~ChatConversation()
{
    cancelTask();
    pendingChange.cancel();
}

void ChatConversation::send(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || responding)
        return;
    if (!record)
        record = QUuid::createUuid();
    conversation.append({ ChatMessage::Role::user, trimmed });
    conversation.append({ ChatMessage::Role::assistant, QString() });
    save();
    respond();
}

void ChatConversation::stop()
{
    if (!responding)
        return;
    cancelTask();
    stopped = true;
    end(std::nullopt);
}

void ChatConversation::reset()
{
    stop();
    record.reset();
    if (conversation.isEmpty() && !failure)
        return;
    conversation.clear();
    failure.reset();
    stopped = false;
    ++revision;
    stateChanged();
}

void ChatConversation::load(const ChatRecord& saved)
{
    stop();
    record = saved.id;
    conversation = saved.messages;
    failure.reset();
    stopped = false;
    ++revision;
    stateChanged();
}

void ChatConversation::forget(const QUuid& forgotten)
{
    if (record != forgotten)
        return;
    record.reset();
    reset();
}

void ChatConversation::retry(bool interrupting)
{
    if (responding && !interrupting)
        return;
    const auto lastUser = std::find_if(conversation.crbegin(), conversation.crend(),
        [](const ChatMessage& message) { return message.role == ChatMessage::Role::user; });
    if (lastUser == conversation.crend())
        return;
    cancelTask();
    const qsizetype keep = conversation.crend() - lastUser;
    if (conversation.size() > keep) {
        conversation.resize(keep);
        ++revision;
    }
    conversation.append({ ChatMessage::Role::assistant, QString() });
    respond();
}

QString ChatConversation::errorMessage() const
{
    if (!failure)
        return {};
    if (const auto* service = std::get_if<ServiceError>(&*failure)) {
        // The chat names every refused status in the same words, 413 included.
        if (service->kind == ServiceError::Kind::http && service->statusCode != 401 && service->statusCode != 403
            && service->statusCode != 429)
            return L10n::format("Service request failed (HTTP %ld).", qint64(service->statusCode));
        return service->errorDescription();
    }
    return std::get<LLMRefiner::RefinerError>(*failure).errorDescription();
}

QJsonArray ChatConversation::context(const QList<ChatMessage>& messages)
{
    QList<ChatMessage> selected;
    qsizetype total = 0;
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        if (it->text.isEmpty())
            continue;
        total += UserCharacters::count(it->text);
        if (!selected.isEmpty() && (selected.size() == contextMessageLimit || total > contextCharacterLimit))
            break;
        selected.prepend(*it);
    }
    if (!selected.isEmpty() && selected.first().role == ChatMessage::Role::assistant)
        selected.removeFirst();

    QList<ChatMessage> entries;
    for (const ChatMessage& message : std::as_const(selected)) {
        if (!entries.isEmpty() && entries.last().role == message.role)
            entries.last().text += QStringLiteral("\n\n") + message.text;
        else
            entries.append(message);
    }
    QJsonArray result { QJsonObject { { QStringLiteral("role"), QStringLiteral("system") },
        { QStringLiteral("content"), systemPrompt } } };
    for (const ChatMessage& entry : std::as_const(entries))
        result.append(QJsonObject { { QStringLiteral("role"), ChatMessage::rawValue(entry.role) },
            { QStringLiteral("content"), entry.text } });
    return result;
}

void ChatConversation::respond()
{
    failure.reset();
    const QUuid token = QUuid::createUuid();
    id = token;
    streamed = false;
    const LLMRefiner::Configuration configuration
        = models ? models->current(refiner).configuration : refiner.loadConfiguration();
    model = configuration.model;
    stopped = false;
    responding = true;
    stateChanged();

    const auto request = LLMRefiner::makeRequest(context(conversation), configuration, true, requestTimeout);
    if (!request) {
        end(Error(request.error()));
        return;
    }
    const QPointer<ChatConversation> self(this);
    // Each result counts only while this response is still the current one.
    auto current = [self, token]() -> ChatConversation* { return self && self->id == token ? self.get() : nullptr; };
    ChatCompletionStream::Handlers handlers;
    handlers.onPiece = [current](const QString& piece) {
        if (auto* conversation = current()) {
            conversation->streamed = true;
            conversation->append(piece);
        }
    };
    handlers.onComplete = [current](const Result<QString, ServiceError>& result) {
        auto* conversation = current();
        if (!conversation)
            return;
        if (!result.ok()) {
            conversation->end(Error(result.error()));
            return;
        }
        // A service that ignored the stream switch sent its whole answer at once.
        if (!conversation->streamed)
            conversation->append(result.value());
        conversation->complete();
    };
    task = ChatCompletionStream::start(session, request.value(), std::move(handlers));
}

void ChatConversation::append(const QString& piece)
{
    if (!responding || conversation.isEmpty() || conversation.last().role != ChatMessage::Role::assistant)
        return;
    ChatMessage& answer = conversation.last();
    const QString text = answer.text.isEmpty() ? withoutLeadingSpace(piece) : piece;
    if (text.isEmpty())
        return;
    answer.text += text;
    contentChanged();
}

void ChatConversation::complete()
{
    if (!responding)
        return;
    if (conversation.isEmpty() || conversation.last().text.trimmed().isEmpty())
        end(Error(ServiceError::invalidResponse()));
    else
        end(std::nullopt);
}

void ChatConversation::end(const std::optional<Error>& error)
{
    failure = error;
    id = QUuid::createUuid();
    task.reset();
    responding = false;
    if (!conversation.isEmpty() && conversation.last().role == ChatMessage::Role::assistant) {
        conversation.last().text = conversation.last().text.trimmed();
        if (conversation.last().text.isEmpty())
            conversation.removeLast();
    }
    save();
    stateChanged();
}

void ChatConversation::save()
{
    if (!history || !record)
        return;
    QList<ChatMessage> kept;
    for (const ChatMessage& message : std::as_const(conversation))
        if (!message.text.isEmpty())
            kept.append(message);
    const auto firstUser = std::find_if(kept.cbegin(), kept.cend(),
        [](const ChatMessage& message) { return message.role == ChatMessage::Role::user; });
    if (firstUser == kept.cend())
        return;
    history->save({ *record, title(firstUser->text), QDateTime::currentDateTimeUtc(), kept });
}

void ChatConversation::stateChanged()
{
    pendingChange.cancel();
    pendingChange = WorkItem();
    if (onChange)
        onChange();
}

void ChatConversation::contentChanged()
{
    if (pendingChange.isValid())
        return;
    const QPointer<ChatConversation> self(this);
    pendingChange = scheduler.after(notificationInterval, [self] {
        if (!self)
            return;
        self->pendingChange = WorkItem();
        if (self->onChange)
            self->onChange();
    });
}

void ChatConversation::cancelTask()
{
    if (auto running = std::exchange(task, nullptr))
        running->cancel();
}
