/*
 * Declares byte-stream interfaces: ISequentialStream reads and writes forward, and IStream adds
 * positioning, sizing, copying, locking and Stat, each paired with its IID through kIIDOf.
 */
#pragma once
// Byte streams: ISequentialStream and IStream.

#include "platform/com/unknown.h"

inline constexpr IID IID_ISequentialStream = {
    0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
inline constexpr IID IID_IStream = MakeOleIID(0x0000000C);

// The dwOrigin of Seek: dlibMove counts from the start, the current position or the end.
inline constexpr DWORD STREAM_SEEK_SET = 0;
inline constexpr DWORD STREAM_SEEK_CUR = 1;
inline constexpr DWORD STREAM_SEEK_END = 2;

inline constexpr DWORD STGTY_STREAM = 2;
// Passed to Stat to leave pwcsName null, so the caller has no name string to free.
inline constexpr DWORD STATFLAG_NONAME = 1;

// A 64-bit time split into its low and high 32 bits.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

// Filled by Stat; for a stream, type is STGTY_STREAM and cbSize is its length in bytes.
struct STATSTG {
    LPOLESTR pwcsName;
    DWORD type;
    ULARGE_INTEGER cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    DWORD grfMode;
    DWORD grfLocksSupported;
    CLSID clsid;
    DWORD grfStateBits;
    DWORD reserved;
};

struct ISequentialStream : IUnknown {
    // Reads up to cb bytes; *pcbRead (when given) receives the count. A short read at the end of
    // the data is S_OK with a smaller count.
    virtual HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
    // pcbWritten, when given, receives how many bytes were written.
    virtual HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;
};
template <>
inline constexpr IID kIIDOf<ISequentialStream> = IID_ISequentialStream;

struct IStream : ISequentialStream {
    virtual HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) = 0;
    virtual HRESULT SetSize(ULARGE_INTEGER libNewSize) = 0;
    virtual HRESULT CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) = 0;
    virtual HRESULT Commit(DWORD grfCommitFlags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
    virtual HRESULT UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
    virtual HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) = 0;
    virtual HRESULT Clone(IStream** ppstm) = 0;
};
template <>
inline constexpr IID kIIDOf<IStream> = IID_IStream;
