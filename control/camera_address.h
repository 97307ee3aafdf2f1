#pragma once
// The address step of an HTTP camera: splits a camera address
// ([scheme//][user[:password]@]host[:port]/path[?query]) into the connection record and resolves
// the host name.

#include <string_view>

#include "control/host_resolver.h"
#include "control/ip_camera_connect_params.h"

// S_OK: every address field of the record is written. E_INVALIDARG: the address cannot be used and
// no address field has changed. In both cases the probe results are cleared.
HRESULT ParseCameraAddress(std::u16string_view address, IPCameraConnectParams& params,
                           const HostResolver& resolver = ResolveHostIPv4);
