#pragma once

#include <QString>

// A voice history as years of daily dictation leave it, written in the application's own file format:
// mostly synced records a quarter of an hour apart, one in fifty a tombstone, and the newest
// `outboxSize` records still waiting in the outbox. Benchmarks start from it rather than from empty.
struct LongHistory {
    static constexpr int defaultOutboxSize = 20;

    // Writes `size` records to `path` (its folder is made); false when the file could not be written.
    static bool write(const QString& path, int size, int outboxSize = defaultOutboxSize);
};
