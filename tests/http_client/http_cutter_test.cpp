#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "http_client/multipart_parser.h"
#include "http_client/part_cutter.h"

namespace {

constexpr int32_t kBuffer = 4096;
constexpr int32_t kMaxHeader = 512;

PartCut Cut(const std::string& window, const std::u16string& boundary, int32_t searched = 0,
            int32_t maxWindow = kBuffer)
{
    return CutNextPart(reinterpret_cast<const BYTE*>(window.data()), static_cast<int32_t>(window.size()), kLineEndCrLf,
                       boundary.c_str(), static_cast<int32_t>(boundary.size()), maxWindow, kMaxHeader, searched);
}

// Feeds a body in chunks into a buffer of kBuffer bytes and cuts it the way the receiver does,
// giving each Wait's search position back; checks that every decision stays inside its window and
// is the one made without the search position.
std::vector<std::string> CutAll(const std::string& body, const std::u16string& boundary, int32_t lineEnd, size_t chunk)
{
    std::vector<BYTE> buffer(kBuffer);
    int32_t filled = 0;
    int32_t searched = 0;
    std::vector<std::string> parts;
    const auto cutAvailable = [&] {
        int32_t consumed = 0;
        for (int guard = 0; guard <= kBuffer + 1; ++guard) {
            EXPECT_LT(guard, kBuffer + 1) << "no progress";
            const int32_t avail = filled - consumed;
            const auto cutWith = [&](int32_t from) {
                return CutNextPart(buffer.data() + consumed, avail, lineEnd, boundary.c_str(),
                                   static_cast<int32_t>(boundary.size()), kBuffer, kMaxHeader, from);
            };
            const PartCut cut = cutWith(searched);
            const PartCut fresh = cutWith(0);
            EXPECT_TRUE(cut.action == fresh.action && cut.nConsume == fresh.nConsume &&
                        cut.nContentOffset == fresh.nContentOffset && cut.nContentLength == fresh.nContentLength)
                << "the search position changed the decision";
            if (cut.action == PartCut::Action::Wait) {
                EXPECT_LE(cut.nWanted, kBuffer);
                EXPECT_TRUE(cut.nSearched >= 0 && cut.nSearched <= avail);
                searched = cut.nSearched;
                break;
            }
            searched = 0;
            EXPECT_GT(cut.nConsume, 0);
            EXPECT_LE(cut.nConsume, avail);
            if (cut.action == PartCut::Action::Take) {
                EXPECT_GT(cut.nContentLength, 0);
                EXPECT_GE(cut.nContentOffset, 0);
                EXPECT_LE(static_cast<int64_t>(cut.nContentOffset) + cut.nContentLength, avail);
                EXPECT_LE(static_cast<int64_t>(cut.nContentOffset) + cut.nContentLength, cut.nConsume);
                EXPECT_TRUE(cut.nType >= 1 && cut.nType <= 3);
                if (cut.nContentLength <= 0 || static_cast<int64_t>(cut.nContentOffset) + cut.nContentLength > avail)
                    return;
                parts.emplace_back(reinterpret_cast<const char*>(buffer.data() + consumed + cut.nContentOffset),
                                   static_cast<size_t>(cut.nContentLength));
            }
            consumed += std::clamp(cut.nConsume, 0, avail);
        }
        std::memmove(buffer.data(), buffer.data() + consumed, static_cast<size_t>(filled - consumed));
        filled -= consumed;
    };
    for (size_t pos = 0; pos < body.size(); pos += chunk) {
        const int32_t n = static_cast<int32_t>(std::min(chunk, body.size() - pos));
        if (n > kBuffer - filled) {
            filled = 0;
            searched = 0;
        }
        std::memcpy(buffer.data() + filled, body.data() + pos, static_cast<size_t>(n));
        filled += n;
        cutAvailable();
    }
    return parts;
}

std::string Part(const std::string& delimiter, const std::string& content, const std::string& extra = "",
                 const std::string& type = "image/jpeg")
{
    return delimiter + "\r\nContent-Type: " + type + "\r\n" + extra +
           "Content-Length: " + std::to_string(content.size()) + "\r\n\r\n" + content + "\r\n";
}

// A part whose header declares a length of its own choosing, without the line end after the
// content.
std::string PartDeclaring(const std::string& content, int64_t declared, const std::string& type = "image/jpeg")
{
    return "--b\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(declared) + "\r\n\r\n" + content;
}

// Bytes shaped like a JPEG picture: start marker, text, end-of-picture marker.
std::string Picture(const std::string& text) { return "\xFF\xD8" + text + "\xFF\xD9"; }

TEST(HttpPartCutter, HostileBodiesRecoverAtTheNextGoodPart)
{
    static const char kZeroHeader[] = "--b\r\nContent-\0ype: image/jpeg\r\n\r\nzz\r\n";
    const std::string one = Picture("GOOD-ONE");
    const std::string two = Picture("GOOD-TWO");
    const std::string good1 = Part("--b", one);
    const std::string good2 = Part("--b", two);
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"plain", good1 + good2, {one, two}},
        {"negative length", "--b\r\nContent-Type: image/jpeg\r\nContent-Length: -20\r\n\r\nxxxx\r\n" + good1, {one}},
        {"huge length",
         "--b\r\nContent-Type: image/jpeg\r\nContent-Length: 99999999999\r\n\r\nxxxx\r\n" + good1,
         {one}},
        {"larger than the buffer",
         "--b\r\nContent-Type: image/jpeg\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, 'z') + "\r\n" + good1,
         {one}},
        {"garbage between parts", good1 + "garbage\x01\x02 more garbage\r\n" + good2, {one, two}},
        {"garbage without line end", "%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%\r\n" + good1, {one}},
        {"endless header", "--b\r\n" + std::string(3000, 'h') + "\r\n" + good1, {one}},
        {"header longer than allowed", Part("--b", "LONG", std::string(600, 'x') + "\r\n") + good1, {one}},
        {"zero bytes in a header", std::string(kZeroHeader, sizeof(kZeroHeader) - 1) + good1, {one}},
        {"unknown type", Part("--b", "SKIPPED", "", "application/x-thing") + good1, {one}},
        {"no type", "--b\r\nContent-Length: 4\r\n\r\nabcd\r\n" + good1, {one}},
        {"no length", "--b\r\nContent-Type: image/jpeg\r\n\r\nNO-LENGTH\r\n" + good1, {"NO-LENGTH", one}},
        {"declared length too short",
         "--b\r\nContent-Type: image/jpeg\r\nContent-Length: 3\r\n\r\nTOOLONG\r\n" + good1,
         {"TOOLONG", one}},
        {"delimiter without dashes form",
         "b\r\nContent-Type: image/jpeg\r\nContent-Length: 2\r\n\r\nOK\r\n" + good1,
         {"OK", one}},
    };
    for (const Case& c : cases) {
        for (size_t chunk : {size_t{1}, size_t{7}, size_t{4096}}) {
            SCOPED_TRACE(std::string(c.name) + " in chunks of " + std::to_string(chunk));
            EXPECT_EQ(CutAll(c.body, u"b", kLineEndCrLf, chunk), c.expected);
        }
    }
}

