/*
 * Sizes each working plane as rows times step, in 64 bits so that large pictures do not overflow
 * int32, then allocates that many samples of nBytesPerSample bytes.
 */
#include "decoding/jpeg/jpeg_color_component.h"

int32_t COurJPEGColorComponent::AllocatePlane(int32_t nBytesPerSample)
{
    m_nPlaneSize = static_cast<int64_t>(m_nPlaneRows) * m_nPlaneStep;
    return m_plane.Allocate(m_nPlaneSize * nBytesPerSample);
}

int32_t COurJPEGColorComponent::AllocateSubPlane(int32_t nBytesPerSample)
{
    m_nSubSize = static_cast<int64_t>(m_nSubRows) * m_nSubStep;
    return m_subPlane.Allocate(m_nSubSize * nBytesPerSample);
}
