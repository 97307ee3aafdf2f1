#pragma once
// Where the pictures of an HTTP camera session go. Implemented by the control; never deleted
// through this interface.

#include "platform/win32/win_types.h"

class CIPCameraReceiveNotify {
public:
    virtual void OnError(DWORD dwStatus) = 0;
    // One part of the stream on the receiver's frame thread; kind kPartJpeg (multipart_parser.h)
    // is one JPEG picture. The data is valid only for the duration of the call. The result is not
    // used.
    virtual int32_t OnFrameReceived(const BYTE* pData, int32_t nSize, int32_t nKind) = 0;

protected:
    ~CIPCameraReceiveNotify() = default;
};
