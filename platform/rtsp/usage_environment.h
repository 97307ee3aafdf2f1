#pragma once
// The library environment: the scheduler every library object runs on, the text of the library's
// last error, and the output operators through which progress text is written.

#include <cstdint>
#include <string>

#include "platform/rtsp/rtsp_types.h"

class TaskScheduler;

class UsageEnvironment {
public:
    UsageEnvironment(const UsageEnvironment&) = delete;
    UsageEnvironment& operator=(const UsageEnvironment&) = delete;

    TaskScheduler& taskScheduler() const { return m_scheduler; }

    // Deletes the environment once no library object is attached to it any more; with objects
    // still attached it stays (their owner must close them first).
    void reclaim();

    virtual const char* getResultMsg() const = 0;
    virtual void setResultMsg(const char* pMsg) = 0;
    virtual void setResultMsg(const char* pMsg1, const char* pMsg2) = 0;
    virtual void setResultMsg(const char* pMsg1, const char* pMsg2, const char* pMsg3) = 0;
    // The message followed by the text of nErrno (errno when 0).
    virtual void setResultErrMsg(const char* pMsg, int32_t nErrno = 0) = 0;
    virtual void appendToResultMsg(const char* pMsg) = 0;
    virtual void reportBackgroundError() = 0;
    virtual int32_t getErrno() const = 0;

    virtual UsageEnvironment& operator<<(const void* p) = 0;
    virtual UsageEnvironment& operator<<(double d) = 0;
    virtual UsageEnvironment& operator<<(uint32_t n) = 0;
    virtual UsageEnvironment& operator<<(int32_t n) = 0;
    virtual UsageEnvironment& operator<<(const char* psz) = 0;

    // Bookkeeping of the library objects created on this environment (see reclaim).
    void AttachObject() { ++m_nAttachedObjects; }
    void DetachObject() { --m_nAttachedObjects; }

protected:
    explicit UsageEnvironment(TaskScheduler& scheduler) : m_scheduler(scheduler) {}
    virtual ~UsageEnvironment() = default;

private:
    TaskScheduler& m_scheduler;
    uint32_t m_nAttachedObjects = 0;
};

// Keeps the result message; writes output text and background errors to the standard error stream.
class BasicUsageEnvironment : public UsageEnvironment {
public:
    static BasicUsageEnvironment* createNew(TaskScheduler& scheduler);

    const char* getResultMsg() const override { return m_strResultMsg.c_str(); }
    void setResultMsg(const char* pMsg) override;
    void setResultMsg(const char* pMsg1, const char* pMsg2) override;
    void setResultMsg(const char* pMsg1, const char* pMsg2, const char* pMsg3) override;
    void setResultErrMsg(const char* pMsg, int32_t nErrno = 0) override;
    void appendToResultMsg(const char* pMsg) override;
    void reportBackgroundError() override;
    int32_t getErrno() const override;

    UsageEnvironment& operator<<(const void* p) override;
    UsageEnvironment& operator<<(double d) override;
    UsageEnvironment& operator<<(uint32_t n) override;
    UsageEnvironment& operator<<(int32_t n) override;
    UsageEnvironment& operator<<(const char* psz) override;

protected:
    explicit BasicUsageEnvironment(TaskScheduler& scheduler) : UsageEnvironment(scheduler) {}
    ~BasicUsageEnvironment() override = default;

private:
    std::string m_strResultMsg;
};
