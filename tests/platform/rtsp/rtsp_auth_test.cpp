// MD5 against RFC 1321's test suite, Digest against RFC 2617's example, and the Authorization
// headers of the authenticator.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/rtsp/authenticator.h"
#include "platform/rtsp/md5.h"

namespace {

// The cases run from empty input to 80 bytes, more than one 64-byte block.
TEST(RtspProtocolMd5, Rfc1321TestSuite)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : cases) {
        EXPECT_EQ(Md5::HexDigest(text), digest) << text;
    }
}

// Feeds the same 300 bytes in two pieces at several splits; each split must match the one-shot
// digest.
TEST(RtspProtocolMd5, PiecewiseUpdatesMatchOneUpdate)
{
    std::string text;
    for (int i = 0; i < 300; ++i) {
        // i * 7 wraps modulo 256 on the cast, so the text holds bytes of every range.
        text.push_back(static_cast<char>(i * 7));
    }
    // Splits lie around the 64-byte block and at 55/56, where the length no longer fits after the
    // padding byte in the same block. 0 and 299 leave one piece nearly or fully empty.
    for (size_t split : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 128u, 299u}) {
        Md5 md5;
        md5.Update(std::string_view(text).substr(0, split));
        md5.Update(std::string_view(text).substr(split));
        const Md5::Digest digest = md5.Final();
        std::string hex;
        // High nibble first, lowercase, the same form HexDigest returns.
        for (const uint8_t byte : digest) {
            static constexpr char kHex[] = "0123456789abcdef";
            hex += kHex[byte >> 4];
            hex += kHex[byte & 15];
        }
        EXPECT_EQ(hex, Md5::HexDigest(text)) << split;
    }
}

TEST(RtspProtocolDigest, Rfc2617Example)
{
    // Arguments are user, realm, password, method, URI, nonce, qop, nonce count and client nonce.
    EXPECT_EQ(Authenticator::DigestResponse("Mufasa", "testrealm@host.com", "Circle Of Life", "GET", "/dir/index.html",
                                            "dcd98b7102dd2f0e8b11d0f600bfb0c093", "auth", "00000001", "0a4f113b"),
              "6629fae49393a05397450978507c4ef1");
    // Without qop (RFC 2069): MD5(HA1:nonce:HA2).
    const std::string ha1 = Md5::HexDigest("Mufasa:testrealm@host.com:Circle Of Life");
    const std::string ha2 = Md5::HexDigest("GET:/dir/index.html");
    // With qop, nonce count and client nonce empty, the response omits them and hashes only HA1,
    // nonce and HA2.
    EXPECT_EQ(Authenticator::DigestResponse("Mufasa", "testrealm@host.com", "Circle Of Life", "GET", "/dir/index.html",
                                            "dcd98b7102dd2f0e8b11d0f600bfb0c093", "", "", ""),
              Md5::HexDigest(ha1 + ":dcd98b7102dd2f0e8b11d0f600bfb0c093:" + ha2));
}

TEST(RtspProtocolAuthenticator, BasicHeader)
{
    Authenticator authenticator("Aladdin", "open sesame");
    EXPECT_TRUE(authenticator.HasCredentials());
    // Before any challenge is set, no header is produced.
    EXPECT_EQ(authenticator.AuthorizationHeader("DESCRIBE", "rtsp://h/s"), "");
    AuthChallenge challenge;
    challenge.scheme = AuthChallenge::Scheme::Basic;
    ASSERT_TRUE(authenticator.SetChallenge(challenge));
    EXPECT_EQ(authenticator.AuthorizationHeader("DESCRIBE", "rtsp://h/s"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    // The four inputs give two, one and no '=' of padding, and empty input gives an empty string.
    EXPECT_EQ(Base64Encode(""), "");
    EXPECT_EQ(Base64Encode("f"), "Zg==");
    EXPECT_EQ(Base64Encode("fo"), "Zm8=");
    EXPECT_EQ(Base64Encode("foo"), "Zm9v");
}

TEST(RtspProtocolAuthenticator, DigestHeaderCountsNonceUse)
{
    Authenticator authenticator("Mufasa", "Circle Of Life");
    // Takes a list of header values and yields an optional challenge.
    const auto challenge = ParseWwwAuthenticate(
        {"Digest realm=\"testrealm@host.com\", qop=\"auth\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
         "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\""});
    ASSERT_TRUE(challenge.has_value());
    ASSERT_TRUE(authenticator.SetChallenge(*challenge));
    const std::string first = authenticator.AuthorizationHeader("DESCRIBE", "rtsp://h/s");
    const std::string second = authenticator.AuthorizationHeader("SETUP", "rtsp://h/s/t");
    EXPECT_EQ(first.rfind("Digest username=\"Mufasa\", realm=\"testrealm@host.com\", "
                          "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", uri=\"rtsp://h/s\", response=\"",
                          0),
              0u)
        << first;
    EXPECT_NE(first.find("opaque=\"5ccc069c403ebaf9f0171e9517f40e41\""), std::string::npos);
    EXPECT_NE(first.find("qop=auth, nc=00000001, cnonce=\""), std::string::npos);
    // Each header built with the same nonce raises the count: 00000001, then 00000002.
    EXPECT_NE(second.find("nc=00000002"), std::string::npos);
    // The password itself never appears in the header.
    EXPECT_EQ(first.find("Circle"), std::string::npos);

    // The response in the header is the one computed from its own cnonce.
    const size_t nCnonce = first.find("cnonce=\"") + 8;
    const std::string cnonce = first.substr(nCnonce, first.find('"', nCnonce) - nCnonce);
    const std::string response = Authenticator::DigestResponse(
        "Mufasa", "testrealm@host.com", "Circle Of Life", "DESCRIBE", "rtsp://h/s",
        "dcd98b7102dd2f0e8b11d0f600bfb0c093", "auth", "00000001", cnonce);
    // The header must carry the response computed from the method, URI, nonce count and client
    // nonce it states itself.
    EXPECT_NE(first.find("response=\"" + response + "\""), std::string::npos);
}

TEST(RtspProtocolAuthenticator, DigestRefusesAUserNameThatWouldBreakTheHeader)
{
    AuthChallenge challenge;
    challenge.scheme = AuthChallenge::Scheme::Digest;
    challenge.strNonce = "n";
    // A CR LF, a quote or a backslash in the name makes SetChallenge refuse, and the header then
    // stays empty.
    for (const std::string name : {"a\r\nX-Injected: 1", "a\"b", "a\\b"}) {
        Authenticator authenticator(name, "pw");
        EXPECT_FALSE(authenticator.SetChallenge(challenge)) << name;
        EXPECT_EQ(authenticator.AuthorizationHeader("DESCRIBE", "rtsp://h/s"), "");
    }
}

} // namespace
