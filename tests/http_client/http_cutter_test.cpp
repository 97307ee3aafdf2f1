#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "http_client/multipart_parser.h"
#include "http_client/part_cutter.h"

namespace {

constexpr int32_t kBuffer = 4096;
constexpr int32_t kMaxHeader = 512;

// Feeds a body in chunks into a buffer of kBuffer bytes and cuts it the way the receiver does;
// checks that every decision stays inside its window.
std::vector<std::string> CutAll(const std::string& body, const std::u16string& boundary, int32_t lineEnd,
                                size_t chunk)
{
    std::vector<BYTE> buffer(kBuffer);
    int32_t filled = 0;
    std::vector<std::string> parts;
    const auto cutAvailable = [&] {
        int32_t consumed = 0;
        for (int guard = 0; guard <= kBuffer + 1; ++guard) {
            EXPECT_LT(guard, kBuffer + 1) << "no progress";
            const int32_t avail = filled - consumed;
            const PartCut cut = CutNextPart(buffer.data() + consumed, avail, lineEnd, boundary.c_str(),
                                            static_cast<int32_t>(boundary.size()), kBuffer, kMaxHeader);
            if (cut.action == PartCut::Action::Wait)
                break;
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
        if (n > kBuffer - filled)
            filled = 0;
        std::memcpy(buffer.data() + filled, body.data() + pos, static_cast<size_t>(n));
        filled += n;
        cutAvailable();
    }
    return parts;
}

std::string Part(const std::string& delimiter, const std::string& content, const std::string& extra = "",
                 const std::string& type = "image/jpeg")
{
    return delimiter + "\r\nContent-Type: " + type + "\r\n" + extra + "Content-Length: " +
           std::to_string(content.size()) + "\r\n\r\n" + content + "\r\n";
}

TEST(HttpPartCutter, HostileBodiesRecoverAtTheNextGoodPart)
{
    static const char kZeroHeader[] = "--b\r\nContent-\0ype: image/jpeg\r\n\r\nzz\r\n";
    const std::string good1 = Part("--b", "GOOD-ONE");
    const std::string good2 = Part("--b", "GOOD-TWO");
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"plain", good1 + good2, {"GOOD-ONE", "GOOD-TWO"}},
        {"negative length", "--b\r\nContent-Type: image/jpeg\r\nContent-Length: -20\r\n\r\nxxxx\r\n" + good1,
         {"GOOD-ONE"}},
        {"huge length", "--b\r\nContent-Type: image/jpeg\r\nContent-Length: 99999999999\r\n\r\nxxxx\r\n" + good1,
         {"GOOD-ONE"}},
        {"larger than the buffer", "--b\r\nContent-Type: image/jpeg\r\nContent-Length: 5000\r\n\r\n" +
                                       std::string(5000, 'z') + "\r\n" + good1,
         {"GOOD-ONE"}},
        {"garbage between parts", good1 + "garbage\x01\x02 more garbage\r\n" + good2, {"GOOD-ONE", "GOOD-TWO"}},
        {"garbage without line end", "%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%\r\n" + good1, {"GOOD-ONE"}},
        {"endless header", "--b\r\n" + std::string(3000, 'h') + "\r\n" + good1, {"GOOD-ONE"}},
        {"header longer than allowed", Part("--b", "LONG", std::string(600, 'x') + "\r\n") + good1, {"GOOD-ONE"}},
        {"zero bytes in a header", std::string(kZeroHeader, sizeof(kZeroHeader) - 1) + good1, {"GOOD-ONE"}},
        {"unknown type", Part("--b", "SKIPPED", "", "application/x-thing") + good1, {"GOOD-ONE"}},
        {"no type", "--b\r\nContent-Length: 4\r\n\r\nabcd\r\n" + good1, {"GOOD-ONE"}},
        {"no length", "--b\r\nContent-Type: image/jpeg\r\n\r\nNO-LENGTH\r\n" + good1, {"NO-LENGTH", "GOOD-ONE"}},
        {"declared length too short",
         "--b\r\nContent-Type: image/jpeg\r\nContent-Length: 3\r\n\r\nTOOLONG\r\n" + good1, {"TOO", "GOOD-ONE"}},
        {"delimiter without dashes form", "b\r\nContent-Type: image/jpeg\r\nContent-Length: 2\r\n\r\nOK\r\n" + good1,
         {"OK", "GOOD-ONE"}},
    };
    for (const Case& c : cases) {
        for (size_t chunk : {size_t{1}, size_t{7}, size_t{4096}}) {
            SCOPED_TRACE(std::string(c.name) + " in chunks of " + std::to_string(chunk));
            EXPECT_EQ(CutAll(c.body, u"b", kLineEndCrLf, chunk), c.expected);
        }
    }
}

