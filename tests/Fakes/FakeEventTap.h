#pragma once

#include "Platform/EventTap.h"

// An event tap driven by the test: it delivers what the test sends and records what it was told.
class FakeEventTap final : public EventTap {
public:
    bool start(Handler handler) override;
    void stop() override;
    bool isRunning() const override { return running; }
    void reenable() override { ++reenableCount; }
    void setSwallowedKeys(std::vector<SwallowedKey> keys) override { swallowedKeys = std::move(keys); }

    // Delivers an event to the handler, as the system would.
    Disposition send(const KeyEvent& event);

    // What start answers.
    bool startSucceeds = true;
    int reenableCount = 0;
    std::vector<SwallowedKey> swallowedKeys;

private:
    Handler handler;
    bool running = false;
};
