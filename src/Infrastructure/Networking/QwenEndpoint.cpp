#include "Infrastructure/Networking/QwenEndpoint.h"

#include "Features/Localization/L10n.h"

#include <algorithm>

namespace
{

constexpr qsizetype longestWorkspace = 63;

bool isWorkspaceCharacter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-';
}

} // namespace

QString QwenEndpoint::EndpointError::message() const
{
    return L10n::key("Enter the Workspace ID shown in the Qwen console.");
}

QString QwenEndpoint::EndpointError::errorDescription() const
{
    return L10n::string(message());
}

QString QwenEndpoint::regionCode(Region region)
{
    switch (region) {
    case Region::cnBeijing:
        break;
    case Region::apSoutheast1:
        return QStringLiteral("ap-southeast-1");
    }
    return QStringLiteral("cn-beijing");
}

Result<QString, QwenEndpoint::EndpointError> QwenEndpoint::host(const QString& workspace, Region region)
{
    const QString trimmed = workspace.trimmed();
    const bool valid = !trimmed.isEmpty() && trimmed.size() <= longestWorkspace
        && std::all_of(trimmed.begin(), trimmed.end(), isWorkspaceCharacter) && !trimmed.startsWith(u'-')
        && !trimmed.endsWith(u'-');
    if (!valid)
        return EndpointError(EndpointError::Code::invalidWorkspace);
    return trimmed + u'.' + regionCode(region) + workspaceDomain;
}
