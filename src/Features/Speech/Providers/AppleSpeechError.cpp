#include "Features/Speech/Providers/AppleSpeechError.h"

#include "Features/Localization/L10n.h"

QString AppleSpeechError::localizedDescription() const
{
    switch (kind) {
    case Kind::recognitionFailed:
        return L10n::format("System Speech could not transcribe this segment. Retry or choose another saved speech service. (%@, %@)", domain, QString::number(code));
    case Kind::unavailable:
        return L10n::string("System Speech is unavailable for the current recognition language. Check Speech Settings or choose another saved speech service.");
    case Kind::onDeviceUnavailable:
        return L10n::string("On-device recognition is unavailable for this language or computer. Check the System Speech language in Speech Settings and install the speech model for that language, then retry. Audio was not sent to a cloud service.");
    }
    return {};
}
