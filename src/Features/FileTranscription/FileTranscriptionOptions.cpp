#include "Features/FileTranscription/FileTranscriptionOptions.h"

#include "Features/Speech/SpeechConfigurationStore.h"
#include "Platform/UserDefaults.h"

FileTranscriptionOptions FileTranscriptionOptions::load(UserDefaults& defaults)
{
    defaults.remove(languageKey);
    FileTranscriptionOptions options;
    options.profileID = defaults.string(profileKey);
    options.accurateGroq = defaults.boolValue(accurateGroqKey);
    return options;
}

void FileTranscriptionOptions::save(UserDefaults& defaults) const
{
    if (profileID)
        defaults.setString(profileKey, *profileID);
    else
        defaults.remove(profileKey);
    defaults.setBool(accurateGroqKey, accurateGroq);
}

std::optional<SpeechConfiguration> FileTranscriptionOptions::configuration(const SpeechConfigurationStore& store) const
{
    std::optional<SpeechConfiguration> found;
    if (profileID) {
        for (const SpeechConfiguration& candidate : store.configurations()) {
            if (candidate.id == *profileID) {
                found = candidate;
                break;
            }
        }
    } else {
        found = store.selected();
    }
    if (!found)
        return std::nullopt;
    if (found->provider == SpeechConfiguration::Provider::groq && accurateGroq)
        found->model = accurateGroqModel;
    found->languageHints = std::nullopt;
    return found;
}
