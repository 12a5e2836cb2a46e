#include "Features/Agents/BaseAgentAdapter.h"

#include "Features/Agents/AgentExecutableLocator.h"
#include "Features/Localization/L10n.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace {

// The JSON reader refuses deeper nesting; the key search, which also reads JSON held in strings,
// stops at the same depth in all.
constexpr int depthLimit = 1024;

const QStringList pathKeys {
    "path", "file", "filepath", "file_path", "filePath", "target_file", "targetFile", "target_path",
    "targetPath", "filename", "file_name", "fileName", "relative_path", "relativePath", "absolute_path", "absolutePath",
};
const QStringList diffKeys { "diff", "patch", "unified_diff", "unifiedDiff" };
const QStringList oldTextKeys { "old_string", "oldString", "oldText", "old_text" };
const QStringList newTextKeys {
    "new_string", "newString", "newText", "new_text", "new_content", "newContent", "content",
    "contents", "file_text", "fileText", "file_contents", "fileContents", "text",
};
const QStringList nestedContainers { "parameters", "args", "input", "file", "change" };
const QStringList fileEditingWords { "edit", "write", "patch", "file_change", "create", "save_file", "replace_file" };

QString numberText(double number)
{
    if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9007199254740992.0)
        return QString::number(qint64(number));
    return QString::number(number, 'g', QLocale::FloatingPointShortest);
}

void appendString(QString& out, const QString& text)
{
    out += QLatin1Char('"');
    for (QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        case '\b':
            out += QLatin1String("\\b");
            break;
        case '\f':
            out += QLatin1String("\\f");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
}

// Values come from the JSON reader, whose depth limit bounds the recursion.
void appendPretty(QString& out, const QJsonValue& value, int indent)
{
    const auto newLine = [&](int level) {
        out += QLatin1Char('\n');
        out += QString(level * 2, QLatin1Char(' '));
    };
    switch (value.type()) {
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        if (object.isEmpty()) {
            out += QLatin1String("{}");
            return;
        }
        out += QLatin1Char('{');
        QStringList keys = object.keys();
        keys.sort();
        for (qsizetype i = 0; i < keys.size(); ++i) {
            newLine(indent + 1);
            appendString(out, keys[i]);
            out += QLatin1String(" : ");
            appendPretty(out, object.value(keys[i]), indent + 1);
            if (i + 1 < keys.size())
                out += QLatin1Char(',');
        }
        newLine(indent);
        out += QLatin1Char('}');
        return;
    }
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        if (array.isEmpty()) {
            out += QLatin1String("[]");
            return;
        }
        out += QLatin1Char('[');
        for (qsizetype i = 0; i < array.size(); ++i) {
            newLine(indent + 1);
            appendPretty(out, array.at(i), indent + 1);
            if (i + 1 < array.size())
                out += QLatin1Char(',');
        }
        newLine(indent);
        out += QLatin1Char(']');
        return;
    }
    case QJsonValue::String:
        appendString(out, value.toString());
        return;
    case QJsonValue::Double:
        out += numberText(value.toDouble());
        return;
    case QJsonValue::Bool:
        out += value.toBool() ? QLatin1String("true") : QLatin1String("false");
        return;
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out += QLatin1String("null");
        return;
    }
}

// A line feed ends a piece unless a carriage return comes right before it: the two are one character
// of the text, not a line break inside it.
QStringList splitLines(const QString& text)
{
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('\n') || (i > 0 && text[i - 1] == QLatin1Char('\r')))
            continue;
        pieces.append(text.mid(start, i - start));
        start = i + 1;
    }
    pieces.append(text.mid(start));
    return pieces;
}

std::optional<QString> firstStringWithin(const QJsonObject& object, const QStringList& keys, int depth)
{
    if (depth > depthLimit)
        return std::nullopt;
    for (const QString& key : keys) {
        if (auto exact = BaseAgentAdapter::string(object.value(key)))
            return exact;
        for (auto entry = object.constBegin(); entry != object.constEnd(); ++entry) {
            if (entry.key().compare(key, Qt::CaseInsensitive) != 0)
                continue;
            if (auto found = BaseAgentAdapter::string(entry.value()))
                return found;
            break;
        }
    }
    for (const QString& container : nestedContainers) {
        const QJsonValue nested = object.value(container);
        std::optional<QJsonObject> inner;
        if (nested.isObject())
            inner = nested.toObject();
        else if (nested.isString())
            inner = BaseAgentAdapter::jsonObject(nested.toString());
        if (!inner)
            continue;
        if (auto found = firstStringWithin(*inner, keys, depth + 1))
            return found;
    }
    return std::nullopt;
}

QString capitalizedWords(const QString& text)
{
    QString result = text.toLower();
    bool wordStart = true;
    for (QChar& c : result) {
        if (c.isSpace()) {
            wordStart = true;
        } else if (wordStart) {
            c = c.toUpper();
            wordStart = false;
        }
    }
    return result;
}

} // namespace

BaseAgentAdapter::BaseAgentAdapter(AgentProviderKind kind) : providerKind(kind) { }

