#pragma once

#include "Platform/Result.h"

#include <QString>

#include <any>
#include <functional>
#include <optional>

// What the dictation session needs of refinement.
class TextRefining
{
public:
    // One service as the refiner describes it. The session holds it for one dictation and hands it
    // back to refine unchanged; only the refiner looks inside.
    class Configuration
    {
    public:
        Configuration() = default;
        template <typename T>
        Configuration(T service, bool valid)
            : service(std::move(service))
            , valid(valid)
        {
        }

        // The refiner's own record, or nothing when it holds another type.
        template <typename T> const T* as() const { return std::any_cast<T>(&service); }
        // Whether the service passes validation with an API key required when the service or its
        // provider asks for one.
        bool isValid() const { return valid; }

    private:
        std::any service;
        bool valid = false;
    };

    // Why a refinement gave no text: the error's description.
    struct Failure {
        QString message;
    };
    using Completion = std::function<void(const Result<QString, Failure>&)>;

    virtual ~TextRefining() = default;

    // The correction prompt, used when refine gets none.
    virtual QString systemPrompt() const = 0;
    // The polish prompt of the refined-dictation key.
    virtual QString polishSystemPrompt() const = 0;
    // The selected service; never fails (an unusable one is simply not valid).
    virtual Configuration loadConfiguration() const = 0;
    // Abandons any earlier refinement, then corrects or polishes text. Unless ignoreEnabledSwitch,
    // with refinement switched off the completion runs at once with the text unchanged. Otherwise
    // the completion runs later on the main thread, exactly once, unless cancel() came first.
    virtual void refine(const QString& text, const Configuration& configuration,
        const std::optional<QString>& systemPrompt, bool ignoreEnabledSwitch, Completion completion)
        = 0;
    // Stops waiting for the answer; a completion still on its way is dropped.
    virtual void cancel() = 0;
};
