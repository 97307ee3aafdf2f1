#pragma once
// Small library objects for driving the RTSP client's pieces without a network.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/rtsp/framed_source.h"
#include "platform/rtsp/task_scheduler.h"
#include "platform/rtsp/usage_environment.h"

// A source whose frames the test hands over one at a time.
class ScriptedFrameSource : public FramedSource {
public:
    explicit ScriptedFrameSource(UsageEnvironment& env) : FramedSource(env) {}

    // Delivers a frame of nSize bytes (byte i is i * 7 + 3, modulo 256) to the pending request;
    // what does not fit the request's buffer is cut and counted as truncated.
    void Deliver(uint32_t nSize)
    {
        const uint32_t nCopied = nSize < m_nMaxSize ? nSize : m_nMaxSize;
        for (uint32_t i = 0; i < nCopied; ++i) {
            m_pTo[i] = PatternByte(i);
        }
        m_nFrameSize = nCopied;
        m_nNumTruncatedBytes = nSize - nCopied;
        afterGetting();
    }
    void End() { handleClosure(); }

    static uint8_t PatternByte(uint32_t i) { return static_cast<uint8_t>(i * 7u + 3u); }

    int32_t m_nRequests = 0;

protected:
    void doGetNextFrame() override { ++m_nRequests; }
};

// An environment of class Base that keeps every text written to it, numbers in %g / %d / %u form.
template <typename Base>
class RecordingEnvironmentOf : public Base {
public:
    UsageEnvironment& operator<<(const void* p) override { return Append("%p", p); }
    UsageEnvironment& operator<<(double d) override { return Append("%g", d); }
    UsageEnvironment& operator<<(uint32_t n) override { return Append("%u", n); }
    UsageEnvironment& operator<<(int32_t n) override { return Append("%d", n); }
    UsageEnvironment& operator<<(const char* psz) override
    {
        m_strText += psz;
        return *this;
    }

    std::string m_strText;

protected:
    explicit RecordingEnvironmentOf(TaskScheduler& scheduler) : Base(scheduler) {}

private:
    template <typename T>
    UsageEnvironment& Append(const char* pFormat, T value)
    {
        char szText[64];
        std::snprintf(szText, sizeof(szText), pFormat, value);
        m_strText += szText;
        return *this;
    }
};

class RecordingEnvironment : public RecordingEnvironmentOf<BasicUsageEnvironment> {
public:
    static RecordingEnvironment* Create(TaskScheduler& scheduler) { return new RecordingEnvironment(scheduler); }

private:
    explicit RecordingEnvironment(TaskScheduler& scheduler) : RecordingEnvironmentOf(scheduler) {}
};

// Reclaims an environment at the end of a scope.
struct EnvironmentReclaimer {
    void operator()(UsageEnvironment* pEnv) const { pEnv->reclaim(); }
};
struct MediumCloser {
    void operator()(Medium* pMedium) const { Medium::close(pMedium); }
};
