#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

// The paste_target helper: a window with a text field and a password field that takes the focus
// when it starts, reports its field's text and follows commands (see tests/Helpers/paste_target.cpp).
// Other helpers that speak the same lines (gtk_target, atspi_peer) are driven through it too.
class PasteTarget
{
public:
    enum class Accessible { yes, no };

    explicit PasteTarget(Accessible accessible = Accessible::yes, const QStringList& arguments = {});
    // Another helper program that speaks the same lines, started with this environment.
    PasteTarget(const QString& helper, const QStringList& arguments,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    ~PasteTarget();
    PasteTarget(const PasteTarget&) = delete;
    PasteTarget& operator=(const PasteTarget&) = delete;

    qint64 pid() const { return process.processId(); }
    void send(const QString& command);

    // Waits for an output line starting with prefix and returns the rest of it. Lines up to the one
    // found are used up: the next wait looks at the lines after it. Output is looked for every
    // pollMs milliseconds.
    std::optional<QString> waitFor(const QString& prefix, int timeoutMs = 20000, int pollMs = 20);
    // The text field's content as last reported.
    QString fieldText() const;

    // Every line read so far.
    QStringList seen;

private:
    void readLines();

    QProcess process;
    qsizetype consumed = 0;
};