Result<AgentCommand, AgentAdapterError> BaseAgentAdapter::command(const QStringList& arguments, const QString& workspace) const
{
    const auto executable = AgentExecutableLocator::locate(providerKind);
    if (!executable)
        return AgentAdapterError::executableMissing(providerKind);
    AgentCommand command;
    command.executable = *executable;
    command.arguments = arguments;
    command.workingDirectory = workspace;
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : environment.keys())
        command.environment.insert(name, environment.value(name));
    command.environment.insert(QStringLiteral("TERM"), QStringLiteral("dumb"));
    return command;
}

bool BaseAgentAdapter::isSafeCommandValue(const QString& value)
{
    if (value.isEmpty() || value.startsWith(QLatin1Char('-')))
        return false;
    for (QChar c : value) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.'
            || u == '_' || u == ':' || u == '-';
        if (!allowed)
            return false;
    }
    return true;
}

Result<QString, AgentAdapterError> BaseAgentAdapter::commandValue(const QString& value) const
{
    if (!isSafeCommandValue(value))
        return AgentAdapterError::invalidArgument(providerKind, value);
    return value;
}

AgentParseResult BaseAgentAdapter::parse(const QString& line, const QString& emittedText) const
{
    if (const auto object = jsonObject(line))
        return parseGeneric(*object, emittedText);
    AgentParseResult result;
    if (!line.isEmpty())
        result.events.append(AgentEvent(AgentEvent::Kind::status, line));
    return result;
}

AgentParseResult BaseAgentAdapter::parse(const QJsonObject& object, const QString& emittedText) const
{
    return parseGeneric(object, emittedText);
}

AgentParseResult BaseAgentAdapter::parseGeneric(const QJsonObject& object, const QString&) const
{
    AgentParseResult result;
    for (const char* key : { "session_id", "conversation_id", "thread_id" }) {
        if ((result.sessionID = string(object.value(QLatin1String(key)))))
            break;
    }
    const QString type = string(object.value(QLatin1String("type"))).value_or(QString()).toLower();
    const auto delta = string(object.value(QLatin1String("delta")));
    const auto message = string(object.value(QLatin1String("message")));
    const auto error = string(object.value(QLatin1String("error")));
    const auto status = string(object.value(QLatin1String("status")));
    const QString lowerStatus = status.value_or(QString()).toLower();

    if (delta && type.contains(QLatin1String("delta"))) {
        result.events.append(AgentEvent(AgentEvent::Kind::assistantText, *delta));
    } else if (message && type.contains(QLatin1String("message"))) {
        result.events.append(AgentEvent(AgentEvent::Kind::assistantText, *message));
    } else if (error) {
        result.events.append(AgentEvent(AgentEvent::Kind::error, *error));
    } else if (type.contains(QLatin1String("tool")) || type.contains(QLatin1String("command"))) {
        result.tools.append(toolUpdate(object, type));
    } else if (status
               && (lowerStatus == QLatin1String("running") || lowerStatus == QLatin1String("completed")
                   || lowerStatus == QLatin1String("success"))) {
        result.events.append(AgentEvent(AgentEvent::Kind::status, capitalizedWords(*status)));
    }

    result.finalText = string(object.value(QLatin1String("response")));
    if (!result.finalText)
        result.finalText = string(object.value(QLatin1String("result")));

    if (type.contains(QLatin1String("complete")) || lowerStatus == QLatin1String("completed")
        || lowerStatus == QLatin1String("success") || lowerStatus == QLatin1String("done")) {
        result.fileChanges = object.contains(QLatin1String("changes"))
            ? fileChangeUpdates(object.value(QLatin1String("changes")))
            : fileChangeUpdates(object.value(QLatin1String("file_changes")));
    }
    return result;
}

QList<AgentFileChange> BaseAgentAdapter::fileChangeUpdates(const QJsonValue& value) const
{
    QJsonValue decoded = value;
    if (value.isString()) {
        QJsonParseError error {};
        const QJsonDocument document = QJsonDocument::fromJson(value.toString().toUtf8(), &error);
        if (error.error == QJsonParseError::NoError) {
            if (document.isObject())
                decoded = document.object();
            else if (document.isArray())
                decoded = document.array();
        }
    }
    // Only an array made entirely of objects counts as a list of changes.
    QList<QJsonObject> objects;
    if (decoded.isArray()) {
        for (const QJsonValue& element : decoded.toArray()) {
            if (!element.isObject())
                return {};
            objects.append(element.toObject());
        }
    } else if (decoded.isObject()) {
        objects.append(decoded.toObject());
    }

    QList<AgentFileChange> changes;
    for (const QJsonObject& object : objects) {
        const auto path = firstString(object, pathKeys);
        if (!path)
            continue;
        QString diff = firstString(object, diffKeys).value_or(QString());
        if (diff.isEmpty())
            diff = generatedDiff(object);
        if (diff.isEmpty())
            diff = L10n::string("Diff not provided by the agent.");
        changes.append(AgentFileChange(*path, diff));
    }
    return changes;
}

