// Writes and reads one secret through the system keychain and prints the outcome; used by the
// keychain tests to try a bus without a Secret Service.
#include "Platform/Linux/SecretServiceKeychain.h"

#include <cstdio>

namespace {
const char* name(const std::optional<Keychain::Error>& error)
{
    if (!error)
        return "ok";
    switch (*error) {
    case Keychain::Error::unavailable: return "unavailable";
    case Keychain::Error::denied: return "denied";
    case Keychain::Error::failed: return "failed";
    }
    return "?";
}
} // namespace

int main()
{
    SecretServiceKeychain keychain;
    const auto written = keychain.write("org.tolvane.probe", "probe", "secret");
    const auto read = keychain.read("org.tolvane.probe", "probe");
    std::printf("write=%s read=%s\n", name(written), read.ok() ? (read.value() ? "found" : "none") : name(read.error()));
    return 0;
}
