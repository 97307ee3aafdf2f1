#pragma once
// Progressive pictures of any scan script whose scans carry no picture content: zero DC differences,
// zero refinement bits and end-of-band runs. Every scan takes almost no bytes however many blocks it
// covers, which makes them the cheapest way to ask a decoder for a lot of work.

#include <cstdint>
#include <vector>

#include "tests/decoding/jpeg/jpeg_stream_builder.h"
#include "tests/support/jpeg_bit_writer.h"
#include "tests/support/libjpeg_oracle.h"

namespace jpeg_test {

// nComponents (1 or 3) components of 1x1 sampling, all zero; scans name components by frame index.
inline Bytes MakeZeroProgressivePicture(int32_t nWidth, int32_t nHeight, int32_t nComponents,
                                        const std::vector<libjpeg_oracle::ScanLayout>& scans)
{
    // DC: category 0 is the one-bit code 0. AC: the end-of-band runs EOB0..EOB14, four bits each.
    Bytes dht = DhtTable(0, 0, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0});
    Bytes eobs;
    for (int32_t r = 0; r <= 14; ++r)
        eobs.push_back(static_cast<uint8_t>(r << 4));
    const Bytes ac = DhtTable(1, 0, {0, 0, 0, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, eobs);
    dht.insert(dht.end(), ac.begin(), ac.end());
    Bytes sof = {8,
                 static_cast<uint8_t>(nHeight >> 8),
                 static_cast<uint8_t>(nHeight & 0xFF),
                 static_cast<uint8_t>(nWidth >> 8),
                 static_cast<uint8_t>(nWidth & 0xFF),
                 static_cast<uint8_t>(nComponents)};
    for (int32_t i = 0; i < nComponents; ++i)
        sof.insert(sof.end(), {static_cast<uint8_t>(i + 1), 0x11, 0});
    Bytes jpeg = Concat({kSoi, Dqt(0), MakeSegment(0xC4, dht), MakeSegment(0xC2, sof)});

    const int64_t nBlocks = static_cast<int64_t>((nWidth + 7) / 8) * ((nHeight + 7) / 8);
    for (const libjpeg_oracle::ScanLayout& scan : scans) {
        Bytes sos = {static_cast<uint8_t>(scan.components.size())};
        for (int32_t nIndex : scan.components)
            sos.insert(sos.end(), {static_cast<uint8_t>(nIndex + 1), 0x00});
        sos.insert(sos.end(), {static_cast<uint8_t>(scan.nSs), static_cast<uint8_t>(scan.nSe),
                               static_cast<uint8_t>((scan.nAh << 4) | scan.nAl)});
        const Bytes header = MakeSegment(0xDA, sos);
        jpeg.insert(jpeg.end(), header.begin(), header.end());
        JpegBitWriter writer;
        if (scan.nSs == 0) {
            // A zero difference (first scan) or a zero bit (refinement) for every block of the scan.
            for (int64_t n = nBlocks * static_cast<int64_t>(scan.components.size()); n > 0; n -= 16)
                writer.Put(0, n < 16 ? static_cast<int32_t>(n) : 16);
        } else {
            // Runs of at most 2^15 - 1 blocks: EOBr and r bits of the run less 2^r.
            for (int64_t nLeft = nBlocks; nLeft > 0;) {
                const int64_t nRun = nLeft < 32767 ? nLeft : 32767;
                int32_t r = 0;
                while ((int64_t{2} << r) <= nRun)
                    ++r;
                writer.Put(static_cast<uint32_t>(r), 4);
                writer.Put(static_cast<uint32_t>(nRun - (int64_t{1} << r)), r);
                nLeft -= nRun;
            }
        }
        writer.Pad();
        jpeg.insert(jpeg.end(), writer.bytes.begin(), writer.bytes.end());
    }
    jpeg.insert(jpeg.end(), kEoi.begin(), kEoi.end());
    return jpeg;
}

// The picture that made a decoder work for seconds: one DC first scan, then refinement scans of end-of-
// band runs in turn over the three components, none of which any first scan of their band preceded.
inline Bytes MakeRefinementBomb(int32_t nWidth, int32_t nHeight, int32_t nRefinements)
{
    std::vector<libjpeg_oracle::ScanLayout> scans = {{{0, 1, 2}, 0, 0, 0, 0}};
    for (int32_t i = 0; i < nRefinements; ++i)
        scans.push_back({{i % 3}, 1, 63, 1, 0});
    return MakeZeroProgressivePicture(nWidth, nHeight, 3, scans);
}

} // namespace jpeg_test
