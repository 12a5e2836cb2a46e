#pragma once

#include <QString>

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

// Paste keystrokes sent to programs that had not asked for their text by the time the user's own
// contents came back. A program that was busy when the keystroke arrived still handles it later,
// and the request it then makes answers that keystroke, whatever the clipboard holds by then: it
// must get the pasted text, never the user's earlier contents. Programs handle their input in
// order, so a program's requests from then on answer its unanswered keystrokes one by one, oldest
// first; a request's time alone cannot tell, since a toolkit may stamp it with any later event it
// has seen, or with none. Pure logic, asked about each request by the X11 clipboard.
class UnansweredPastes
{
public:
    // How long a program's requests after its first request for contents still belong to the same
    // paste: a program asks again in another format straight away when one is refused.
    static constexpr double burst = 0.25;
    // Programs remembered at most; the oldest is forgotten first.
    static constexpr std::size_t maximumPrograms = 8;

    // Who asks: the process when the desktop can tell, and the X client of the requesting window.
    struct Requestor {
        std::optional<qint64> pid;
        std::uint32_t client = 0;
    };

    // A paste keystroke for text went to the program with this process id and X client (0 when
    // unknown); the text was written at this server time.
    void add(qint64 pid, std::uint32_t client, const QString& text, std::uint32_t writtenAt);

    struct Answer {
        QString text;
        // The first request for contents of this paste.
        bool first = false;
    };
    // The text a request answers with when it answers one of these keystrokes; nullopt when the
    // clipboard's contents answer it. contents says whether contents are asked for (in any format)
    // rather than which formats are offered, which uses no keystroke up; time is the request's
    // server time, 0 when it has none; now counts seconds on a monotonic clock.
    std::optional<Answer> answer(const Requestor& requestor, bool contents, std::uint32_t time, double now);
    // Whether every keystroke has been answered by now.
    bool isEmpty(double now);
    void clear() { programs.clear(); }

private:
    struct Program {
        qint64 pid = 0;
        std::uint32_t client = 0;
        // One text per unanswered keystroke, oldest first.
        std::deque<QString> texts;
        // When the first of them was written: a request stamped earlier cannot answer any.
        std::uint32_t since = 0;
        // When the program first asked for the contents of the oldest.
        std::optional<double> answeringSince;
    };

    void expire(double now);

    std::vector<Program> programs;
};