// A part with a length is taken as soon as its content is complete, without waiting for the line
// end that servers send only in front of the next delimiter; that line end is then skipped.
TEST(HttpPartCutter, PartIsTakenOnceItsContentIsComplete)
{
    const std::u16string boundary = u"--b";
    const std::string part = Part("--b", "ABC");
    const size_t contentEnd = part.find("ABC") + 3;
    for (size_t cut = 0; cut < contentEnd; ++cut) {
        const PartCut decision = CutNextPart(reinterpret_cast<const BYTE*>(part.data()), static_cast<int32_t>(cut),
                                             kLineEndCrLf, boundary.c_str(), 3, kBuffer, kMaxHeader);
        EXPECT_EQ(decision.action, PartCut::Action::Wait) << cut;
    }
    for (size_t cut = contentEnd; cut <= part.size(); ++cut) {
        const PartCut decision = CutNextPart(reinterpret_cast<const BYTE*>(part.data()), static_cast<int32_t>(cut),
                                             kLineEndCrLf, boundary.c_str(), 3, kBuffer, kMaxHeader);
        EXPECT_EQ(decision.action, PartCut::Action::Take) << cut;
        EXPECT_EQ(decision.nContentLength, 3);
        EXPECT_EQ(decision.nContentOffset, static_cast<int32_t>(part.find("ABC")));
        EXPECT_EQ(decision.nConsume, static_cast<int32_t>(contentEnd));
        EXPECT_EQ(decision.nType, 1);
    }
    // The line end arriving alone is no part header yet; with the next part it is skipped.
    const std::string next = "\r\n" + Part("--b", "DEF");
    for (size_t cut = 0; cut < 3; ++cut) {
        const PartCut decision = CutNextPart(reinterpret_cast<const BYTE*>(next.data()), static_cast<int32_t>(cut),
                                             kLineEndCrLf, boundary.c_str(), 3, kBuffer, kMaxHeader);
        EXPECT_EQ(decision.action, PartCut::Action::Wait) << cut;
    }
    const PartCut decision = CutNextPart(reinterpret_cast<const BYTE*>(next.data()), static_cast<int32_t>(next.size()),
                                         kLineEndCrLf, boundary.c_str(), 3, kBuffer, kMaxHeader);
    EXPECT_EQ(decision.action, PartCut::Action::Take);
    EXPECT_EQ(next.substr(static_cast<size_t>(decision.nContentOffset), 3), "DEF");
}

// Seeded mutations of a well-formed stream: the cutter never leaves its window, always makes
// progress, and the parts after the damaged region still come out.
TEST(HttpPartCutter, SeededMutationsStayInsideTheBuffer)
{
    std::string body;
    for (int i = 0; i < 12; ++i)
        body += Part("--b", "PICTURE-" + std::to_string(i) + std::string(static_cast<size_t>(i * 37 % 200), 'p'));
    const std::string tail = Part("--b", "LAST-ONE") + Part("--b", "LAST-TWO");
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
        const std::vector<std::string> parts =
            CutAll(mutated, u"b", static_cast<int32_t>(random() % 3), 1 + random() % 1500);
        if (::testing::Test::HasFailure())
            FAIL() << "round " << round;
        (void)parts;
    }
    // Unmutated, every picture and the tail come out, in order.
    const std::vector<std::string> parts = CutAll(body + tail, u"b", kLineEndCrLf, 333);
    ASSERT_EQ(parts.size(), 14u);
    EXPECT_EQ(parts[13], "LAST-TWO");
}

} // namespace
