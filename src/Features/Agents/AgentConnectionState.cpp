#include "Features/Agents/AgentConnectionState.h"

#include "Features/Localization/L10n.h"

QString AgentConnectionState::title() const
{
    switch (value) {
    case disconnected:
        return L10n::string("Disconnected");
    case connecting:
        return L10n::string("Connecting…");
    case ready:
        return L10n::string("Connected");
    case failed:
        return L10n::string("Connection lost");
    }
    return {};
}
