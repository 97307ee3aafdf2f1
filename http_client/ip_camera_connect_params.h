#pragma once
// The connection record of one HTTP camera: the parts of the camera address, the resolved IPv4
// address, the Basic credentials, the port, the time-out and the probe results. A plain record
// without pointers, copied by value into every object of the HTTP road.

#include <string.h>

#include <type_traits>

#include "platform/win32/win_types.h"

struct IPCameraConnectParams {
    WCHAR szURL[260];
    WCHAR szHost[100];
    WCHAR szIPAddress[20];
    WCHAR szPath[60];
    WCHAR szQuery[100];
    WCHAR szUser[100];
    WCHAR szPassword[100];
    WCHAR szAuthorization[200];
    LONG nPort;
    LONG nTimeout;
    LONG nWidth;
    LONG nHeight;
    LONG nComponents;
    LONG nStreamInfoKnown;
    LONG nReserved1;
    LONG nReserved2;
    double dFrameRate;
};

static_assert(std::is_trivially_copyable_v<IPCameraConnectParams>);
static_assert(std::is_standard_layout_v<IPCameraConnectParams>);

// A record before the first address: every byte zero, the time-out 20 seconds.
inline void InitializeConnectParams(IPCameraConnectParams& params)
{
    memset(&params, 0, sizeof(params));
    params.nTimeout = 20;
}

// Overwrites the user name, password and Base64 credentials of a record that is about to be freed,
// in a way the compiler may not drop as a dead store.
inline void WipeCredentials(IPCameraConnectParams& params)
{
    explicit_bzero(params.szUser, sizeof(params.szUser));
    explicit_bzero(params.szPassword, sizeof(params.szPassword));
    explicit_bzero(params.szAuthorization, sizeof(params.szAuthorization));
}
