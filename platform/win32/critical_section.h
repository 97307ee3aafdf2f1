#pragma once
// Critical sections are recursive mutexes, as on Windows.

#include <mutex>

struct CRITICAL_SECTION {
    std::recursive_mutex mutex;
};

void InitializeCriticalSection(CRITICAL_SECTION* cs);
void DeleteCriticalSection(CRITICAL_SECTION* cs);
void EnterCriticalSection(CRITICAL_SECTION* cs);
void LeaveCriticalSection(CRITICAL_SECTION* cs);
bool TryEnterCriticalSection(CRITICAL_SECTION* cs);

// Scoped lock over one critical section: entered on construction, left on destruction, so that an
// exception leaving the scope also releases it.
class CCriticalSectionGuard {
public:
    explicit CCriticalSectionGuard(CRITICAL_SECTION& cs) : m_cs(cs) { EnterCriticalSection(&m_cs); }
    ~CCriticalSectionGuard() { LeaveCriticalSection(&m_cs); }
    CCriticalSectionGuard(const CCriticalSectionGuard&) = delete;
    CCriticalSectionGuard& operator=(const CCriticalSectionGuard&) = delete;

private:
    CRITICAL_SECTION& m_cs;
};

// Scoped attempt on one critical section: entered on construction when it is free, left on
// destruction when it was entered. For callers that must not wait (timer callbacks).
class CCriticalSectionTryGuard {
public:
    explicit CCriticalSectionTryGuard(CRITICAL_SECTION& cs) : m_cs(cs), m_bOwned(TryEnterCriticalSection(&cs)) {}
    ~CCriticalSectionTryGuard()
    {
        if (m_bOwned)
            LeaveCriticalSection(&m_cs);
    }
    CCriticalSectionTryGuard(const CCriticalSectionTryGuard&) = delete;
    CCriticalSectionTryGuard& operator=(const CCriticalSectionTryGuard&) = delete;

    bool Owns() const { return m_bOwned; }

private:
    CRITICAL_SECTION& m_cs;
    const bool m_bOwned;
};
