#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

// Whole-file writes that leave either the old or the new contents, never a mix.
class AtomicFile {
public:
    // Writes bytes to a temporary file beside path with mode 0600, flushes it to disk and renames
    // it over path. Returns an empty string on success, otherwise the reason.
    // A file-size limit makes the write fail with its reason instead of ending the process.
    static QString write(const QString& path, const QByteArray& bytes);
    // The same for a file made of parts, written one after another without joining them first.
    static QString write(const QString& path, const QList<QByteArrayView>& parts);
    // Removes the temporary files that writes to path left behind when their process died mid-write
    // (a crash, a kill). Those of a process that still runs, and another user's files, are left alone.
    // Every store calls it for its files when it opens.
    static void removeLeftovers(const QString& path);
    // The same for every file in folder whose name matches one of the wildcard patterns: a store's
    // items, named by their ids.
    static void removeLeftovers(const QString& folder, const QStringList& namePatterns);
    // Renames an unreadable file to "<path>.unreadable-<UTC timestamp>" so it is kept and never
    // overwritten. Returns the new path, or an empty string when the rename failed.
    static QString moveAside(const QString& path);
};
