#include "Platform/Linux/XkbInputSources.h"

#include <QStringList>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <bitset>

namespace {

bool hasXkb(Display* display)
{
    int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    return XkbQueryExtension(display, &opcode, &event, &error, &major, &minor);
}

// The layout and variant lists of the rules the keymap was built from (as setxkbmap leaves them
// on the root window): "rules\0model\0layouts\0variants\0options\0".
QStringList layoutNames(Display* display)
{
    const Atom property = XInternAtom(display, "_XKB_RULES_NAMES", True);
    if (property == None)
        return {};
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1024, False,
        XA_STRING, &type, &format, &count, &remaining, &data);
    QStringList fields;
    if (status == Success && data && format == 8)
        fields = QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count)).split(QChar(0));
    if (data)
        XFree(data);
    if (fields.size() < 4)
        return {};
    const QStringList layouts = fields.at(2).split(',');
    const QStringList variants = fields.at(3).split(',');
    QStringList names;
    for (qsizetype i = 0; i < layouts.size(); ++i) {
        const QString layout = layouts.at(i).trimmed();
        const QString variant = i < variants.size() ? variants.at(i).trimmed() : QString();
        names.append(variant.isEmpty() ? layout : layout + '(' + variant + ')');
    }
    return names;
}

// Which groups of the keymap type every Latin letter on their first level.
std::bitset<XkbNumKbdGroups> latinGroups(Display* display)
{
    std::bitset<XkbNumKbdGroups> latin;
    XkbDescPtr keyboard = XkbGetMap(display, XkbKeySymsMask | XkbKeyTypesMask, XkbUseCoreKbd);
    if (!keyboard)
        return latin;
    for (int group = 0; group < XkbNumKbdGroups; ++group) {
        std::bitset<26> letters;
        for (int code = keyboard->min_key_code; code <= keyboard->max_key_code; ++code) {
            const int groups = XkbKeyNumGroups(keyboard, code);
            if (groups == 0)
                continue;
            // Keys with fewer groups repeat their last one (the usual out-of-range rule).
            const int effective = group < groups ? group : groups - 1;
            if (XkbKeyGroupWidth(keyboard, code, effective) == 0)
                continue;
            const KeySym symbol = XkbKeySymEntry(keyboard, code, 0, effective);
            if (symbol >= XK_a && symbol <= XK_z)
                letters.set(symbol - XK_a);
        }
        latin[group] = letters.all();
    }
    XkbFreeKeyboard(keyboard, 0, True);
    return latin;
}

} // namespace

QList<InputSources::Source> XkbInputSources::enabled()
{
    Display* display = x11.display();
    if (!display || !hasXkb(display))
        return {};
    const QStringList names = layoutNames(display);
    const auto latin = latinGroups(display);
    QList<Source> sources;
    for (int group = 0; group < names.size() && group < XkbNumKbdGroups; ++group)
        sources.append(Source { names.at(group), latin[group], group });
    return sources;
}

std::optional<InputSources::Source> XkbInputSources::current()
{
    Display* display = x11.display();
    if (!display || !hasXkb(display))
        return std::nullopt;
    XkbStateRec state {};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success)
        return std::nullopt;
    const QList<Source> sources = enabled();
    if (state.group >= sources.size())
        return std::nullopt;
    return sources.at(state.group);
}

bool XkbInputSources::select(const Source& source)
{
    Display* display = x11.display();
    if (!display || !hasXkb(display) || source.index < 0 || source.index >= XkbNumKbdGroups)
        return false;
    if (!XkbLockGroup(display, XkbUseCoreKbd, static_cast<unsigned int>(source.index)))
        return false;
    XSync(display, False);
    return true;
}