std::optional<AgentFileChange> BaseAgentAdapter::fileChangeForTool(const std::optional<QString>& name,
                                                                   const QJsonValue& input,
                                                                   const QJsonValue& output) const
{
    const QString lowered = name.value_or(QString()).toLower();
    const bool edits = std::any_of(fileEditingWords.cbegin(), fileEditingWords.cend(),
                                   [&](const QString& word) { return lowered.contains(word); });
    if (!edits)
        return std::nullopt;
    QList<AgentFileChange> changes = fileChangeUpdates(input);
    if (changes.isEmpty())
        changes = fileChangeUpdates(output);
    if (changes.isEmpty())
        return std::nullopt;
    return changes.first();
}

std::optional<AgentFileChange> BaseAgentAdapter::fileChange(const AgentToolCall& call) const
{
    if (call.status != AgentRunStatus::completed)
        return std::nullopt;
    return fileChangeForTool(call.name, QJsonValue(call.input), QJsonValue(call.output));
}

AgentToolUpdate BaseAgentAdapter::toolUpdate(const QJsonObject& object, const QString& phase,
                                             const std::optional<QString>& id, const std::optional<QString>& name,
                                             const QJsonValue& input, const QJsonValue& output,
                                             std::optional<AgentRunStatus> status) const
{
    const auto firstOf = [&](std::initializer_list<const char*> keys) -> std::optional<QString> {
        for (const char* key : keys)
            if (auto text = string(object.value(QLatin1String(key))))
                return text;
        return std::nullopt;
    };
    const auto valueOf = [&](std::initializer_list<const char*> keys) -> std::optional<QString> {
        for (const char* key : keys)
            if (object.contains(QLatin1String(key)))
                return formatted(object.value(QLatin1String(key)));
        return std::nullopt;
    };

    AgentToolUpdate update;
    update.id = id ? *id : firstOf({ "toolCallId", "tool_use_id", "id" }).value_or(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    const bool errorFlag = object.value(QLatin1String("isError")) == QJsonValue(true)
        || object.value(QLatin1String("is_error")) == QJsonValue(true)
        || string(object.value(QLatin1String("status"))) == QStringLiteral("failed");
    const bool finishedPhase = phase.contains(QLatin1String("end")) || phase.contains(QLatin1String("complete"))
        || phase.contains(QLatin1String("result"));
    update.name = name ? *name : firstOf({ "toolName", "name" }).value_or(toolSummary(object));
    update.input = !input.isUndefined() ? formatted(input) : valueOf({ "args", "input", "command" });
    update.output = !output.isUndefined() ? formatted(output) : valueOf({ "result", "output" });
    if (status)
        update.status = *status;
    else
        update.status = errorFlag ? AgentRunStatus::failed : finishedPhase ? AgentRunStatus::completed : AgentRunStatus::running;
    update.raw = formatted(QJsonValue(object)).value_or(QString());
    update.phase = phase;
    return update;
}

QStringList BaseAgentAdapter::permissionArguments(AgentPermissionMode) const
{
    return {};
}

std::optional<QJsonArray> BaseAgentAdapter::objectArray(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    for (const QJsonValue& element : array)
        if (!element.isObject())
            return std::nullopt;
    return array;
}

std::optional<QJsonObject> BaseAgentAdapter::jsonObject(const QString& text)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QString> BaseAgentAdapter::string(const QJsonValue& value)
{
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

std::optional<qint64> BaseAgentAdapter::integer(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || number != std::trunc(number) || std::fabs(number) >= 9007199254740992.0)
        return std::nullopt;
    return qint64(number);
}

std::optional<QString> BaseAgentAdapter::formatted(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return std::nullopt;
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        return numberText(value.toDouble());
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QJsonValue::Array:
    case QJsonValue::Object:
        break;
    }
    QString out;
    appendPretty(out, value, 0);
    return out;
}

QString BaseAgentAdapter::toolSummary(const QJsonObject& object)
{
    if (const auto command = string(object.value(QLatin1String("command"))))
        return L10n::format("Running: %@", *command);
    if (const auto name = string(object.value(QLatin1String("name"))))
        return L10n::format("Tool: %@", *name);
    return L10n::string("Agent tool activity");
}

std::optional<QString> BaseAgentAdapter::firstString(const QJsonObject& object, const QStringList& keys)
{
    return firstStringWithin(object, keys, 0);
}

QString BaseAgentAdapter::generatedDiff(const QJsonObject& object)
{
    const QString oldText = firstString(object, oldTextKeys).value_or(QString());
    const QString newText = firstString(object, newTextKeys).value_or(QString());
    if (oldText.isEmpty() && newText.isEmpty())
        return {};
    QStringList lines;
    for (const QString& piece : splitLines(oldText))
        lines.append(QLatin1Char('-') + piece);
    for (const QString& piece : splitLines(newText))
        lines.append(QLatin1Char('+') + piece);
    return lines.join(QLatin1Char('\n'));
}
