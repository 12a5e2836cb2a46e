#pragma once

#include "Platform/SystemSpeechRecognizer.h"

#include <QString>

#include <optional>

// The system recogniser on PocketSphinx: one installed model per language, in a folder named
// after the language and region ("en-us") with its acoustic model, language model and
// pronunciation dictionary. Loaded decoders are kept for the next recognition of the same model.
class PocketSphinxRecognizer final : public SystemSpeechRecognizer {
public:
    struct Model {
        QString acousticModel;
        QString languageModel;
        QString dictionary;
        // A JSGF grammar used in place of the language model when set.
        QString grammar;
        // The decoder's passes after the one that decodes while the audio arrives. The
        // flat-lexicon pass decodes the whole utterance again once the audio has ended; the
        // best-path pass rescores the first pass's word lattice.
        struct Passes {
            bool flatLexicon = false;
            bool bestPath = true;
            friend bool operator==(const Passes&, const Passes&) = default;
        };
        Passes passes;
    };

    // The installed model for the locale's language and region.
    static std::optional<Model> installedModel(const QLocale& locale);

    explicit PocketSphinxRecognizer(Model model);

    bool isAvailable() const override;
    bool supportsOnDeviceRecognition() const override { return true; }
    bool recognizesOnDeviceOnly() const override { return true; }
    std::shared_ptr<Task> recognize(const Request& request, ResultHandler handler) override;

private:
    Model model;
};
