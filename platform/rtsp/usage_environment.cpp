/*
 * BasicUsageEnvironment builds the result message in one std::string. The two- and three-part
 * setters chain through the single-part setter and appendToResultMsg, and null pieces add nothing.
 * The output operators and reportBackgroundError write directly to stderr. reclaim deletes the
 * environment only when its attach count is zero.
 */
#include "platform/rtsp/usage_environment.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

void UsageEnvironment::reclaim()
{
    if (m_nAttachedObjects == 0) {
        // After this the caller must not use the environment.
        delete this;
    }
}

BasicUsageEnvironment* BasicUsageEnvironment::createNew(TaskScheduler& scheduler)
{
    return new BasicUsageEnvironment(scheduler);
}

void BasicUsageEnvironment::setResultMsg(const char* pMsg) { m_strResultMsg = pMsg != nullptr ? pMsg : ""; }

void BasicUsageEnvironment::setResultMsg(const char* pMsg1, const char* pMsg2)
{
    setResultMsg(pMsg1);
    appendToResultMsg(pMsg2);
}

void BasicUsageEnvironment::setResultMsg(const char* pMsg1, const char* pMsg2, const char* pMsg3)
{
    setResultMsg(pMsg1, pMsg2);
    appendToResultMsg(pMsg3);
}

void BasicUsageEnvironment::setResultErrMsg(const char* pMsg, int32_t nErrno)
{
    // errno is read here, so this must be called before any other call can change it.
    const int32_t nError = nErrno != 0 ? nErrno : errno;
    char text[256] = {};
    // The returned pointer is used because this form of strerror_r may return a static string
    // without filling text.
    const char* pText = strerror_r(nError, text, sizeof(text));
    setResultMsg(pMsg, pText);
}

void BasicUsageEnvironment::appendToResultMsg(const char* pMsg)
{
    if (pMsg != nullptr) {
        m_strResultMsg += pMsg;
    }
}

void BasicUsageEnvironment::reportBackgroundError() { std::fputs(m_strResultMsg.c_str(), stderr); }

int32_t BasicUsageEnvironment::getErrno() const { return errno; }

UsageEnvironment& BasicUsageEnvironment::operator<<(const void* p)
{
    std::fprintf(stderr, "%p", p);
    return *this;
}

UsageEnvironment& BasicUsageEnvironment::operator<<(double d)
{
    std::fprintf(stderr, "%f", d);
    return *this;
}

UsageEnvironment& BasicUsageEnvironment::operator<<(uint32_t n)
{
    std::fprintf(stderr, "%u", n);
    return *this;
}

UsageEnvironment& BasicUsageEnvironment::operator<<(int32_t n)
{
    std::fprintf(stderr, "%d", n);
    return *this;
}

UsageEnvironment& BasicUsageEnvironment::operator<<(const char* psz)
{
    std::fputs(psz != nullptr ? psz : "(null)", stderr);
    return *this;
}
