#pragma once

// The end of a process whose main has already destroyed its own objects, the application object
// among them: flushes the standard streams and exits without running the shared libraries' static
// destructors. Qt Multimedia 6.4 tears down its PulseAudio engine in one of those destructors and
// disconnects the engine's context without holding its mainloop's lock, so the mainloop's own
// thread can scan the freed events at the same time; libpulse then aborts the finished process
// ("Assertion 'm->io_events_please_scan == 0' failed"). Every process that asked for an audio
// device (a preview's audio output, the cue player, the microphone) has that engine.
namespace ProcessExit
{

[[noreturn]] void finish(int status);

} // namespace ProcessExit
