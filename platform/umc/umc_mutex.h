#pragma once
// The kit's recursive mutex and its scoped guard.

#include <mutex>

namespace UMC {

class Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

// Holds the mutex from construction to destruction, so an exception also releases it.
class AutomaticMutex {
public:
    explicit AutomaticMutex(Mutex& mutex) : m_mutex(mutex) { m_mutex.Lock(); }
    ~AutomaticMutex() { m_mutex.Unlock(); }
    AutomaticMutex(const AutomaticMutex&) = delete;
    AutomaticMutex& operator=(const AutomaticMutex&) = delete;

private:
    Mutex& m_mutex;
};

} // namespace UMC
