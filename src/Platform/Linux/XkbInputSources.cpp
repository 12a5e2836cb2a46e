#include "Platform/Linux/XkbInputSources.h"

std::optional<InputSources::Source> XkbInputSources::current() { return std::nullopt; }
QList<InputSources::Source> XkbInputSources::enabled() { return {}; }
bool XkbInputSources::select(const Source&) { return false; }
