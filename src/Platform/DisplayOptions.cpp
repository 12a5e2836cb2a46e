#include "Platform/DisplayOptions.h"

#include "Platform/Linux/DesktopDisplayOptions.h"

DisplayOptions& DisplayOptions::shared()
{
    // Never destroyed: views read it until the very end, and a QObject must not outlive the
    // application object's teardown in a static destructor.
    static DesktopDisplayOptions* options = new DesktopDisplayOptions;
    return *options;
}
