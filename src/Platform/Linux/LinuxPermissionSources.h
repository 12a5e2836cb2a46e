#pragma once

#include "Platform/PermissionSources.h"

#include <QMediaDevices>

#include <memory>
#include <optional>

// The permissions as a Linux desktop gives them: the microphone is there when an input device is,
// speech recognition when an on-device model is installed for the recognition language, accessibility
// when the keyboard can be observed through XInput2 and the accessibility bus answers with toolkit
// accessibility on (asked of the bus launcher, which is never started for it), and screen capture
// when the display is an X11 one. Requests never prompt: they answer with what is there.
class LinuxPermissionSources final : public PermissionSources
{
public:
    Authorization microphoneAuthorization() override;
    void requestMicrophoneAccess(std::function<void(bool granted)> completion) override;
    Authorization speechRecognitionAuthorization() override;
    void requestSpeechRecognitionAuthorization(std::function<void(Authorization)> completion) override;
    // The prompt turns toolkit accessibility on, which is what the user allows on this desktop.
    bool isAccessibilityTrusted(bool prompt) override;
    bool canCaptureScreen() override;
    // The matching page of the settings program of the session's desktop, when one is installed.
    bool canOpenSettings(Page page) override;
    void openSettings(Page page) override;
    // From the audio server's device list and the accessibility bus launcher's change signals.
    bool observeChanges(std::function<void()> onChange) override;

private:
    bool canObserveKeyboard();

    // Whether the X server has XInput 2.1; it does not change while the display runs.
    std::optional<bool> keyboardObservable;
    std::unique_ptr<QMediaDevices> devices;
};