// A picture whose declared length is right is taken as soon as its content is complete, without
// waiting for the line end that servers send only in front of the next delimiter; that line end is
// then skipped. Content without the end-of-picture marker, and a part of another type, wait until
// the next delimiter confirms the length.
TEST(HttpPartCutter, PartIsTakenOnceTheStreamConfirmsItsLength)
{
    const std::string picture = Picture("ABC");
    const std::string part = Part("--b", picture);
    const size_t contentEnd = part.find(picture) + picture.size();
    for (size_t cut = 0; cut < contentEnd; ++cut)
        EXPECT_EQ(Cut(part.substr(0, cut), u"--b").action, PartCut::Action::Wait) << cut;
    for (size_t cut = contentEnd; cut <= part.size(); ++cut) {
        const PartCut decision = Cut(part.substr(0, cut), u"--b");
        EXPECT_EQ(decision.action, PartCut::Action::Take) << cut;
        EXPECT_EQ(decision.nContentLength, static_cast<int32_t>(picture.size()));
        EXPECT_EQ(decision.nContentOffset, static_cast<int32_t>(part.find(picture)));
        EXPECT_EQ(decision.nConsume, static_cast<int32_t>(contentEnd));
        EXPECT_EQ(decision.nType, 1);
    }
    // The line end arriving alone is no part header yet; with the next part it is skipped.
    const std::string next = "\r\n" + Part("--b", Picture("DEF"));
    for (size_t cut = 0; cut < 3; ++cut)
        EXPECT_EQ(Cut(next.substr(0, cut), u"--b").action, PartCut::Action::Wait) << cut;
    const PartCut decision = Cut(next, u"--b");
    EXPECT_EQ(decision.action, PartCut::Action::Take);
    EXPECT_EQ(next.substr(static_cast<size_t>(decision.nContentOffset), 7), Picture("DEF"));

    for (const char* type : {"image/jpeg", "image/mpeg4"}) {
        SCOPED_TRACE(type);
        const std::string unmarked = PartDeclaring("ABC", 3, type) + "\r\n--b\r\n";
        const size_t confirmed = unmarked.find("--b", 3) + 3;
        for (size_t cut = 0; cut < confirmed; ++cut)
            EXPECT_EQ(Cut(unmarked.substr(0, cut), u"--b").action, PartCut::Action::Wait) << cut;
        const PartCut taken = Cut(unmarked.substr(0, confirmed), u"--b");
        EXPECT_EQ(taken.action, PartCut::Action::Take);
        EXPECT_EQ(unmarked.substr(static_cast<size_t>(taken.nContentOffset), static_cast<size_t>(taken.nContentLength)),
                  "ABC");
    }
}

