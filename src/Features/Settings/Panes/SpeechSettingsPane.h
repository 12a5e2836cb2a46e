#pragma once

#include <QWidget>

// The Speech page. This one has no recognition test yet, so there is never one to stop.
class SpeechSettingsPane final : public QWidget
{
    Q_OBJECT
public:
    explicit SpeechSettingsPane(QWidget* parent = nullptr)
        : QWidget(parent)
    {
    }

    // Stops a running recognition test and resets its controls.
    void cancelTest() { }
};
