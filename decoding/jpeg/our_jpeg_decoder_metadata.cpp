// Readers of the application segments (JFIF, JFXX, AVI1, Exif, Adobe) and of comments.

#include <cstring>
#include <new>

#include "decoding/jpeg/our_jpeg_decoder.h"

namespace {

// Signatures that Matches compares with the start of a segment's payload; the count passed to
// Matches is each array's length.
constexpr uint8_t kJfifId[5] = {0x4A, 0x46, 0x49, 0x46, 0x00};
constexpr uint8_t kJfxxId[5] = {0x4A, 0x46, 0x58, 0x58, 0x00};
constexpr uint8_t kAvi1Id[4] = {0x41, 0x56, 0x49, 0x31};
constexpr uint8_t kExifId[5] = {0x45, 0x78, 0x69, 0x66, 0x00};
constexpr uint8_t kAdobeId[5] = {0x41, 0x64, 0x6F, 0x62, 0x65};

} // namespace

// BeginSegment gives the payload length in nRemaining. Each header that is recognised consumes its
// bytes and subtracts them from that count, and the final Skip steps over whatever is left, so the
// source ends just past the segment. A payload can pass more than one test, because each test runs
// on what the previous ones left.
int32_t COurJPEGDecoder::ReadApp0Segment()
{
    int32_t nRemaining = 0;
    const int32_t nStatus = BeginSegment(&nRemaining);
    if (nStatus != JpegOk)
        return nStatus;
    // 14 covers the 5 signature bytes, three single bytes, two 16-bit densities and two thumbnail
    // dimensions (5 + 3 + 4 + 2). Any thumbnail pixels after them are passed over by the final
    // Skip.
    if (nRemaining >= 14 && m_src.Matches(kJfifId, 5)) {
        m_src.Skip(5);
        m_bJfif = 1;
        m_src.ReadByte(&m_nJfifMajor);
        m_src.ReadByte(&m_nJfifMinor);
        m_src.ReadByte(&m_nJfifUnits);
        m_src.ReadUInt16(&m_nJfifXDensity);
        m_src.ReadUInt16(&m_nJfifYDensity);
        m_src.ReadByte(&m_nJfifThumbWidth);
        m_src.ReadByte(&m_nJfifThumbHeight);
        nRemaining -= 14;
    }
    // Tested after the block above, so nRemaining may already be 14 smaller. 6 is the 5 signature
    // bytes plus the one code byte.
    if (nRemaining >= 6 && m_src.Matches(kJfxxId, 5)) {
        m_src.Skip(5);
        m_bJfxx = 1;
        m_src.ReadByte(&m_nJfxxCode);
        nRemaining -= 6;
    }
    // At least 14 bytes are required, but only the signature and polarity (5 bytes) are read
    // unconditionally. The other three fields (1 + 4 + 4 = 9 bytes) are read only when exactly 9
    // remain. For example, 14 left reads everything, while 20 left reads the polarity and skips
    // the other 15.
    if (nRemaining >= 14 && m_src.Matches(kAvi1Id, 4)) {
        m_src.Skip(4);
        m_bAvi1 = 1;
        m_src.ReadByte(&m_nAvi1Polarity);
        nRemaining -= 5;
        if (nRemaining == 9) {
            m_src.ReadByte(&m_nAvi1Reserved);
            m_src.ReadUInt32(&m_nAvi1FieldSize);
            m_src.ReadUInt32(&m_nAvi1FieldSizeLessPadding);
            nRemaining = 0;
        }
    }
    m_src.Skip(nRemaining);
    m_nMarker = 0;
    return JpegOk;
}

int32_t COurJPEGDecoder::ReadApp1Segment()
{
    int32_t nRemaining = 0;
    const int32_t nStatus = BeginSegment(&nRemaining);
    if (nStatus != JpegOk)
        return nStatus;
    // The size kept is the whole payload, signature included, and it is recorded before the length
    // test below.
    if (nRemaining >= 5 && m_src.Matches(kExifId, 5)) {
        m_nExifSize = nRemaining;
        m_bExif = 1;
        // This drops any buffer from an earlier Exif segment. A payload of 5 or 6 bytes therefore
        // leaves m_bExif set with no buffer.
        m_pExif.reset();
        // An Exif segment without payload is only metadata and leaves the picture decodable.
        if (nRemaining > 6) {
            // The 5 signature bytes and the byte after them are passed over; only what follows is
            // copied.
            m_src.Skip(6);
            nRemaining -= 6;
            m_pExif.reset(new (std::nothrow) uint8_t[static_cast<size_t>(nRemaining)]);
            if (!m_pExif)
                return JpegErrNoMemory;
            // The copy reads straight from the source buffer at the current position. The Skip
            // after the if moves past those same bytes.
            std::memcpy(m_pExif.get(), m_src.m_pData + m_src.m_nPos, static_cast<size_t>(nRemaining));
        }
    }
    m_src.Skip(nRemaining);
    m_nMarker = 0;
    return JpegOk;
}

int32_t COurJPEGDecoder::ReadApp14Segment()
{
    int32_t nRemaining = 0;
    const int32_t nStatus = BeginSegment(&nRemaining);
    if (nStatus != JpegOk)
        return nStatus;
    // 12 is the 5 signature bytes, three 16-bit fields and the transform byte (5 + 6 + 1).
    if (nRemaining >= 12 && m_src.Matches(kAdobeId, 5)) {
        m_src.Skip(5);
        m_bAdobe = 1;
        m_src.ReadUInt16(&m_nAdobeVersion);
        m_src.ReadUInt16(&m_nAdobeFlags0);
        m_src.ReadUInt16(&m_nAdobeFlags1);
        m_src.ReadByte(&m_nAdobeTransform);
        nRemaining -= 12;
    }
    m_src.Skip(nRemaining);
    m_nMarker = 0;
    return JpegOk;
}

int32_t COurJPEGDecoder::ReadComSegment()
{
    int32_t nPayload = 0;
    const int32_t nStatus = BeginSegment(&nPayload);
    // A comment's length field below 2 is reported as the failed comment buffer.
    if (nStatus != JpegOk)
        return nStatus == JpegErrSegmentLength ? JpegErrNoMemory : nStatus;
    m_bComment = 1;
    m_nCommentSize = nPayload;
    // One byte more than the payload holds the terminating NUL. An empty comment gets a one-byte
    // buffer holding only '\0'.
    m_pComment.reset(new (std::nothrow) char[static_cast<size_t>(nPayload) + 1]);
    if (!m_pComment)
        return JpegErrNoMemory;
    std::memcpy(m_pComment.get(), m_src.m_pData + m_src.m_nPos, static_cast<size_t>(m_nCommentSize));
    m_pComment[m_nCommentSize] = '\0';
    m_src.Skip(m_nCommentSize);
    m_nMarker = 0;
    return JpegOk;
}