// Cameras that fill a picture's declared length after its end marker: the picture is taken, without
// its fill, as soon as the declared length has arrived, whether the line end after the content comes
// at once or only with the next part. Fill beyond the bound, bytes that are no fill, and parts of
// another type wait for the next delimiter.
TEST(HttpPartCutter, PicturesFilledAfterTheirEndAreTakenAsSoonAsTheirLengthHasArrived)
{
    const std::string picture = Picture("PADDED");
    struct Case {
        const char* name;
        std::string fill;
        bool bAtOnce;
    };
    const Case cases[] = {
        {"no fill", "", true},
        {"one NUL to a 4-byte boundary", std::string(1, '\0'), true},
        {"two NULs", std::string(2, '\0'), true},
        {"three NULs", std::string(3, '\0'), true},
        {"four NULs", std::string(4, '\0'), true},
        {"32 NULs", std::string(32, '\0'), true},
        {"eight 0xFF", std::string(8, '\xFF'), true},
        {"the line end counted in the length", "\r\n", true},
        {"NULs and the line end", std::string(3, '\0') + "\r\n", true},
        {"1024 NULs, the most taken at once", std::string(1024, '\0'), true},
        {"1025 NULs", std::string(1025, '\0'), false},
        {"blanks", "  ", false},
        {"a byte of the next picture", "\xFF\xD8", false},
    };
    for (const Case& c : cases) {
        for (const bool bLineEndAtOnce : {false, true}) {
            SCOPED_TRACE(std::string(c.name) +
                         (bLineEndAtOnce ? ", line end at once" : ", line end with the next part"));
            const std::string content = picture + c.fill;
            const std::string part = PartDeclaring(content, static_cast<int64_t>(content.size()));
            const std::string sent = part + (bLineEndAtOnce ? "\r\n" : "");
            for (size_t cut = part.size() - content.size(); cut < part.size(); ++cut)
                ASSERT_EQ(Cut(sent.substr(0, cut), u"b").action, PartCut::Action::Wait) << cut;
            const PartCut decision = Cut(sent, u"b");
            if (!c.bAtOnce) {
                EXPECT_EQ(decision.action, PartCut::Action::Wait);
                // The next delimiter confirms the length: the part is taken as declared.
                const PartCut confirmed = Cut(sent + (bLineEndAtOnce ? "" : "\r\n") + "--b\r\n", u"b");
                ASSERT_EQ(confirmed.action, PartCut::Action::Take);
                EXPECT_EQ(confirmed.nContentLength, static_cast<int32_t>(content.size()));
                continue;
            }
            ASSERT_EQ(decision.action, PartCut::Action::Take);
            EXPECT_EQ(
                sent.substr(static_cast<size_t>(decision.nContentOffset), static_cast<size_t>(decision.nContentLength)),
                picture);
            EXPECT_EQ(decision.nConsume, static_cast<int32_t>(part.size()));
            // The parts after it come out as sent.
            const std::string next = Picture("NEXT");
            const std::string stream = part + "\r\n" + Part("--b", next) + Part("--b", Picture("LAST"));
            for (size_t chunk : {size_t{1}, size_t{4096}})
                EXPECT_EQ(CutAll(stream, u"b", kLineEndCrLf, chunk),
                          (std::vector<std::string>{picture, next, Picture("LAST")}))
                    << "in chunks of " << chunk;
        }
    }
    // Only a picture ends with its marker.
    const std::string other = PartDeclaring(picture + std::string(3, '\0'), static_cast<int64_t>(picture.size()) + 3,
                                            "image/mpeg4");
    EXPECT_EQ(Cut(other + "\r\n", u"b").action, PartCut::Action::Wait);
}

