#pragma once

#include "Platform/DisplayOptions.h"

class QDBusVariant;

// Display options from the desktop's settings portal: GNOME's "enable-animations" switched off
// means reduced motion. Without a session bus or a portal nothing is reduced.
class DesktopDisplayOptions final : public DisplayOptions {
    Q_OBJECT
public:
    explicit DesktopDisplayOptions(QObject* parent = nullptr);

    bool reduceMotion() const override { return animationsDisabled; }

private Q_SLOTS:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void apply(bool enableAnimations);

    bool animationsDisabled = false;
};
