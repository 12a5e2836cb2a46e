#pragma once

#include <QString>
#include <QtGlobal>

// A file size for people, counted in units of 1,024 bytes: "Zero KB", "1 byte", "512 bytes",
// "5 KB", "1.5 MB", "2.25 GB". Kilobytes are whole, megabytes carry one decimal and larger units
// two, without trailing zeros; numbers follow the interface language's locale.
class BinaryByteCount {
public:
    BinaryByteCount() = delete;

    static QString string(qint64 bytes);
};