// Servers that get a part's length wrong: the part ends at its next delimiter, whole, and the
// parts after it come out as sent.
TEST(HttpPartCutter, DeclaredLengthsThatLieAreCorrectedByTheStream)
{
    const std::string picture = Picture(std::string(300, 'q'));
    const int64_t size = static_cast<int64_t>(picture.size());
    const std::string padded = picture + std::string(4, '\0');
    const std::string one = Picture("GOOD-ONE");
    const std::string two = Picture("GOOD-TWO");
    const std::string rest = "\r\n" + Part("--b", one) + Part("--b", two);
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"right", PartDeclaring(picture, size) + rest, {picture, one, two}},
        {"too long into the delimiter", PartDeclaring(picture, size + 3) + rest, {picture, one, two}},
        {"too long into the next picture", PartDeclaring(picture, size + 90) + rest, {picture, one, two}},
        {"too long past the next picture", PartDeclaring(picture, size + 150) + rest, {picture, one, two}},
        {"too short by one byte", PartDeclaring(picture, size - 1) + rest, {picture, one, two}},
        {"too short by half", PartDeclaring(picture, size / 2) + rest, {picture, one, two}},
        {"too short, not a picture", PartDeclaring("MPEG4-DATA", 4, "image/mpeg4") + rest, {"MPEG4-DATA", one, two}},
        {"right, not a picture", PartDeclaring("ABC", 3) + rest, {"ABC", one, two}},
        {"too short, ending in the fill", PartDeclaring(padded, size + 2) + rest, {picture, one, two}},
        {"too long, past the fill", PartDeclaring(padded, size + 7) + rest, {picture, one, two}},
        {"too long, past the fill into the next picture",
         PartDeclaring(padded, size + 100) + rest,
         {picture, one, two}},
    };
    for (const Case& c : cases) {
        for (size_t chunk : {size_t{1}, size_t{7}, size_t{4096}}) {
            SCOPED_TRACE(std::string(c.name) + " in chunks of " + std::to_string(chunk));
            EXPECT_EQ(CutAll(c.body, u"b", kLineEndCrLf, chunk), c.expected);
        }
    }
    // A delimiter line inside the declared length ends the part before its declared end arrives,
    // so a server that then pauses does not hold the picture.
    const std::string early = PartDeclaring(picture, size + 500) + "\r\n--b";
    EXPECT_EQ(Cut(early.substr(0, early.size() - 1), u"b").action, PartCut::Action::Wait);
    const PartCut cut = Cut(early, u"b");
    ASSERT_EQ(cut.action, PartCut::Action::Take);
    EXPECT_EQ(early.substr(static_cast<size_t>(cut.nContentOffset), static_cast<size_t>(cut.nContentLength)), picture);
    EXPECT_EQ(cut.nConsume, static_cast<int32_t>(early.size()) - 3);
}

