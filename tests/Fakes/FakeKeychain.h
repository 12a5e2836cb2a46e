#pragma once

#include "Platform/Keychain.h"

#include <QMap>
#include <QPair>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

// An in-memory keychain; failures can be switched on to test the callers' error paths. Callers on
// other threads (a sync client's queue) may use it while the test's thread does: the calls take turns.
class FakeKeychain final : public Keychain {
public:
    Result<std::optional<QString>, Error> read(const QString& service, const QString& account) override;
    std::optional<Error> write(const QString& service, const QString& account, const QString& secret) override;
    std::optional<Error> remove(const QString& service, const QString& account) override;
    Result<QStringList, Error> accounts(const QString& service) override;

    std::optional<Error> failReads;
    std::optional<Error> failWrites;
    std::optional<Error> failRemovals;
    QMap<QPair<QString, QString>, QString> items;
    // The account of every read, in order: each is a round trip to the real keychain.
    QStringList readAccounts;
    // The thread of every read, in order: a read on the main thread holds up the interface.
    std::vector<std::thread::id> readThreads;
    // How long each read takes, as a round trip to the desktop's secret service does.
    std::chrono::milliseconds readDelay {0};

private:
    std::mutex mutex;
};
