#pragma once

#include <QLatin1String>
#include <QString>
#include <QUrl>

#include <initializer_list>
#include <optional>

// The address of an outside service as the user wrote it. Only a scheme, a host, a port and a path
// are accepted: credentials would be sent to whoever answers, and a query or fragment could change
// what the request asks for.
class ServiceURL
{
public:
    ServiceURL() = delete;

    // None unless text is such an address under one of the lower-case schemes.
    static std::optional<QUrl> parse(const QString& text, std::initializer_list<QLatin1String> schemes);
};
