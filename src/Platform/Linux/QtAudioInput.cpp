#include "Platform/Linux/QtAudioInput.h"

#include <QAudioSource>
#include <QCoreApplication>
#include <QEvent>
#include <QMediaDevices>

#include <future>

std::unique_ptr<AudioInput> AudioInput::makeDefault()
{
    return std::make_unique<QtAudioInput>();
}

namespace {

QAudioFormat qtFormat(const AudioFormat& format)
{
    QAudioFormat result;
    result.setSampleRate(int(format.sampleRate));
    result.setChannelCount(format.channelCount);
    result.setSampleFormat(format.sampleFormat == AudioFormat::SampleFormat::int16 ? QAudioFormat::Int16
                                                                                    : QAudioFormat::Float);
    return result;
}

// One call for the audio thread, which runs it and then deletes the event: nothing of the call is
// left for the waiting thread to let go of afterwards. (A closure sent with invokeMethod is destroyed
// by whichever thread drops it last, under a count inside Qt, and so at times by the waiting thread
// while the audio thread is still done with it.)
class CallEvent final : public QEvent
{
public:
    explicit CallEvent(const std::function<void()>& work)
        : QEvent(eventType())
        , work(work)
    {
    }

    static QEvent::Type eventType()
    {
        static const auto type = QEvent::Type(QEvent::registerEventType());
        return type;
    }

    const std::function<void()>& work;
    std::promise<void> done;
};

class CallReceiver final : public QObject
{
public:
    bool event(QEvent* event) override
    {
        if (event->type() != CallEvent::eventType())
            return QObject::event(event);
        auto* call = static_cast<CallEvent*>(event);
        call->work();
        call->done.set_value();
        return true;
    }
};

} // namespace

QtAudioInput::QtAudioInput()
{
    thread.setObjectName(QStringLiteral("Tolvane audio input"));
    context = new CallReceiver;
    context->moveToThread(&thread);
    sink.moveToThread(&thread);
    thread.start(QThread::TimeCriticalPriority);
}

QtAudioInput::~QtAudioInput()
{
    onAudioThread([this] {
        running = false;
        delete source;
        source = nullptr;
        delete devices;
        devices = nullptr;
        sink.close();
    });
    thread.quit();
    thread.wait();
    delete context;
}

void QtAudioInput::onAudioThread(const std::function<void()>& work)
{
    if (QThread::currentThread() == &thread) {
        work();
        return;
    }
    // The caller waits, so the work may refer to its stack.
    auto* call = new CallEvent(work);
    std::future<void> done = call->done.get_future();
    QCoreApplication::postEvent(context, call);
    done.wait();
}

AudioFormat QtAudioInput::inputFormat()
{
    AudioFormat result;
    onAudioThread([&] {
        device = QMediaDevices::defaultAudioInput();
        if (device.isNull())
            return;
        const QAudioFormat preferred = device.preferredFormat();
        AudioFormat candidate{double(preferred.sampleRate()), preferred.channelCount(),
                              AudioFormat::SampleFormat::float32};
        // Float samples let the level meter work; every Pulse device converts to them.
        if (!device.isFormatSupported(qtFormat(candidate)))
            candidate.sampleFormat = AudioFormat::SampleFormat::int16;
        if (device.isFormatSupported(qtFormat(candidate)))
            result = candidate;
    });
    return result;
}

void QtAudioInput::installTap(int bufferSize, AudioFormat tapFormat, Tap newTap)
{
    std::lock_guard guard(tapMutex);
    bufferFrames = std::max(bufferSize, 1);
    format = tapFormat;
    tap = std::move(newTap);
}

void QtAudioInput::removeTap()
{
    std::lock_guard guard(tapMutex);
    tap = nullptr;
}

void QtAudioInput::setConfigurationChangeHandler(std::function<void()> newHandler)
{
    std::lock_guard guard(handlerMutex);
    handler = std::move(newHandler);
}

void QtAudioInput::prepare()
{
    onAudioThread([this] {
        if (source || device.isNull())
            return;
        AudioFormat tapFormat;
        {
            std::lock_guard guard(tapMutex);
            tapFormat = format;
        }
        source = new QAudioSource(device, qtFormat(tapFormat), context);
        QObject::connect(source, &QAudioSource::stateChanged, context, [this](QAudio::State state) {
            // The source stops on its own with an error when the device goes away.
            if (running && state == QAudio::StoppedState && source->error() != QAudio::NoError)
                configurationChanged();
        });
        devices = new QMediaDevices(context);
        QObject::connect(devices, &QMediaDevices::audioInputsChanged, context, [this] {
            if (!running)
                return;
            const QAudioDevice current = QMediaDevices::defaultAudioInput();
            if (current.isNull() || current.id() != device.id())
                configurationChanged();
        });
    });
}

bool QtAudioInput::start()
{
    bool started = false;
    onAudioThread([&] {
        if (!source)
            return;
        partial.clear();
        sink.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        running = true;
        source->start(&sink);
        started = source->error() == QAudio::NoError && source->state() != QAudio::StoppedState;
        if (!started) {
            running = false;
            sink.close();
        }
    });
    return started;
}

void QtAudioInput::stop()
{
    onAudioThread([this] {
        running = false;
        if (source)
            source->stop();
        sink.close();
        partial.clear();
    });
}

qint64 QtAudioInput::Sink::writeData(const char* data, qint64 length)
{
    owner.deliver(QByteArray::fromRawData(data, qsizetype(length)));
    return length;
}

void QtAudioInput::deliver(const QByteArray& bytes)
{
    std::lock_guard guard(tapMutex);
    if (!tap || !format.isUsable())
        return;
    partial.append(bytes);
    const qsizetype chunk = qsizetype(bufferFrames) * format.bytesPerFrame();
    qsizetype offset = 0;
    while (partial.size() - offset >= chunk) {
        // fromBytes copies the chunk, so a view of it is enough.
        const QByteArray view = QByteArray::fromRawData(partial.constData() + offset, chunk);
        if (auto buffer = AudioPCMBuffer::fromBytes(format, view))
            tap(*buffer);
        offset += chunk;
    }
    partial.remove(0, offset);
}

void QtAudioInput::configurationChanged()
{
    std::function<void()> current;
    {
        std::lock_guard guard(handlerMutex);
        current = handler;
    }
    if (current)
        current();
}
