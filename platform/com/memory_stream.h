#pragma once
// A growable stream in memory: reads, writes, seeks, size changes and Stat; no locking of regions,
// transactions, copies to other streams or clones.

#include "platform/com/stream.h"

// A new stream holding a copy of nSize bytes (none when pData is null), positioned at its start.
HRESULT CreateMemoryStream(const BYTE* pData, size_t nSize, IStream** ppStream);
