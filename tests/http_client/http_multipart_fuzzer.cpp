// libFuzzer target for the readers of camera bytes: the response header parser, the part header
// parser, the delimiter search and the part cutter, on one input split into a boundary and bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "http_client/multipart_parser.h"
#include "http_client/part_cutter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t boundaryLength = 1 + data[0] % 16;
    const int32_t lineEnd = static_cast<int32_t>(data[1] % 4) - 1;
    if (size < 2 + boundaryLength)
        return 0;
    const std::u16string boundary(data + 2, data + 2 + boundaryLength);
    const BYTE* bytes = data + 2 + boundaryLength;
    const int32_t length = static_cast<int32_t>(size - 2 - boundaryLength);

    int32_t kind = 0;
    std::u16string declared;
    const int32_t offset = ParseHttpResponseHeader(length, bytes, kind, declared);
    if (offset > 0 && offset > length + 1)
        __builtin_trap();

    int32_t contentLength = 0;
    int32_t headerLength = 0;
    ParseMultipartPartHeader(bytes, length, lineEnd, boundary.c_str(), static_cast<int32_t>(boundary.size()),
                             contentLength, headerLength);
    if (headerLength < 0 || headerLength > length)
        __builtin_trap();

    const int32_t next = FindNextDelimiter(bytes, length, 1, boundary.c_str(), static_cast<int32_t>(boundary.size()));
    if (next >= length)
        __builtin_trap();

    // Cut a prefix first and then the whole window with the prefix's search position, as the
    // receiver does while a part arrives: the position must not change the decision.
    const int32_t prefix = static_cast<int32_t>(static_cast<int64_t>(length) * data[size - 1] / 255);
    const PartCut early = CutNextPart(bytes, prefix, lineEnd, boundary.c_str(), static_cast<int32_t>(boundary.size()),
                                      4096, 512, 0);
    const int32_t searched = early.action == PartCut::Action::Wait ? early.nSearched : 0;
    if (searched < 0 || searched > std::max(prefix, 0))
        __builtin_trap();
    const PartCut cut = CutNextPart(bytes, length, lineEnd, boundary.c_str(), static_cast<int32_t>(boundary.size()),
                                    4096, 512, searched);
    if (cut.nConsume < 0 || cut.nConsume > length)
        __builtin_trap();
    if (cut.action == PartCut::Action::Take &&
        (cut.nContentLength <= 0 || static_cast<int64_t>(cut.nContentOffset) + cut.nContentLength > length))
        __builtin_trap();
    if (cut.action == PartCut::Action::Wait && (cut.nWanted > 4096 || cut.nSearched < 0 || cut.nSearched > length))
        __builtin_trap();
    const PartCut fresh = CutNextPart(bytes, length, lineEnd, boundary.c_str(), static_cast<int32_t>(boundary.size()),
                                      4096, 512, 0);
    if (fresh.action != cut.action || fresh.nConsume != cut.nConsume || fresh.nContentOffset != cut.nContentOffset ||
        fresh.nContentLength != cut.nContentLength || fresh.nType != cut.nType)
        __builtin_trap();
    return 0;
}
