/*
 * Holds one DQT table. Init copies the 64 values into the raw array and derives the inverse table
 * from them through the ipp primitive. Both arrays are carved out of the object's own storage, so
 * there is nothing to free.
 */
#include "decoding/jpeg/jpeg_quant_table.h"

#include <cstring>

#include "decoding/jpeg/jpeg_types.h"
#include "platform/ipp/ipp_jpeg.h"

COurJPEGDecoderQuantTable::COurJPEGDecoderQuantTable()
{
    m_pRaw = static_cast<uint16_t*>(ippAlignPointer(m_storage, ippAlignment));
    m_pInv = static_cast<uint16_t*>(ippAlignPointer(m_pRaw + 64, ippAlignment));
}

COurJPEGDecoderQuantTable::~COurJPEGDecoderQuantTable() { m_bValid = 0; }

int32_t COurJPEGDecoderQuantTable::Init(int32_t nId, const uint16_t* pValues)
{
    m_nId = nId;
    std::memcpy(m_pRaw, pValues, 64 * sizeof(uint16_t));
    if (ippJpegQuantInvTableInit16(m_pRaw, m_pInv) != ippStsNoErr)
        return JpegErrInternal;
    m_bValid = 1;
    return JpegOk;
}
