#pragma once

#include <QString>

// A failed step of running a child process: the system's error number and the file it concerned
// (the program, its working folder, or empty for the pipes).
struct ProcessError {
    int code = 0;
    QString path;

    // The system's text for the error, after the path when there is one.
    QString localizedDescription() const;

    bool operator==(const ProcessError&) const = default;
};