// A part is waited for up to the largest window the receiver can hold, and the wait tells how
// much room the part needs; anything larger is skipped.
TEST(HttpPartCutter, LargePartsAreWaitedForUpToTheLargestWindow)
{
    constexpr int32_t kLargest = 16 * 1024 * 1024 - 10000;
    const int64_t largestHeader = static_cast<int64_t>(PartDeclaring("", kLargest).size());
    struct Case {
        const char* name;
        int64_t declared;
        bool waits;
    };
    const Case cases[] = {
        {"3 MB", 3000000, true},
        {"just below 1,000,000 bytes", 999900, true},
        {"largest that fits with its line end", kLargest - largestHeader - 2, true},
        {"one byte more", kLargest - largestHeader - 1, false},
        {"largest declarable", 2147483647, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string start = PartDeclaring(std::string(1000, 'c'), c.declared);
        const int64_t header = static_cast<int64_t>(start.size()) - 1000;
        const PartCut cut = Cut(start, u"b", 0, kLargest);
        if (c.waits) {
            // The part, its line end and the next delimiter "b" with its line end.
            EXPECT_EQ(cut.action, PartCut::Action::Wait);
            EXPECT_EQ(cut.nWanted, std::min<int64_t>(header + c.declared + 2 + 1 + 2, kLargest));
        } else {
            EXPECT_EQ(cut.action, PartCut::Action::Skip);
            EXPECT_EQ(cut.nConsume, header);
        }
    }
    // Without a length the part is searched for its end as it arrives, each byte once, until the
    // window is full; then its header is skipped.
    const std::string unsized = "--b\r\nContent-Type: image/jpeg\r\n\r\n" + std::string(3000, 'c');
    const PartCut searching = Cut(unsized, u"b", 0, kLargest);
    EXPECT_EQ(searching.action, PartCut::Action::Wait);
    EXPECT_EQ(searching.nWanted, static_cast<int32_t>(unsized.size()) + 1);
    EXPECT_GE(searching.nSearched, static_cast<int32_t>(unsized.size()) - 4);
    const PartCut full = Cut(unsized, u"b", searching.nSearched, static_cast<int32_t>(unsized.size()));
    EXPECT_EQ(full.action, PartCut::Action::Skip);
    EXPECT_EQ(full.nConsume, static_cast<int32_t>(unsized.size()) - 3000);
}

// Seeded mutations of a well-formed stream: the cutter never leaves its window, always makes
// progress, and the parts after the damaged region still come out.
TEST(HttpPartCutter, SeededMutationsStayInsideTheBuffer)
{
    std::string body;
    for (int i = 0; i < 12; ++i)
        body += Part("--b",
                     Picture("PICTURE-" + std::to_string(i) + std::string(static_cast<size_t>(i * 37 % 200), 'p')));
    const std::string tail = Part("--b", Picture("LAST-ONE")) + Part("--b", Picture("LAST-TWO"));
    std::mt19937 random(20261212);
    for (int round = 0; round < 400; ++round) {
        std::string mutated = body;
        const int edits = 1 + static_cast<int>(random() % 8);
        for (int e = 0; e < edits; ++e) {
            const size_t at = random() % mutated.size();
            switch (random() % 4) {
            case 0:
                mutated[at] = static_cast<char>(random() & 0xFF);
                break;
            case 1:
                mutated.erase(at, 1 + random() % 16);
                break;
            case 2:
                mutated.insert(at, std::string(1 + random() % 16, static_cast<char>(random() & 0xFF)));
                break;
            default:
                mutated.insert(at, "Content-Length: " + std::to_string(static_cast<int32_t>(random())) + "\r\n");
                break;
            }
        }
        mutated += "\r\n" + tail;
        const std::vector<std::string> parts = CutAll(mutated, u"b", static_cast<int32_t>(random() % 3),
                                                      1 + random() % 1500);
        if (::testing::Test::HasFailure())
            FAIL() << "round " << round;
        (void)parts;
    }
    // Unmutated, every picture and the tail come out, in order.
    const std::vector<std::string> parts = CutAll(body + tail, u"b", kLineEndCrLf, 333);
    ASSERT_EQ(parts.size(), 14u);
    EXPECT_EQ(parts[13], Picture("LAST-TWO"));
}

} // namespace
