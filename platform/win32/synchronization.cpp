#include "platform/win32/synchronization.h"
#include "platform/win32/descriptor_wait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

// A thread inside WaitForMultipleObjects, registered with each object it waits on. One that waits
// in poll instead is woken through its descriptor.
struct Waiter {
    std::condition_variable woken;
    int nWakeFd = -1;
};

struct WaitableObject {
    enum class Type { Event, Thread };
    Type type;
    bool bManualReset = false;
    bool bSignalled = false;
    DWORD dwExitCode = STILL_ACTIVE;
    std::vector<Waiter*> waiters;
};

// One table and one lock for every thread and event: waits on several objects then need no lock
// ordering. A signal wakes only the threads waiting on its object, which look again under the lock.
struct HandleTable {
    std::mutex mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<WaitableObject>> objects;
    uintptr_t nNextId = 1;
};

// Under the table's lock.
void Signal(WaitableObject& object)
{
    object.bSignalled = true;
    for (Waiter* pWaiter : object.waiters) {
        pWaiter->woken.notify_one();
        if (pWaiter->nWakeFd >= 0) {
            const uint64_t nOne = 1;
            (void)!::write(pWaiter->nWakeFd, &nOne, sizeof nOne);
        }
    }
}

// Never destroyed: detached threads may still signal their objects while the process exits.
HandleTable& Table()
{
    static HandleTable* const pTable = new HandleTable;
    return *pTable;
}

// Handle values are multiples of 4 from 4 up, never 0 or INVALID_HANDLE_VALUE, never reused.
HANDLE Insert(HandleTable& table, std::shared_ptr<WaitableObject> object)
{
    const uintptr_t nValue = table.nNextId++ * 4;
    table.objects.emplace(nValue, std::move(object));
    return reinterpret_cast<HANDLE>(nValue);
}

std::shared_ptr<WaitableObject> Find(HandleTable& table, HANDLE h)
{
    const auto it = table.objects.find(reinterpret_cast<uintptr_t>(h));
    return it == table.objects.end() ? nullptr : it->second;
}

BOOL SetEventState(HANDLE hEvent, bool bSignalled)
{
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    const auto object = Find(table, hEvent);
    if (!object || object->type != WaitableObject::Type::Event)
        return FALSE;
    if (bSignalled)
        Signal(*object);
    else
        object->bSignalled = false;
    return TRUE;
}

void Consume(WaitableObject& object)
{
    if (object.type == WaitableObject::Type::Event && !object.bManualReset)
        object.bSignalled = false;
}

using WaitedObjects = std::vector<std::shared_ptr<WaitableObject>>;

// Under the table's lock: the objects of the handles, which the waiter keeps alive so that a
// CloseHandle during the wait cannot free them; false when a handle names no object.
bool FindAll(HandleTable& table, DWORD nCount, const HANDLE* lpHandles, WaitedObjects& objects)
{
    objects.reserve(nCount);
    for (DWORD i = 0; i < nCount; ++i) {
        auto object = Find(table, lpHandles[i]);
        if (!object)
            return false;
        objects.push_back(std::move(object));
    }
    return true;
}

// Under the table's lock: the index of the first signalled object, which is consumed.
std::optional<DWORD> ConsumeFirstSignalled(const WaitedObjects& objects)
{
    for (DWORD i = 0; i < objects.size(); ++i) {
        if (objects[i]->bSignalled) {
            Consume(*objects[i]);
            return i;
        }
    }
    return std::nullopt;
}

std::atomic<DWORD> g_nNextThreadId{1};

} // namespace

BOOL CloseHandle(HANDLE hObject)
{
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    return table.objects.erase(reinterpret_cast<uintptr_t>(hObject)) != 0 ? TRUE : FALSE;
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName)
{
    if (lpName != nullptr)
        return nullptr;
    try {
        auto object = std::make_shared<WaitableObject>();
        object->type = WaitableObject::Type::Event;
        object->bManualReset = bManualReset != FALSE;
        object->bSignalled = bInitialState != FALSE;
        HandleTable& table = Table();
        std::lock_guard lock(table.mutex);
        return Insert(table, std::move(object));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

BOOL SetEvent(HANDLE hEvent) { return SetEventState(hEvent, true); }

BOOL ResetEvent(HANDLE hEvent) { return SetEventState(hEvent, false); }

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds)
{
    return WaitForMultipleObjects(1, &hHandle, FALSE, dwMilliseconds);
}

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds)
{
    if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || lpHandles == nullptr)
        return WAIT_FAILED;
    HandleTable& table = Table();
    std::unique_lock lock(table.mutex);
    WaitedObjects objects;
    if (!FindAll(table, nCount, lpHandles, objects))
        return WAIT_FAILED;
    // Registered with its objects for as long as it waits; every way out takes it back, under the lock.
    Waiter waiter;
    struct Registration {
        WaitedObjects& objects;
        Waiter& waiter;
        ~Registration()
        {
            for (const auto& object : objects)
                std::erase(object->waiters, &waiter);
        }
    } registration{objects, waiter};
    for (const auto& object : objects)
        object->waiters.push_back(&waiter);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwMilliseconds);
    bool bTimedOut = false;
    for (;;) {
        if (bWaitAll) {
            bool bAll = true;
            for (const auto& object : objects)
                bAll = bAll && object->bSignalled;
            if (bAll) {
                for (const auto& object : objects)
                    Consume(*object);
                return WAIT_OBJECT_0;
            }
        } else if (const std::optional<DWORD> nSignalled = ConsumeFirstSignalled(objects)) {
            return WAIT_OBJECT_0 + *nSignalled;
        }
        if (bTimedOut)
            return WAIT_TIMEOUT;
        if (dwMilliseconds == INFINITE)
            waiter.woken.wait(lock);
        else
            bTimedOut = waiter.woken.wait_until(lock, deadline) == std::cv_status::timeout;
    }
}

