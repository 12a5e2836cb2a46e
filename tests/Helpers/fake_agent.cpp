// The scripted fake agent: a stand-in for the agent tools ("claude", "codex", "agy", "pi") that
// tests start through the real process layer, since the build machines have none of the tools.
//
// Installing: copy this program into a folder under the tool's name, for example <dir>/claude, and
// let the code under test find it there (an absolute "PATH" entry, or the tool's saved path).
// tests/Support/FakeAgent does this. Started as <dir>/<name> (argv[0], or /proc/self/exe when
// argv[0] is not absolute), a run reads its script from <dir>/<name>.<run>.script when that file
// exists, else from <dir>/<name>.script; <run> counts the starts of that name from 1.
//
// Record: each run writes <dir>/<name>.<run>.json, an object with
//   "arguments" (argv without argv[0]), "workingDirectory", "environment" (object), "pid",
//   "received" (every line read from standard input, in order) and "step" (the last step started).
// It is rewritten after every change, so a run that is killed keeps what it saw.
//
// Script: one step per line; blank lines and lines starting with "#" are skipped.
//   expect JSON     read the next input line: it must be a JSON object holding every member of
//                   JSON (objects member by member, recursively; arrays element by element, same
//                   length; other values equal). A string "$name" matches any value and captures it.
//   send JSON       write JSON as one line; every string that is exactly "$name" becomes the
//                   captured value (of whatever JSON type it was).
//   raw TEXT        write TEXT as it is, nothing added; "\n", "\r", "\t", "\\" and "\xHH" are decoded.
//   send-file PATH  write the file's bytes as they are.
//   stderr TEXT     write TEXT and a line feed to standard error.
//   sleep MS        wait MS milliseconds.
//   close-stdout    close standard output.
//   ignore-term     ignore SIGTERM from here on.
//   kill SIGNAL     send itself the signal (a number, 9 for SIGKILL).
//   exit STATUS     exit at once with STATUS.
// When an expected line does not come (the input ends, or the line does not match) the run writes
// "fake agent: step N: …" to standard error and exits with status N, the step's line number in the
// script (at most 255). After the last step it keeps reading and recording its input until the
// input closes, then exits with status 0.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QString>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

QString installedPath(const char* argv0)
{
    const QString given = QFile::decodeName(argv0);
    if (given.startsWith(QLatin1Char('/')))
        return given;
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

struct Recorder {
    QString path;
    QJsonObject record;
    QJsonArray received;

    void save()
    {
        record.insert(QStringLiteral("received"), received);
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QJsonDocument(record).toJson(QJsonDocument::Compact));
            file.commit();
        }
    }
};

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += written;
    }
    return true;
}

// One line of standard input without its line feed; none at the end of input.
std::optional<QByteArray> readLine()
{
    static QByteArray buffer;
    for (;;) {
        const qsizetype end = buffer.indexOf('\n');
        if (end >= 0) {
            QByteArray line = buffer.left(end);
            buffer.remove(0, end + 1);
            return line;
        }
        char chunk[65536];
        const ssize_t count = ::read(0, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            if (buffer.isEmpty())
                return std::nullopt;
            QByteArray line = buffer;
            buffer.clear();
            return line;
        }
        buffer.append(chunk, count);
    }
}

bool matches(const QJsonValue& pattern, const QJsonValue& actual, QHash<QString, QJsonValue>& captures)
{
    if (pattern.isString() && pattern.toString().startsWith(QLatin1Char('$'))) {
        captures.insert(pattern.toString().mid(1), actual);
        return true;
    }
    if (pattern.isObject()) {
        if (!actual.isObject())
            return false;
        const QJsonObject expected = pattern.toObject();
        const QJsonObject object = actual.toObject();
        for (auto it = expected.begin(); it != expected.end(); ++it)
            if (!object.contains(it.key()) || !matches(it.value(), object.value(it.key()), captures))
                return false;
        return true;
    }
    if (pattern.isArray()) {
        if (!actual.isArray() || actual.toArray().size() != pattern.toArray().size())
            return false;
        for (qsizetype i = 0; i < pattern.toArray().size(); ++i)
            if (!matches(pattern.toArray().at(i), actual.toArray().at(i), captures))
                return false;
        return true;
    }
    return pattern == actual;
}

QJsonValue filled(const QJsonValue& value, const QHash<QString, QJsonValue>& captures)
{
    if (value.isString() && value.toString().startsWith(QLatin1Char('$')))
        return captures.value(value.toString().mid(1), value);
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            it.value() = filled(it.value(), captures);
        return object;
    }
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue& element : value.toArray())
            array.append(filled(element, captures));
        return array;
    }
    return value;
}

