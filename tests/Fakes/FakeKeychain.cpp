#include "Fakes/FakeKeychain.h"

Result<std::optional<QString>, Keychain::Error> FakeKeychain::read(const QString& service, const QString& account)
{
    std::this_thread::sleep_for(readDelay);
    const std::lock_guard lock(mutex);
    readAccounts.append(account);
    readThreads.push_back(std::this_thread::get_id());
    if (failReads)
        return *failReads;
    auto it = items.constFind({service, account});
    if (it == items.constEnd())
        return std::optional<QString>();
    return std::optional<QString>(*it);
}

std::optional<Keychain::Error> FakeKeychain::write(const QString& service, const QString& account, const QString& secret)
{
    const std::lock_guard lock(mutex);
    if (failWrites)
        return failWrites;
    items.insert({service, account}, secret);
    return std::nullopt;
}

std::optional<Keychain::Error> FakeKeychain::remove(const QString& service, const QString& account)
{
    const std::lock_guard lock(mutex);
    if (failRemovals)
        return failRemovals;
    items.remove({service, account});
    return std::nullopt;
}

Result<QStringList, Keychain::Error> FakeKeychain::accounts(const QString& service)
{
    const std::lock_guard lock(mutex);
    if (failReads)
        return *failReads;
    QStringList result;
    for (auto it = items.constBegin(); it != items.constEnd(); ++it)
        if (it.key().first == service)
            result.append(it.key().second);
    return result;
}
