#pragma once

#include "Features/Speech/SpeechConfiguration.h"
#include "Features/Speech/SpeechProvider.h"
#include "Platform/AnyError.h"
#include "Platform/Result.h"
#include "Platform/Scheduler.h"
#include "Platform/SerialQueue.h"
#include "Platform/WorkItem.h"

#include <QLocale>
#include <QString>

#include <functional>
#include <memory>

// Checks a speech service without the microphone: plays the recording shipped with the
// application through the recogniser the configuration names and answers with the recognised
// text or an error. One object runs one test.
class SpeechRecognitionTest : public std::enable_shared_from_this<SpeechRecognitionTest> {
public:
    using Completion = std::function<void(const Result<QString, AnyError>& result)>;
    using ProviderMaker = std::function<std::shared_ptr<SpeechProvider>(
        const SpeechConfiguration& configuration, const QLocale& locale, std::shared_ptr<SerialQueue> queue)>;

    // How long the final text may take after the whole sample was fed.
    static constexpr double timeoutSeconds = 30;

    // The recording shipped with the application.
    static QString samplePath();

    static std::shared_ptr<SpeechRecognitionTest> make(ProviderMaker makeProvider = {},
                                                       Scheduler& scheduler = MainScheduler::shared(),
                                                       QString sample = samplePath());

    // All test work happens here, and the recogniser answers here.
    const std::shared_ptr<SerialQueue> queue;

    // Returns at once. The completion is called once, on the main queue, unless the test is
    // cancelled: with the text as the recogniser produced it, or with the error.
    void start(const SpeechConfiguration& configuration, const QLocale& locale, Completion completion);
    // Ends the running test without calling its completion.
    void cancel();

private:
    SpeechRecognitionTest(ProviderMaker makeProvider, Scheduler& scheduler, QString sample);
    void run(const SpeechConfiguration& configuration, const QLocale& locale, Completion completion);
    void end(const Result<QString, AnyError>& result, const Completion& completion);
    void stop();

    const ProviderMaker makeProvider;
    Scheduler& scheduler;
    const QString sample;

    // On queue only.
    std::shared_ptr<SpeechProvider> provider;
    WorkItem timeout;
    bool active = false;
};