QByteArray unescaped(const QByteArray& text)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            bytes.append(text[i]);
            continue;
        }
        const char next = text[++i];
        if (next == 'n')
            bytes.append('\n');
        else if (next == 'r')
            bytes.append('\r');
        else if (next == 't')
            bytes.append('\t');
        else if (next == 'x' && i + 2 < text.size()) {
            bytes.append(char(text.mid(i + 1, 2).toInt(nullptr, 16)));
            i += 2;
        } else
            bytes.append(next);
    }
    return bytes;
}

[[noreturn]] void stepFailed(int step, const QString& why)
{
    writeAll(2, QStringLiteral("fake agent: step %1: %2\n").arg(step).arg(why).toUtf8());
    ::_exit(std::min(step, 255));
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    const QString self = installedPath(argv[0]);

    int run = 1;
    QString recordPath;
    for (;; ++run) {
        recordPath = QStringLiteral("%1.%2.json").arg(self).arg(run);
        const int fd = ::open(QFile::encodeName(recordPath).constData(), O_CREAT | O_EXCL | O_WRONLY, 0600);
        if (fd >= 0) {
            ::close(fd);
            break;
        }
    }

    Recorder recorder { recordPath, {}, {} };
    QJsonArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QJsonObject environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& name : system.keys())
        environment.insert(name, system.value(name));
    recorder.record.insert(QStringLiteral("arguments"), arguments);
    recorder.record.insert(QStringLiteral("workingDirectory"), QDir::currentPath());
    recorder.record.insert(QStringLiteral("environment"), environment);
    recorder.record.insert(QStringLiteral("pid"), qint64(::getpid()));
    recorder.record.insert(QStringLiteral("step"), 0);
    recorder.save();

    QFile scriptFile(QStringLiteral("%1.%2.script").arg(self).arg(run));
    if (!scriptFile.exists())
        scriptFile.setFileName(self + QStringLiteral(".script"));
    QList<QByteArray> script;
    if (scriptFile.open(QIODevice::ReadOnly))
        script = scriptFile.readAll().split('\n');

    QHash<QString, QJsonValue> captures;
    for (int index = 0; index < script.size(); ++index) {
        const int step = index + 1;
        const QByteArray line = script[index].trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const qsizetype space = line.indexOf(' ');
        const QByteArray verb = space < 0 ? line : line.left(space);
        const QByteArray argument = space < 0 ? QByteArray() : line.mid(space + 1).trimmed();
        recorder.record.insert(QStringLiteral("step"), step);
        recorder.save();

        if (verb == "expect") {
            const QJsonDocument pattern = QJsonDocument::fromJson(argument);
            const auto input = readLine();
            if (!input)
                stepFailed(step, QStringLiteral("the input ended"));
            recorder.received.append(QString::fromUtf8(*input));
            recorder.save();
            const QJsonDocument actual = QJsonDocument::fromJson(*input);
            if (!actual.isObject() || !matches(pattern.object(), actual.object(), captures))
                stepFailed(step, QStringLiteral("unexpected line %1").arg(QString::fromUtf8(*input)));
        } else if (verb == "send") {
            const QJsonValue message = filled(QJsonDocument::fromJson(argument).object(), captures);
            writeAll(1, QJsonDocument(message.toObject()).toJson(QJsonDocument::Compact) + '\n');
        } else if (verb == "raw") {
            writeAll(1, unescaped(argument));
        } else if (verb == "send-file") {
            QFile file(QString::fromUtf8(argument));
            if (file.open(QIODevice::ReadOnly))
                writeAll(1, file.readAll());
        } else if (verb == "stderr") {
            writeAll(2, argument + '\n');
        } else if (verb == "sleep") {
            QThread::msleep(argument.toULong());
        } else if (verb == "close-stdout") {
            ::close(1);
        } else if (verb == "ignore-term") {
            std::signal(SIGTERM, SIG_IGN);
        } else if (verb == "kill") {
            ::kill(::getpid(), argument.toInt());
        } else if (verb == "exit") {
            ::_exit(argument.toInt());
        } else {
            stepFailed(step, QStringLiteral("unknown step %1").arg(QString::fromUtf8(verb)));
        }
    }

    while (const auto input = readLine()) {
        recorder.received.append(QString::fromUtf8(*input));
        recorder.save();
    }
    return 0;
}
