#pragma once

#include <functional>

// Where the permissions that voice input depends on are read and asked for. On Linux nothing is
// granted per application: each answer reflects what the desktop provides (an input device, an
// installed speech model, a working key tap and accessibility bus, an X11 display), so no answer
// is ever "not determined" there and no request shows a prompt.
class PermissionSources
{
public:
    // What the system answers for a permission that it asks the user for.
    enum class Authorization { notDetermined, restricted, denied, authorized };
    // The desktop settings that may fix a permission.
    enum class Page { microphone, speechRecognition, accessibility, screenRecording };

    virtual ~PermissionSources() = default;

    virtual Authorization microphoneAuthorization() = 0;
    // Asks for access to the microphone; completion runs once, on any thread.
    virtual void requestMicrophoneAccess(std::function<void(bool granted)> completion) = 0;
    virtual Authorization speechRecognitionAuthorization() = 0;
    // Asks for speech recognition; completion runs once, on any thread.
    virtual void requestSpeechRecognitionAuthorization(std::function<void(Authorization)> completion) = 0;
    // Whether this process may watch every key and read and drive other applications' controls.
    // With prompt, the desktop is also asked to allow it where it has a way to; the answer is still
    // the one from before asking, since what the desktop does comes later.
    virtual bool isAccessibilityTrusted(bool prompt) = 0;
    // Whether windows of other applications can be captured; never asks anything.
    virtual bool canCaptureScreen() = 0;
    // Whether the desktop has a settings program with the page, so openSettings does something.
    virtual bool canOpenSettings(Page page) = 0;
    // Opens the desktop's settings for the page, where the desktop has such a page.
    virtual void openSettings(Page page) = 0;
    // Calls onChange, on the main thread, whenever the microphone's or accessibility's answer may
    // have changed. False when these sources cannot tell: the answers must then be read again from
    // time to time.
    virtual bool observeChanges(std::function<void()> onChange);

    // The sources of this process's desktop. Tests install their own.
    static PermissionSources& shared();
    static void installShared(PermissionSources* sources);
};
