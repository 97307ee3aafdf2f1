#pragma once
// Base of every library object that lives on an environment. Objects are created with their
// class's createNew (or new) and destroyed only through Medium::close.

#include "platform/rtsp/rtsp_types.h"
#include "platform/rtsp/usage_environment.h"

class Medium {
public:
    Medium(const Medium&) = delete;
    Medium& operator=(const Medium&) = delete;

    // Destroys the object; null is allowed.
    static void close(Medium* pMedium);

    UsageEnvironment& envir() const { return m_env; }

    virtual Boolean isSource() const { return False; }
    virtual Boolean isSink() const { return False; }
    virtual Boolean isRTCPInstance() const { return False; }
    virtual Boolean isRTSPClient() const { return False; }
    virtual Boolean isMediaSession() const { return False; }

protected:
    explicit Medium(UsageEnvironment& env) : m_env(env) { m_env.AttachObject(); }
    virtual ~Medium() { m_env.DetachObject(); }

private:
    UsageEnvironment& m_env;
};
