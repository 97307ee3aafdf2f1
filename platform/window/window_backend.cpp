/*
 * Holds the one process-wide back-end in a function-local slot behind a mutex. GetWindowBackend
 * creates the offscreen back-end lazily when the slot is empty, so after SetWindowBackend(nullptr)
 * the next get makes a fresh one.
 */
#include "platform/window/window_backend.h"

#include <mutex>

#include "platform/window/offscreen_backend.h"

namespace {

struct BackendSlot {
    std::mutex mutex;
    std::shared_ptr<CWindowBackend> pBackend;
};

BackendSlot& Slot()
{
    static BackendSlot s_slot;
    return s_slot;
}

} // namespace

std::shared_ptr<CWindowBackend> GetWindowBackend()
{
    BackendSlot& slot = Slot();
    std::lock_guard lock(slot.mutex);
    if (!slot.pBackend)
        slot.pBackend = std::make_shared<COffscreenWindowBackend>();
    return slot.pBackend;
}

void SetWindowBackend(std::shared_ptr<CWindowBackend> pBackend)
{
    BackendSlot& slot = Slot();
    std::lock_guard lock(slot.mutex);
    slot.pBackend = std::move(pBackend);
}
