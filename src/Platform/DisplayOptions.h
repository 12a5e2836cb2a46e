#pragma once

#include <QObject>

// The desktop's accessibility display options that animated interface follows. Readers ask at the
// moment they would animate; views that keep a look derived from them listen to changed().
class DisplayOptions : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The user asked for less motion: interface changes happen at once, without animation.
    virtual bool reduceMotion() const = 0;
    // The user asked for solid surfaces instead of translucent, blurred ones.
    virtual bool reduceTransparency() const = 0;

    // The options of this desktop session.
    static DisplayOptions& shared();

Q_SIGNALS:
    void changed();
};
