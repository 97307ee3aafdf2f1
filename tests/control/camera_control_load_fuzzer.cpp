// Arbitrary bytes as the control's saved properties. A refused stream leaves the control exactly as
// it was; an accepted one leaves a control that saves and loads again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "control/camera_control.h"
#include "platform/com/memory_stream.h"

namespace {

// Wraps the bytes in a memory stream. A failure to create it aborts, so that it can never be
// mistaken for a stream the control refused.
ComPtr<IStream> StreamOf(const uint8_t* pData, size_t nSize)
{
    ComPtr<IStream> pStream;
    if (FAILED(CreateMemoryStream(pData, nSize, pStream.ReleaseAndGetAddressOf())))
        std::abort();
    return pStream;
}

// Returns what the control saves now. Save is called with FALSE so that taking the snapshot leaves
// the dirty flag as it was. The Seek is needed because Save leaves the position at the end of the
// stream.
std::vector<BYTE> Saved(IPersistStreamInit* pPersist)
{
    const ComPtr<IStream> pStream = StreamOf(nullptr, 0);
    if (pPersist->Save(pStream.Get(), FALSE) != S_OK)
        std::abort();
    STATSTG stat{};
    pStream->Stat(&stat, STATFLAG_NONAME);
    std::vector<BYTE> bytes(static_cast<size_t>(stat.cbSize.QuadPart));
    pStream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
    ULONG cbRead = 0;
    pStream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &cbRead);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    ComPtr<IPersistStreamInit> pPersist;
    if (VormelMP4IPCameraControl::CreateInstance(nullptr, IID_IPersistStreamInit,
                                                 reinterpret_cast<void**>(pPersist.ReleaseAndGetAddressOf())) != S_OK)
        std::abort();
    // This snapshot, taken before Load, is the reference that a refused stream must leave
    // unchanged.
    const std::vector<BYTE> before = Saved(pPersist.Get());
    const HRESULT hr = pPersist->Load(StreamOf(pData, nSize).Get());
    const std::vector<BYTE> after = Saved(pPersist.Get());
    if (FAILED(hr)) {
        if (after != before || pPersist->IsDirty() != S_FALSE)
            std::abort();
        return 0;
    }
    // Any success code other than S_OK counts as a fault, and an accepted load must leave the
    // control clean.
    if (hr != S_OK || pPersist->IsDirty() != S_FALSE)
        std::abort();
    // Saving the accepted state, then loading and saving it again, must give the identical bytes.
    if (pPersist->Load(StreamOf(after.data(), after.size()).Get()) != S_OK || Saved(pPersist.Get()) != after)
        std::abort();
    return 0;
}
