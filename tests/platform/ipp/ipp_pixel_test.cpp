// Inverse DCT, upsampling, colour conversion and the row helpers: vector and scalar paths agree
// exactly, and the formulas hold at the edges.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "platform/ipp/ipp_jpeg.h"
#include "platform/ipp/jpeg_simd_internal.h"

namespace {

TEST(IppIdct, VectorEqualsScalarOnRandomBlocks)
{
    std::mt19937 rng(1);
    // 3000 blocks cycle through three modes, and the scalar result is the reference for the SSE2
    // and AVX2 paths.
    for (int i = 0; i < 3000; ++i) {
        int16_t block[64];
        uint16_t quant[64];
        // Mix realistic sparse blocks with extreme values that exercise every saturation.
        const int mode = i % 3;
        for (int k = 0; k < 64; ++k) {
            if (mode == 0) {
                // In this mode about a quarter of the coefficients are nonzero, in [-100, 99],
                // with quantisers from 1 to 60.
                block[k] = (rng() % 4 == 0) ? static_cast<int16_t>(static_cast<int32_t>(rng() % 200) - 100) : 0;
                quant[k] = static_cast<uint16_t>(1 + rng() % 60);
            } else if (mode == 1) {
                // This mode uses full-range int16 coefficients and uint16 quantisers, whose
                // products lie far outside any sample range.
                block[k] = static_cast<int16_t>(rng());
                quant[k] = static_cast<uint16_t>(rng());
            } else {
                // This mode uses coefficients in [-2048, 2047] with quantisers from 1 to 255.
                block[k] = static_cast<int16_t>(static_cast<int32_t>(rng() % 4096) - 2048);
                quant[k] = static_cast<uint16_t>(1 + rng() % 255);
            }
        }
        // Every seventh block keeps only its DC term, so blocks with a DC value alone are covered
        // in all three modes.
        if (i % 7 == 0) {
            std::fill(block + 1, block + 64, 0);
        }
        // Each output is 8 rows at stride 16 and is prefilled with 0xAA. Columns 8 to 15 act as
        // guards, and the check below confirms they stay unwritten.
        uint8_t a[8 * 16];
        uint8_t b[8 * 16];
        std::fill(std::begin(a), std::end(a), 0xAA);
        std::fill(std::begin(b), std::end(b), 0xAA);
        ipp_jpeg::DequantIdct8x8Scalar(block, a, 16, quant);
        ipp_jpeg::DequantIdct8x8Sse2(block, b, 16, quant);
        ASSERT_TRUE(std::equal(std::begin(a), std::end(a), std::begin(b))) << "block " << i;
        // The AVX2 path is compared only on CPUs that report AVX2.
        if (ipp_jpeg::HasAvx2()) {
            std::fill(std::begin(b), std::end(b), 0xAA);
            ipp_jpeg::DequantIdct8x8Avx2(block, b, 16, quant);
            ASSERT_TRUE(std::equal(std::begin(a), std::end(a), std::begin(b))) << "block " << i;
        }
        for (int r = 0; r < 8; ++r) {
            ASSERT_TRUE(std::all_of(a + 16 * r + 8, a + 16 * r + 16, [](uint8_t v) { return v == 0xAA; }));
        }
    }
}

TEST(IppIdct, KnownBlocks)
{
    uint16_t ones[64];
    std::fill(std::begin(ones), std::end(ones), 1);
    int16_t block[64] = {};
    uint8_t out[64];
    // An all-zero block gives mid-grey 128 everywhere.
    ASSERT_EQ(ippJpegDequantIdct8x8(block, out, 8, ones), 0);
    EXPECT_TRUE(std::all_of(std::begin(out), std::end(out), [](uint8_t v) { return v == 128; }));
    // DC 80 with quantiser 2: 160 / 8 = 20 above mid-grey everywhere.
    block[0] = 80;
    uint16_t q[64];
    std::fill(std::begin(q), std::end(q), 2);
    ASSERT_EQ(ippJpegDequantIdct8x8(block, out, 8, q), 0);
    EXPECT_TRUE(std::all_of(std::begin(out), std::end(out), [](uint8_t v) { return v == 148; }));
    // Here 2000 * 2 / 8 = 500 above mid-grey, which saturates to 255.
    block[0] = 2000;
    ASSERT_EQ(ippJpegDequantIdct8x8(block, out, 8, q), 0);
    EXPECT_TRUE(std::all_of(std::begin(out), std::end(out), [](uint8_t v) { return v == 255; }));
    // A horizontal first harmonic: samples fall from left to right and mirror around the centre.
    block[0] = 0;
    block[1] = 100;
    ASSERT_EQ(ippJpegDequantIdct8x8(block, out, 8, ones), 0);
    for (int x = 0; x < 7; ++x) {
        EXPECT_GT(out[x], out[x + 1]);
    }
    // The two end samples must sum to 255 or 256, that is, mirror around 128 within one step of
    // rounding.
    EXPECT_EQ(out[0] - 128, 128 - out[7] - 1 + (out[0] + out[7] == 256 ? 1 : 0));
    // A null block is rejected with a negative status.
    EXPECT_LT(ippJpegDequantIdct8x8(nullptr, out, 8, ones), 0);
    EXPECT_LT(ippJpegQuantInvTableInit(nullptr, q), 0);
    // The raw table is in zigzag order and the output is row-major, so zigzag entries 0 to 3 land
    // at positions 0, 1, 8 and 16.
    const uint8_t raw[64] = {1, 2, 3, 4};
    ASSERT_EQ(ippJpegQuantInvTableInit(raw, q), 0);
    EXPECT_EQ(q[0], 1);
    EXPECT_EQ(q[1], 2);
    EXPECT_EQ(q[8], 3);
    EXPECT_EQ(q[16], 4);
    // The 16-bit variant keeps values up to 65535 unchanged.
    const uint16_t raw16[64] = {300, 65535};
    ASSERT_EQ(ippJpegQuantInvTableInit16(raw16, q), 0);
    EXPECT_EQ(q[0], 300);
    EXPECT_EQ(q[1], 65535);
}

// The filters written out literally, for checking both paths.
std::vector<uint8_t> H2V1Formula(const std::vector<uint8_t>& in)
{
    // This is a 3:1 triangle filter whose rounding bias alternates between 1 and 2, and the end
    // samples are copied. For example, {0, 100} gives {0, 25, 75, 100}.
    const int w = static_cast<int>(in.size());
    std::vector<uint8_t> out(2 * w);
    // A single sample has no neighbour, so both outputs repeat it.
    if (w == 1) {
        out[0] = out[1] = in[0];
        return out;
    }
    out[0] = in[0];
    out[1] = static_cast<uint8_t>((3 * in[0] + in[1] + 2) / 4);
    for (int i = 1; i < w - 1; ++i) {
        out[2 * i] = static_cast<uint8_t>((3 * in[i] + in[i - 1] + 1) / 4);
        out[2 * i + 1] = static_cast<uint8_t>((3 * in[i] + in[i + 1] + 2) / 4);
    }
    out[2 * w - 2] = static_cast<uint8_t>((3 * in[w - 1] + in[w - 2] + 1) / 4);
    out[2 * w - 1] = in[w - 1];
    return out;
}

std::vector<uint8_t> H2V2Formula(const std::vector<uint8_t>& nearRow, const std::vector<uint8_t>& farRow)
{
    // The vertical step weights the near row 3 and the far row 1. The horizontal step repeats the
    // 3:1 split, and the sum is divided by 16 with biases of 8 and 7.
    const int w = static_cast<int>(nearRow.size());
    std::vector<int> c(w);
    for (int i = 0; i < w; ++i) {
        c[i] = 3 * nearRow[i] + farRow[i];
    }
    std::vector<uint8_t> out(2 * w);
    // The edge outputs weight their own column 4 times. With w = 1, near 100 and far 0: c = 300,
    // and both outputs are 1208/16 = 75 and 1207/16 = 75.
    out[0] = static_cast<uint8_t>((4 * c[0] + 8) / 16);
    out[2 * w - 1] = static_cast<uint8_t>((4 * c[w - 1] + 7) / 16);
    if (w == 1) {
        return out;
    }
    out[1] = static_cast<uint8_t>((3 * c[0] + c[1] + 7) / 16);
    for (int i = 1; i < w - 1; ++i) {
        out[2 * i] = static_cast<uint8_t>((3 * c[i] + c[i - 1] + 8) / 16);
        out[2 * i + 1] = static_cast<uint8_t>((3 * c[i] + c[i + 1] + 7) / 16);
    }
    out[2 * w - 2] = static_cast<uint8_t>((3 * c[w - 1] + c[w - 2] + 8) / 16);
    return out;
}

TEST(IppUpsample, BothPathsFollowTheFilterFormulas)
{
    std::mt19937 rng(2);
    // Widths from 1 to 140 give every possible scalar tail after the vector loops.
    for (int w = 1; w <= 140; ++w) {
        std::vector<uint8_t> a(w);
        std::vector<uint8_t> b(w);
        for (int i = 0; i < w; ++i) {
            a[i] = static_cast<uint8_t>(rng());
            // Every fifth sample of the far row is 255, which pushes the weighted sums towards
            // their largest values.
            b[i] = static_cast<uint8_t>(i % 5 == 0 ? 255 : rng());
        }
        const auto e1 = H2V1Formula(a);
        const auto e2 = H2V2Formula(a, b);
        std::vector<uint8_t> out(2 * w);
        ipp_jpeg::UpsampleH2V1Scalar(a.data(), w, out.data());
        ASSERT_EQ(out, e1) << w;
        ipp_jpeg::UpsampleH2V1Sse2(a.data(), w, out.data());
        ASSERT_EQ(out, e1) << w;
        if (ipp_jpeg::HasAvx2()) {
            ipp_jpeg::UpsampleH2V1Avx2(a.data(), w, out.data());
            ASSERT_EQ(out, e1) << w;
            ipp_jpeg::UpsampleH2V2Avx2(a.data(), b.data(), w, out.data());
            ASSERT_EQ(out, e2) << w;
        }
        ASSERT_EQ(ippJpegUpsampleH2V1(a.data(), w, out.data()), 0);
        ASSERT_EQ(out, e1) << w;
        ipp_jpeg::UpsampleH2V2Scalar(a.data(), b.data(), w, out.data());
        ASSERT_EQ(out, e2) << w;
        ipp_jpeg::UpsampleH2V2Sse2(a.data(), b.data(), w, out.data());
        ASSERT_EQ(out, e2) << w;
        ASSERT_EQ(ippJpegUpsampleH2V2(a.data(), b.data(), w, out.data()), 0);
        ASSERT_EQ(out, e2) << w;
    }
    uint8_t row[4] = {};
    // Width 0 is rejected.
    EXPECT_LT(ippJpegUpsampleH2V1(row, 0, row), 0);
    // A null far row is rejected.
    EXPECT_LT(ippJpegUpsampleH2V2(row, nullptr, 2, row), 0);
}

TEST(IppColour, KnownValuesAndVectorEqualsScalar)
{
    // Grey stays grey; extremes saturate; values follow the 16-bit fixed-point formulas.
    struct Row {
        uint8_t y, cb, cr, r, g, b;
    };
    const Row rows[] = {
        {128, 128, 128, 128, 128, 128}, {0, 255, 255, 178, 0, 225},     {255, 0, 0, 76, 255, 28},
        {100, 90, 200, 201, 62, 33},    {255, 255, 255, 255, 121, 255}, {0, 0, 0, 0, 135, 0},
    };
    for (const Row& r : rows) {
        const uint8_t* planes[3] = {&r.y, &r.cb, &r.cr};
        uint8_t rgb[3];
        uint8_t bgr[3];
        // Each known row is converted as a single pixel with step 1, through both channel orders.
        ASSERT_EQ(ippJpegYCbCrToRGB(planes, 1, rgb, 3, 1, 1), 0);
        ASSERT_EQ(ippJpegYCbCrToBGR(planes, 1, bgr, 3, 1, 1), 0);
        EXPECT_EQ(rgb[0], r.r);
        EXPECT_EQ(rgb[1], r.g);
        EXPECT_EQ(rgb[2], r.b);
        EXPECT_EQ(bgr[0], r.b);
        EXPECT_EQ(bgr[2], r.r);
    }
    // The known values above are checked on every CPU; only the vector comparison needs SSSE3.
    if (!ipp_jpeg::HasSsse3()) {
        GTEST_SKIP() << "no SSSE3";
    }
    // Every Cb, Cr pair with several Y values, at widths that leave a scalar tail.
    std::vector<uint8_t> y(65536 + 13);
    std::vector<uint8_t> cb(y.size());
    std::vector<uint8_t> cr(y.size());
    for (size_t i = 0; i < y.size(); ++i) {
        cb[i] = static_cast<uint8_t>(i);
        cr[i] = static_cast<uint8_t>(i >> 8);
        y[i] = static_cast<uint8_t>(i * 37);
    }
    // Both values of the order argument are checked against the scalar path.
    for (int order = 0; order < 2; ++order) {
        std::vector<uint8_t> a(3 * y.size());
        std::vector<uint8_t> b(3 * y.size());
        ipp_jpeg::YCbCrToPixelsScalar(y.data(), cb.data(), cr.data(), a.data(), static_cast<int32_t>(y.size()), order);
        ipp_jpeg::YCbCrToPixelsSsse3(y.data(), cb.data(), cr.data(), b.data(), static_cast<int32_t>(y.size()), order);
        ASSERT_EQ(a, b);
        if (ipp_jpeg::HasAvx2()) {
            // The buffer is cleared between paths, so a byte the AVX2 path fails to write cannot
            // pass on SSSE3's output.
            std::fill(b.begin(), b.end(), 0);
            ipp_jpeg::YCbCrToPixelsAvx2(y.data(), cb.data(), cr.data(), b.data(), static_cast<int32_t>(y.size()),
                                        order);
            ASSERT_EQ(a, b);
        }
    }
}

TEST(IppColour, YcckPackingAndCopies)
{
    const uint8_t y[2] = {128, 255};
    const uint8_t cb[2] = {128, 0};
    const uint8_t cr[2] = {128, 0};
    const uint8_t k[2] = {7, 9};
    const uint8_t* ycck[4] = {y, cb, cr, k};
    uint8_t cmyk[8];
    // Each CMY byte is 255 minus the converted RGB value, and K passes through. Y, Cb and Cr of
    // 128 give 127. Y 255 with Cb and Cr 0 converts to RGB 76, 255, 28, which gives 179, 0, 227.
    ASSERT_EQ(ippJpegYCCKToCMYK(ycck, 2, cmyk, 8, 2, 1), 0);
    const uint8_t expectCmyk[8] = {127, 127, 127, 7, 255 - 76, 0, 255 - 28, 9};
    EXPECT_TRUE(std::equal(std::begin(cmyk), std::end(cmyk), expectCmyk));

    const uint8_t yy[5] = {1, 2, 3, 4, 5};
    const uint8_t u[3] = {10, 20, 30};
    const uint8_t v[3] = {40, 50, 60};
    const uint8_t* planes[3] = {yy, u, v};
    const int32_t steps[3] = {5, 3, 3};
    uint8_t yuy2[12];
    // Pixels are packed as Y0 U Y1 V. The odd fifth pixel repeats its Y (5) with the third U and
    // V.
    ASSERT_EQ(ippYCbCr422ToYUY2(planes, steps, yuy2, 12, 5, 1), 0);
    const uint8_t expectYuy2[12] = {1, 10, 2, 40, 3, 20, 4, 50, 5, 30, 5, 60};
    EXPECT_TRUE(std::equal(std::begin(yuy2), std::end(yuy2), expectYuy2));

    // Two rows of three pixels with a source step of 4 and a destination step of 10.
    const uint8_t p0[8] = {1, 2, 3, 0, 4, 5, 6, 0};
    const uint8_t p1[8] = {11, 12, 13, 0, 14, 15, 16, 0};
    const uint8_t p2[8] = {21, 22, 23, 0, 24, 25, 26, 0};
    // The planes are passed in reverse, so each output pixel takes its first byte from p2.
    const uint8_t* three[3] = {p2, p1, p0};
    uint8_t dst[20];
    std::fill(std::begin(dst), std::end(dst), 0xEE);
    // Source step 4 skips each row's padding byte, and destination step 10 leaves bytes 9 and 19
    // at 0xEE.
    ASSERT_EQ(ippCopyPlanesTo8uC3(three, 4, dst, 10, 3, 2), 0);
    const uint8_t expectC3[20] = {21, 11, 1, 22, 12, 2, 23, 13, 3, 0xEE, 24, 14, 4, 25, 15, 5, 26, 16, 6, 0xEE};
    EXPECT_TRUE(std::equal(std::begin(dst), std::end(dst), expectC3));
    // Wide rows take the vector path; the scalar tail must line up with it.
    std::vector<uint8_t> wa(77);
    std::vector<uint8_t> wb(77);
    std::vector<uint8_t> wc(77);
    for (size_t i = 0; i < wa.size(); ++i) {
        wa[i] = static_cast<uint8_t>(i);
        wb[i] = static_cast<uint8_t>(100 + i);
        wc[i] = static_cast<uint8_t>(200 - i);
    }
    const uint8_t* wide[3] = {wa.data(), wb.data(), wc.data()};
    // One extra byte is the guard checked at the end for writes beyond 77 pixels.
    std::vector<uint8_t> wideOut(3 * wa.size() + 1, 0xEE);
    ASSERT_EQ(ippCopyPlanesTo8uC3(wide, 77, wideOut.data(), 231, 77, 1), 0);
    for (size_t i = 0; i < wa.size(); ++i) {
        ASSERT_EQ(wideOut[3 * i], wa[i]);
        ASSERT_EQ(wideOut[3 * i + 1], wb[i]);
        ASSERT_EQ(wideOut[3 * i + 2], wc[i]);
    }
    EXPECT_EQ(wideOut.back(), 0xEE);
    // Four planes interleave in argument order, so p0 appears as both the first and the fourth
    // channel.
    const uint8_t* four[4] = {p0, p1, p2, p0};
    uint8_t dst4[8];
    ASSERT_EQ(ippCopyPlanesTo8uC4(four, 4, dst4, 8, 2, 1), 0);
    const uint8_t expectC4[8] = {1, 11, 21, 1, 2, 12, 22, 2};
    EXPECT_TRUE(std::equal(std::begin(dst4), std::end(dst4), expectC4));
    uint8_t c1[6];
    // A source step of 4 and a destination step of 3 drop the padding byte between the two rows.
    ASSERT_EQ(ippCopy8uC1(p0, 4, c1, 3, 3, 2), 0);
    const uint8_t expectC1[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_TRUE(std::equal(std::begin(c1), std::end(c1), expectC1));

    // Failures write nothing.
    std::fill(std::begin(dst), std::end(dst), 0xEE);
    const uint8_t* withNull[3] = {p0, nullptr, p2};
    // The calls below fail on a null plane, zero width, zero height or a null source.
    EXPECT_LT(ippCopyPlanesTo8uC3(withNull, 4, dst, 10, 3, 2), 0);
    EXPECT_LT(ippCopyPlanesTo8uC3(three, 4, dst, 10, 0, 2), 0);
    EXPECT_LT(ippCopyPlanesTo8uC3(three, 4, dst, 10, 3, 0), 0);
    EXPECT_LT(ippCopy8uC1(nullptr, 4, dst, 10, 3, 1), 0);
    EXPECT_TRUE(std::all_of(std::begin(dst), std::end(dst), [](uint8_t b) { return b == 0xEE; }));
}

TEST(IppCore, AllocationAnd16BitHelpers)
{
    // Zero and negative sizes give null.
    EXPECT_EQ(ippMallocAligned(0), nullptr);
    EXPECT_EQ(ippMallocAligned(-5), nullptr);
    void* p = ippMallocAligned(33);
    ASSERT_NE(p, nullptr);
    // Allocations are 32-byte aligned.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
    ASSERT_EQ(ippZeroBytes(p, 33), 0);
    ippFreeAligned(p);
    ippFreeAligned(nullptr);
    alignas(32) char buf[64];
    // An unaligned pointer moves up to the next multiple of 32; an aligned one is returned
    // unchanged.
    EXPECT_EQ(ippAlignPointer(buf + 1, 32), buf + 32);
    EXPECT_EQ(ippAlignPointer(buf, 32), buf);

    const int16_t src[4] = {-1, 300, 70, -32768};
    int16_t dst[4];
    // Values are shifted in 16 bits, so -32768 << 2 keeps only its low 16 bits, which are 0.
    ASSERT_EQ(ippShiftLeft16s(src, 2, dst, 4), 0);
    EXPECT_EQ(dst[0], -4);
    EXPECT_EQ(dst[1], 1200);
    EXPECT_EQ(dst[3], 0);
    ASSERT_EQ(ippCopy16s(src, dst, 4), 0);
    EXPECT_TRUE(std::equal(src, src + 4, dst));
    ASSERT_EQ(ippZero16s(dst, 4), 0);
    EXPECT_TRUE(std::all_of(dst, dst + 4, [](int16_t v) { return v == 0; }));
    uint8_t bytes[4];
    // Results saturate to 0..255: -1 and -32768 become 0, and 300 becomes 255.
    ASSERT_EQ(ippConvert16sTo8u(src, 8, bytes, 4, 4, 1), 0);
    const uint8_t expect[4] = {0, 255, 70, 0};
    EXPECT_TRUE(std::equal(bytes, bytes + 4, expect));
    const int16_t wide[2] = {4095, static_cast<int16_t>(0xFFFF)};
    uint8_t grey[6];
    // Each value is shifted right by the given count and saturated, then written to all three
    // channels: 4095 >> 4 and 65535 >> 4 both give 255.
    ASSERT_EQ(ippConvert16uTo8uC3(wide, 4, grey, 2), 0);
    const uint8_t expectGrey[6] = {255, 255, 255, 255, 255, 255};
    EXPECT_TRUE(std::equal(grey, grey + 6, expectGrey));
    // Here 70 >> 1 = 35.
    ASSERT_EQ(ippConvert16uTo8uC3(src + 2, 1, grey, 1), 0);
    EXPECT_EQ(grey[0], 35);
    // A shift of 16 is rejected.
    EXPECT_LT(ippShiftLeft16s(src, 16, dst, 4), 0);
    EXPECT_LT(ippCopyBytes(nullptr, dst, 4), 0);
    EXPECT_LT(ippZeroBytes(dst, -1), 0);
}

} // namespace
