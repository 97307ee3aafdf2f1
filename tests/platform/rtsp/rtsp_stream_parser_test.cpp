// The RTSP stream item parser: responses whole and in pieces, interleaved frames between them,
// bodies, server requests, and hostile lengths and headers.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/rtsp/rtsp_stream_parser.h"

namespace {

struct Parsed {
    RtspParseResult result;
    RtspStreamItem item;
    std::string error;
};

Parsed Parse(std::string_view input)
{
    Parsed parsed;
    parsed.result = ParseRtspStreamItem(input, parsed.item, parsed.error);
    return parsed;
}

// Every item of a complete stream, fed at once.
std::vector<RtspStreamItem> ParseAll(std::string_view input, RtspParseResult& last)
{
    std::vector<RtspStreamItem> items;
    while (true) {
        RtspStreamItem item;
        std::string error;
        last = ParseRtspStreamItem(input, item, error);
        if (last != RtspParseResult::Item) {
            return items;
        }
        input.remove_prefix(item.nConsumed);
        items.push_back(std::move(item));
    }
}

const std::string kResponse =
    "RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Type: application/sdp\r\nContent-Length: 5\r\n\r\nv=0\r\n";

TEST(RtspProtocolStreamParser, ResponseWithBody)
{
    const Parsed parsed = Parse(kResponse + "RTSP/1.0");
    ASSERT_EQ(parsed.result, RtspParseResult::Item);
    ASSERT_EQ(parsed.item.kind, RtspStreamItem::Kind::Message);
    const RtspMessage& message = parsed.item.message;
    EXPECT_TRUE(message.bIsResponse);
    EXPECT_EQ(message.nStatusCode, 200u);
    EXPECT_EQ(message.strReason, "OK");
    ASSERT_NE(message.Header("cseq"), nullptr);
    EXPECT_EQ(*message.Header("CSEQ"), "2");
    EXPECT_EQ(message.strBody, "v=0\r\n");
    EXPECT_EQ(parsed.item.nConsumed, kResponse.size());
    EXPECT_EQ(message.StatusLine(), "200 OK");
}

TEST(RtspProtocolStreamParser, EveryProperPrefixNeedsMore)
{
    const std::string stream = kResponse + std::string("$\x01\x00\x02", 4) + "ab";
    for (size_t n = 0; n < kResponse.size(); ++n) {
        EXPECT_EQ(Parse(std::string_view(stream).substr(0, n)).result, RtspParseResult::NeedMore) << n;
    }
    const std::string_view frame = std::string_view(stream).substr(kResponse.size());
    for (size_t n = 0; n < frame.size(); ++n) {
        EXPECT_EQ(Parse(frame.substr(0, n)).result, RtspParseResult::NeedMore) << n;
    }
}

TEST(RtspProtocolStreamParser, StreamSplitAtEveryByteGivesTheSameItems)
{
    const std::string stream = std::string("$\x00\x00\x03", 4) + "abc" + kResponse + "\r\n" +
                               "SET_PARAMETER rtsp://h/ RTSP/1.0\nCSeq: 9\nContent-Length: 2\n\nxy" +
                               std::string("$\x03\x00\x00", 4) + "RTSP/1.0 404 Not Found\nCSeq: 3\n\n";
    RtspParseResult last;
    const auto whole = ParseAll(stream, last);
    ASSERT_EQ(last, RtspParseResult::NeedMore);
    ASSERT_EQ(whole.size(), 6u);
    EXPECT_EQ(whole[0].kind, RtspStreamItem::Kind::Interleaved);
    EXPECT_EQ(whole[0].nChannel, 0);
    EXPECT_EQ(whole[0].data, "abc");
    EXPECT_EQ(whole[1].message.strBody, "v=0\r\n");
    EXPECT_EQ(whole[2].kind, RtspStreamItem::Kind::Filler);
    EXPECT_FALSE(whole[3].message.bIsResponse);
    EXPECT_EQ(whole[3].message.strMethod, "SET_PARAMETER");
    EXPECT_EQ(whole[3].message.strBody, "xy");
    EXPECT_EQ(whole[4].nChannel, 3);
    EXPECT_TRUE(whole[4].data.empty());
    EXPECT_EQ(whole[5].message.nStatusCode, 404u);
    EXPECT_EQ(whole[5].message.strReason, "Not Found");

    // Fed in two pieces split anywhere, the same items come out in order.
    for (size_t split = 0; split <= stream.size(); ++split) {
        std::string buffer = stream.substr(0, split);
        size_t nNext = 0;
        size_t nFed = split;
        while (true) {
            RtspStreamItem item;
            std::string error;
            const RtspParseResult result = ParseRtspStreamItem(buffer, item, error);
            ASSERT_NE(result, RtspParseResult::Error) << split;
            if (result == RtspParseResult::NeedMore) {
                if (nFed == stream.size()) {
                    break;
                }
                buffer += stream.substr(nFed);
                nFed = stream.size();
                continue;
            }
            buffer.erase(0, item.nConsumed);
            // Line ends between messages may come as one filler item or several.
            if (item.kind == RtspStreamItem::Kind::Filler) {
                continue;
            }
            while (nNext < whole.size() && whole[nNext].kind == RtspStreamItem::Kind::Filler) {
                ++nNext;
            }
            ASSERT_LT(nNext, whole.size());
            EXPECT_EQ(item.kind, whole[nNext].kind) << split;
            EXPECT_EQ(item.nConsumed, whole[nNext].nConsumed) << split;
            ++nNext;
        }
        EXPECT_EQ(nNext, whole.size()) << split;
    }
}

TEST(RtspProtocolStreamParser, HeaderDetails)
{
    const Parsed parsed = Parse("RTSP/1.0 401 Unauthorized\r\nCSeq:  7  \r\nWWW-Authenticate: Basic realm=\"a\"\r\n"
                                "www-authenticate: Digest realm=\"b\",\r\n  nonce=\"n\"\r\nEmpty:\r\n\r\n");
    ASSERT_EQ(parsed.result, RtspParseResult::Item);
    const RtspMessage& message = parsed.item.message;
    EXPECT_EQ(*message.Header("CSeq"), "7");
    EXPECT_EQ(*message.Header("Empty"), "");
    const auto challenges = message.Headers("WWW-Authenticate");
    ASSERT_EQ(challenges.size(), 2u);
    EXPECT_EQ(challenges[1], "Digest realm=\"b\", nonce=\"n\"");
    EXPECT_EQ(message.Header("Missing"), nullptr);
    EXPECT_EQ(Parse("RTSP/1.0 200\r\n\r\n").item.message.strReason, "");
}

TEST(RtspProtocolStreamParser, HostileInputIsAnError)
{
    const std::vector<std::string> inputs = {
        "RTSP/1.0 20 OK\r\n\r\n",
        "RTSP/1.0 2000 OK\r\n\r\n",
        "RTSP/1.0 2x0 OK\r\n\r\n",
        "RTSP/1.0  200 OK\r\n\r\n",
        "HTTP/1.0 200 OK\r\n\r\n",
        "RTSP/1.0 200 OK\r\nContent-Length: 1048577\r\n\r\n",
        "RTSP/1.0 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n",
        "RTSP/1.0 200 OK\r\nContent-Length: -1\r\n\r\n",
        "RTSP/1.0 200 OK\r\nContent-Length: 1 2\r\n\r\n",
        "RTSP/1.0 200 OK\r\nContent-Length: 0x10\r\n\r\n",
        "RTSP/1.0 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
        "RTSP/1.0 200 OK\r\nno colon\r\n\r\n",
        "RTSP/1.0 200 OK\r\n: empty name\r\n\r\n",
        "RTSP/1.0 200 OK\r\nBad Name: x\r\n\r\n",
        " continuation first\r\n\r\n",
        std::string("RTSP/1.0 200 OK\r\nX: a\0b\r\n\r\n", 27),
        "RTSP/1.0 200 OK\r\nX: a\rb\r\n\r\n",
        "garbage\r\n\r\n",
        std::string(RtspMessage::kMaxHeaderBytes, 'A'),
        "RTSP/1.0 200 OK\r\n" + std::string(RtspMessage::kMaxHeaderBytes, 'A') + ": x\r\n\r\n",
    };
    for (const std::string& input : inputs) {
        const Parsed parsed = Parse(input);
        EXPECT_EQ(parsed.result, RtspParseResult::Error) << input.substr(0, 60);
        if (parsed.result == RtspParseResult::Error) {
            EXPECT_FALSE(parsed.error.empty());
        }
    }
}

TEST(RtspProtocolStreamParser, LargestAllowedSizesAreAccepted)
{
    const std::string body(RtspMessage::kMaxBodyBytes, 'b');
    const Parsed parsed = Parse("RTSP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                                body);
    ASSERT_EQ(parsed.result, RtspParseResult::Item);
    EXPECT_EQ(parsed.item.message.strBody.size(), body.size());

    const std::string payload(0xFFFF, 'p');
    const Parsed frame = Parse(std::string("$\xFF\xFF\xFF", 4) + payload);
    ASSERT_EQ(frame.result, RtspParseResult::Item);
    EXPECT_EQ(frame.item.nChannel, 255);
    EXPECT_EQ(frame.item.data.size(), 0xFFFFu);
}

} // namespace
