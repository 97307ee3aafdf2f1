#pragma once
// One frame component of a JPEG picture and its working planes.

#include <cstdint>

#include "decoding/jpeg/memory_buffer.h"

class COurJPEGColorComponent {
public:
    COurJPEGColorComponent() = default;
    COurJPEGColorComponent(const COurJPEGColorComponent&) = delete;
    COurJPEGColorComponent& operator=(const COurJPEGColorComponent&) = delete;
    virtual ~COurJPEGColorComponent() = default;

    // Allocate the full-resolution plane and the plane at the component's own resolution
    // (m_nPlaneRows x m_nPlaneStep, m_nSubRows x m_nSubStep), nBytesPerSample bytes a sample.
    int32_t AllocatePlane(int32_t nBytesPerSample);
    int32_t AllocateSubPlane(int32_t nBytesPerSample);

    int32_t m_nId = 0;
    int32_t m_nIndex = 0;
    int32_t m_nH = 0;
    int32_t m_nV = 0;
    int32_t m_nHFactor = 0;
    int32_t m_nVFactor = 0;
    int32_t m_nBlocks = 0;
    int32_t m_nQuantId = 0;
    int32_t m_nDcId = 0;
    int32_t m_nAcId = 0;
    int32_t m_bAcDone = 0;
    // Blocks across and down that the component's samples cover (T.81 A.2), and its block offset
    // inside an MCU of the whole-picture coefficient buffer.
    int32_t m_nBlocksAcross = 0;
    int32_t m_nBlocksDown = 0;
    int32_t m_nMcuOffset = 0;
    // Sequential: a scan of this component has been decoded. Progressive: its DC is complete.
    int32_t m_bCoded = 0;
    int32_t m_bDcDone = 0;
    // The dequantisation table as it stood at the component's first scan: a later DQT may reuse
    // the slot for another component, and pictures kept as coefficients are rebuilt at the end.
    alignas(32) uint16_t m_latchedQuant[64] = {};
    int32_t m_bQuantLatched = 0;
    int32_t m_nPlaneRows = 0;
    int32_t m_nPlaneStep = 0;
    int64_t m_nPlaneSize = 0;
    int32_t m_nSubRows = 0;
    int32_t m_nSubStep = 0;
    int64_t m_nSubSize = 0;
    int16_t m_nLastDc = 0;
    CMemoryBuffer m_plane;
    CMemoryBuffer m_subPlane;
    uint8_t* m_pCurRow = nullptr;
    uint8_t* m_pPrevRow = nullptr;
};
