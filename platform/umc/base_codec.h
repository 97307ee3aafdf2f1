/*
 * Codec implementations derive from BaseCodec and receive their settings through subclasses of
 * BaseCodecParams. The virtual destructor allows those subclasses to be deleted through a base
 * pointer. Copying a codec is disabled, and SetParams alone has a default, which reports
 * UMC_ERR_NOT_IMPLEMENTED.
 */
#pragma once
// The kit's codec base: parameter records and the operations every codec offers.

#include <cstdint>

#include "platform/umc/media_data.h"
#include "platform/umc/umc_defs.h"

namespace UMC {

class BaseCodecParams {
public:
    virtual ~BaseCodecParams() = default;
};

class BaseCodec {
public:
    BaseCodec() = default;
    virtual ~BaseCodec() = default;
    BaseCodec(const BaseCodec&) = delete;
    BaseCodec& operator=(const BaseCodec&) = delete;

    virtual Status Init(BaseCodecParams* pParams) = 0;
    virtual Status GetFrame(MediaData* pIn, MediaData* pOut) = 0;
    virtual Status GetInfo(BaseCodecParams* pInfo) = 0;
    virtual Status Close() = 0;
    virtual Status Reset() = 0;
    virtual Status SetParams(BaseCodecParams*) { return UMC_ERR_NOT_IMPLEMENTED; }
};

} // namespace UMC
