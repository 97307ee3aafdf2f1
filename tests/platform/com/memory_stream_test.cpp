/*
 * Drives one memory stream through reads, seeks, writes past the end, truncation and an interface
 * query, each step starting from the position and size the previous one left. The final Release
 * returning zero shows the creation handed out exactly one reference besides the one the query
 * added.
 */
#include <gtest/gtest.h>

#include "platform/com/memory_stream.h"

namespace {

TEST(MemoryStream, ReadsWritesSeeksAndGrows)
{
    const BYTE initial[] = {1, 2, 3, 4};
    IStream* pStream = nullptr;
    ASSERT_EQ(CreateMemoryStream(initial, sizeof(initial), &pStream), S_OK);

    BYTE buffer[8] = {};
    ULONG cb = 0;
    ASSERT_EQ(pStream->Read(buffer, 3, &cb), S_OK);
    EXPECT_EQ(cb, 3u);
    EXPECT_EQ(buffer[2], 3);
    ASSERT_EQ(pStream->Read(buffer, 8, &cb), S_OK);
    EXPECT_EQ(cb, 1u) << "a short read at the end";
    ASSERT_EQ(pStream->Read(buffer, 8, &cb), S_OK);
    EXPECT_EQ(cb, 0u);

    ULARGE_INTEGER position{};
    // Position 6 lies two bytes past the four-byte end, so the write there makes the size 8 and
    // leaves bytes 4 and 5 zero.
    ASSERT_EQ(pStream->Seek(LARGE_INTEGER{6}, STREAM_SEEK_SET, &position), S_OK);
    const BYTE more[] = {9, 9};
    ASSERT_EQ(pStream->Write(more, 2, &cb), S_OK);
    STATSTG stat{};
    ASSERT_EQ(pStream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 8u) << "writing past the end fills the gap with zeros";
    // Size 8 minus 4 gives position 4, the start of the zero gap.
    ASSERT_EQ(pStream->Seek(LARGE_INTEGER{-4}, STREAM_SEEK_END, &position), S_OK);
    EXPECT_EQ(position.QuadPart, 4u);
    ASSERT_EQ(pStream->Read(buffer, 4, &cb), S_OK);
    EXPECT_EQ((std::vector<BYTE>(buffer, buffer + 4)), (std::vector<BYTE>{0, 0, 9, 9}));

    EXPECT_EQ(pStream->Seek(LARGE_INTEGER{-1}, STREAM_SEEK_SET, &position), STG_E_INVALIDFUNCTION);
    // From the current position 8, adding INT64_MAX would overflow, so the seek is refused rather
    // than wrapped.
    EXPECT_EQ(pStream->Seek(LARGE_INTEGER{INT64_MAX}, STREAM_SEEK_CUR, &position), STG_E_INVALIDFUNCTION);
    ASSERT_EQ(pStream->SetSize(ULARGE_INTEGER{2}), S_OK);
    ASSERT_EQ(pStream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(pStream->Read(buffer, 8, &cb), S_OK);
    EXPECT_EQ(cb, 2u);

    ISequentialStream* pSequential = nullptr;
    ASSERT_EQ(pStream->QueryInterface(IID_ISequentialStream, reinterpret_cast<void**>(&pSequential)), S_OK);
    pSequential->Release();
    EXPECT_EQ(pStream->Release(), 0u);
}

} // namespace
