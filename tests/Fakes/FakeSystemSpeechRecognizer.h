#pragma once

#include "Platform/SystemSpeechRecognizer.h"

#include <mutex>
#include <vector>

// A system recogniser whose answers the test gives: each task records what it was fed, and
// answer() calls the provider's handler as the recogniser's own thread would.
class FakeSystemSpeechRecognizer final : public SystemSpeechRecognizer,
                                         public std::enable_shared_from_this<FakeSystemSpeechRecognizer> {
public:
    class FakeTask final : public Task {
    public:
        Request request;
        ResultHandler handler;
        int appended = 0;
        bool ended = false;
        bool cancelled = false;

        void append(const AudioPCMBuffer&) override { ++appended; }
        void endAudio() override { ended = true; }
        void cancel() override { cancelled = true; }

        void partial(const QString& text) { handler(Result{text, false}, std::nullopt); }
        void final(const QString& text) { handler(Result{text, true}, std::nullopt); }
        void fail(int code, const QString& domain = SystemSpeechRecognizer::errorDomain)
        {
            handler(std::nullopt, Error{domain, code});
        }
    };

    bool available = true;
    bool onDevice = true;
    bool onDeviceOnly = false;
    std::vector<std::shared_ptr<FakeTask>> tasks;

    bool isAvailable() const override { return available; }
    bool supportsOnDeviceRecognition() const override { return onDevice; }
    bool recognizesOnDeviceOnly() const override { return onDeviceOnly; }
    std::shared_ptr<Task> recognize(const Request& request, ResultHandler handler) override
    {
        auto task = std::make_shared<FakeTask>();
        task->request = request;
        task->handler = std::move(handler);
        tasks.push_back(task);
        return task;
    }

    // A maker that hands out this recogniser for every locale.
    Maker maker()
    {
        return [self = shared_from_this()](const QLocale&) { return self; };
    }
};
