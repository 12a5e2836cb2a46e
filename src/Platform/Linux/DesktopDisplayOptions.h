#pragma once

#include "Platform/DisplayOptions.h"

class QDBusVariant;

// Display options from the desktop's settings portal: GNOME's "enable-animations" switched off
// means reduced motion. Without a session bus or a portal nothing is reduced. The desktops have no
// setting that asks for less transparency, so transparency is never reduced.
class DesktopDisplayOptions final : public DisplayOptions {
    Q_OBJECT
public:
    explicit DesktopDisplayOptions(QObject* parent = nullptr);

    bool reduceMotion() const override { return animationsDisabled; }
    bool reduceTransparency() const override { return false; }

private Q_SLOTS:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void apply(bool enableAnimations);

    bool animationsDisabled = false;
};
