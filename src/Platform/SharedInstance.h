#pragma once

#include <atomic>

// The process-wide instance of a platform interface: the one installed (by the application or a
// test) when there is one, otherwise the system implementation, made on first use.
template <class Interface, class System> class SharedInstance final
{
public:
    Interface& get()
    {
        if (Interface* instance = installed.load())
            return *instance;
        // Never destroyed: the process ends without the static teardown (see ProcessExit), and one
        // that is or holds a QObject must not go after the application object and Qt's threads.
        static System* const system = new System;
        return *system;
    }

    void install(Interface* instance) { installed.store(instance); }

private:
    std::atomic<Interface*> installed { nullptr };
};
