#pragma once

#include "Platform/PermissionSources.h"

#include <QList>
#include <QStringList>

#include <deque>

// Permissions as the test sets them. Requests are recorded and wait until the test answers them,
// so a test can see what was asked, in which order, and what happens while a prompt is showing.
class FakePermissionSources final : public PermissionSources
{
public:
    Authorization microphoneAuthorization() override { return microphone; }
    void requestMicrophoneAccess(std::function<void(bool)> completion) override;
    Authorization speechRecognitionAuthorization() override { return speech; }
    void requestSpeechRecognitionAuthorization(std::function<void(Authorization)> completion) override;
    bool isAccessibilityTrusted(bool prompt) override;
    bool canCaptureScreen() override { return screenCapture; }
    bool canOpenSettings(Page page) override { return !pagesWithoutSettings.contains(page); }
    void openSettings(Page page) override { openedPages.append(page); }
    bool observeChanges(std::function<void()> onChange) override
    {
        changeObserver = std::move(onChange);
        return reportsChanges;
    }
    // Tells the observer, as the desktop does when a permission changed.
    void changed()
    {
        if (changeObserver)
            changeObserver();
    }

    // Answers the oldest open prompt; the permission takes the answer as its new state.
    void answer(bool granted);
    int openPrompts() const { return int(pending.size()); }

    Authorization microphone = Authorization::authorized;
    Authorization speech = Authorization::authorized;
    bool accessibility = true;
    bool screenCapture = true;
    // Whether changes are reported (the desktop's signals) or must be polled for.
    bool reportsChanges = false;
    std::function<void()> changeObserver;

    // "speech" and "microphone", in the order the prompts were shown.
    QStringList prompts;
    int accessibilityPrompts = 0;
    QList<Page> openedPages;
    QList<Page> pagesWithoutSettings;

private:
    std::deque<std::function<void(bool)>> pending;
};
