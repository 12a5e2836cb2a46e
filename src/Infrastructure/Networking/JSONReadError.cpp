#include "Infrastructure/Networking/JSONReadError.h"

#include "Features/Localization/L10n.h"

QString JSONReadError::message() const
{
    return L10n::key("The data couldn't be read because it isn't in the correct format.");
}

QString JSONReadError::errorDescription() const
{
    return L10n::string(message());
}
