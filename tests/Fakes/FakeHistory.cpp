#include "Fakes/FakeHistory.h"

void FakeHistory::record(const QString& text, const std::optional<QString>& language, double duration,
    const std::optional<QString>& sourceAppBundleID, const std::optional<QString>& sourceAppName)
{
    entries.push_back({ text, language, duration, sourceAppBundleID, sourceAppName });
    if (journal)
        journal->append(QStringLiteral("history(%1)").arg(text));
}