DWORD WaitForDescriptorAndObjects(int nFd, short nPollEvents, short& nRevents, DWORD nCount, const HANDLE* lpHandles,
                                  DWORD dwMilliseconds)
{
    nRevents = 0;
    if (nCount > MAXIMUM_WAIT_OBJECTS || (nCount > 0 && lpHandles == nullptr)) {
        errno = EINVAL;
        return WAIT_FAILED;
    }
    // The signals of the handles reach poll through a descriptor of this wait's own.
    const int nWakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (nWakeFd < 0)
        return WAIT_FAILED;
    HandleTable& table = Table();
    WaitedObjects objects;
    Waiter waiter;
    waiter.nWakeFd = nWakeFd;
    struct Registration {
        HandleTable& table;
        WaitedObjects& objects;
        Waiter& waiter;
        ~Registration()
        {
            {
                std::lock_guard lock(table.mutex);
                for (const auto& object : objects)
                    std::erase(object->waiters, &waiter);
            }
            ::close(waiter.nWakeFd);
        }
    } registration{table, objects, waiter};
    {
        std::lock_guard lock(table.mutex);
        if (!FindAll(table, nCount, lpHandles, objects)) {
            errno = EINVAL;
            return WAIT_FAILED;
        }
        for (const auto& object : objects)
            object->waiters.push_back(&waiter);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwMilliseconds);
    for (;;) {
        {
            std::lock_guard lock(table.mutex);
            if (const std::optional<DWORD> nSignalled = ConsumeFirstSignalled(objects))
                return WAIT_OBJECT_0 + *nSignalled;
        }
        int nWaitMs = -1;
        if (dwMilliseconds != INFINITE) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            nWaitMs = static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT_MAX));
        }
        pollfd fds[2] = {{nFd, nPollEvents, 0}, {nWakeFd, POLLIN, 0}};
        const int nReady = ::poll(fds, 2, nWaitMs);
        if (nReady < 0 && errno == EINTR)
            continue;
        if (nReady < 0)
            return WAIT_FAILED;
        if (fds[1].revents != 0) {
            uint64_t nSignals = 0;
            (void)!::read(nWakeFd, &nSignals, sizeof nSignals);
            continue;
        }
        if (fds[0].revents != 0) {
            nRevents = fds[0].revents;
            return WAIT_OBJECT_0 + nCount;
        }
        if (nReady == 0)
            return WAIT_TIMEOUT;
    }
}

uintptr_t _beginthreadex(void*, UINT, THREAD_START_ROUTINE pStartAddress, void* pArgList, UINT nInitFlag,
                         UINT* pThreadId)
{
    if (pStartAddress == nullptr || nInitFlag != 0)
        return 0;
    HandleTable& table = Table();
    HANDLE hThread = nullptr;
    try {
        auto object = std::make_shared<WaitableObject>();
        object->type = WaitableObject::Type::Thread;
        const DWORD dwThreadId = g_nNextThreadId.fetch_add(1);
        {
            std::lock_guard lock(table.mutex);
            hThread = Insert(table, object);
        }
        // Detached: the thread owns a reference to its object and signals it as it ends, so
        // closing the handle of a running thread neither joins nor drops it.
        std::thread([object, pStartAddress, pArgList] {
            DWORD dwExitCode;
            try {
                dwExitCode = pStartAddress(pArgList);
            } catch (...) {
                dwExitCode = 0xFFFFFFFFu;
            }
            HandleTable& owner = Table();
            std::lock_guard lock(owner.mutex);
            object->dwExitCode = dwExitCode;
            Signal(*object);
        }).detach();
        if (pThreadId != nullptr)
            *pThreadId = dwThreadId;
        return reinterpret_cast<uintptr_t>(hThread);
    } catch (const std::exception&) { // no memory or no thread
        if (hThread != nullptr)
            CloseHandle(hThread);
        return 0;
    }
}

BOOL GetExitCodeThread(HANDLE hThread, DWORD* pExitCode)
{
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    const auto object = Find(table, hThread);
    if (!object || object->type != WaitableObject::Type::Thread || pExitCode == nullptr)
        return FALSE;
    *pExitCode = object->dwExitCode;
    return TRUE;
}

void Sleep(DWORD dwMilliseconds)
{
    if (dwMilliseconds == INFINITE) {
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(24));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}
