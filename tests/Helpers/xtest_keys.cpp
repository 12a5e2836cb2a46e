// Sends exact key presses through XTest, which xdotool does not always do (it may add the other side's
// modifier): each argument is "down:<keysym name>", "up:<keysym name>" or "sleep:<milliseconds>".
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "xtest_keys: cannot open the display\n");
        return 1;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const auto colon = argument.find(':');
        const std::string action = argument.substr(0, colon);
        const std::string value = colon == std::string::npos ? std::string() : argument.substr(colon + 1);
        if (action == "sleep") {
            usleep(useconds_t(std::stoi(value)) * 1000);
            continue;
        }
        const KeySym keysym = XStringToKeysym(value.c_str());
        const KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
        if (keycode == 0 || (action != "down" && action != "up")) {
            std::fprintf(stderr, "xtest_keys: cannot send %s\n", argv[i]);
            return 2;
        }
        XTestFakeKeyEvent(display, keycode, action == "down", CurrentTime);
        XSync(display, False);
        // A short pause keeps the order of presses as a person would make them.
        usleep(20000);
    }
    XCloseDisplay(display);
    return 0;
}
