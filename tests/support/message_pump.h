#pragma once
// Takes and dispatches what the calling thread's message queue holds now (a bounded number of
// messages); returns the messages taken.

#include <vector>

#include "platform/window/message_queue.h"

inline std::vector<UINT> PumpMessages()
{
    std::vector<UINT> taken;
    MSG msg{};
    for (int i = 0; i < 100 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        taken.push_back(msg.message);
        DispatchMessageW(&msg);
    }
    return taken;
}
