#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// The temporary files that atomic saves leave beside their target when the writing process dies
// mid-save ("<target>.tmp-<pid>"), for the stores' clean-up at open. Each target gets one file of a
// writer that has ended, which must go, and one of a writer that still runs, which may be renamed
// into place any moment and must stay. Run as root, each target also gets a file of the ended
// writer that belongs to another user, which must stay too.
class InterruptedSaves {
public:
    InterruptedSaves();
    ~InterruptedSaves();
    InterruptedSaves(const InterruptedSaves&) = delete;
    InterruptedSaves& operator=(const InterruptedSaves&) = delete;

    // Leaves the files beside target, creating its folder when needed.
    void leaveBeside(const QString& target);
    // What the clean-up got wrong: "left <path>" and "removed <path>"; empty when all is well.
    QStringList mistakes() const;

private:
    QProcess running;
    QString endedPid;
    QStringList mustGo;
    QStringList mustStay;
};
