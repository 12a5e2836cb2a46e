#pragma once

#include "Platform/AudioInput.h"

#include <QAudioDevice>
#include <QByteArray>
#include <QIODevice>
#include <QThread>

#include <mutex>

class QAudioSource;
class QMediaDevices;

// The default microphone through Qt Multimedia (PulseAudio or PipeWire). The source lives on a
// thread of its own, with its own event loop, which plays the audio system's thread: the tap is
// called there.
class QtAudioInput final : public AudioInput {
public:
    QtAudioInput();
    ~QtAudioInput() override;

    AudioFormat inputFormat() override;
    void installTap(int bufferSize, AudioFormat format, Tap tap) override;
    void removeTap() override;
    void setConfigurationChangeHandler(std::function<void()> handler) override;
    void prepare() override;
    bool start() override;
    void stop() override;

private:
    // Receives what the source records and cuts it into buffers of the tap's size.
    class Sink final : public QIODevice {
    public:
        explicit Sink(QtAudioInput& owner) : owner(owner) {}

    protected:
        qint64 readData(char*, qint64) override { return -1; }
        qint64 writeData(const char* data, qint64 length) override;

    private:
        QtAudioInput& owner;
    };

    void onAudioThread(const std::function<void()>& work);
    void deliver(const QByteArray& bytes);
    void configurationChanged();

    QThread thread;
    QObject* context = nullptr;
    QAudioDevice device;
    QAudioSource* source = nullptr;
    QMediaDevices* devices = nullptr;
    Sink sink{*this};
    QByteArray partial;
    bool running = false;

    std::mutex tapMutex;
    Tap tap;
    int bufferFrames = 1024;
    AudioFormat format;

    std::mutex handlerMutex;
    std::function<void()> handler;
};
