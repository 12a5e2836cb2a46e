#include "Infrastructure/Networking/ServiceURL.h"

#include <algorithm>

std::optional<QUrl> ServiceURL::parse(const QString& text, std::initializer_list<QLatin1String> schemes)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (std::none_of(schemes.begin(), schemes.end(), [&](QLatin1String allowed) { return scheme == allowed; }))
        return std::nullopt;
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    // QUrl drops an empty user info ("https://@host"), so the authority as written is checked as well.
    const qsizetype authorityStart = text.indexOf(QLatin1String("://")) + 3;
    qsizetype authorityEnd = authorityStart;
    while (authorityEnd < text.size() && !QStringLiteral("/?#").contains(text.at(authorityEnd)))
        ++authorityEnd;
    if (text.mid(authorityStart, authorityEnd - authorityStart).contains(QLatin1Char('@')))
        return std::nullopt;
    return url;
}
