#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/rtsp/media_session.h"
#include "platform/rtsp/sdp_description.h"
#include "platform/rtsp/task_scheduler.h"
#include "platform/rtsp/usage_environment.h"
#include "tests/platform/rtsp/test_environment.h"

namespace {

constexpr const char* kGstH264 =
    "v=0\r\n"
    "o=- 1188340656180883 1 IN IP4 127.0.0.1\r\n"
    "s=Session streamed with GStreamer\r\n"
    "i=rtsp-server\r\n"
    "t=0 0\r\n"
    "a=tool:GStreamer\r\n"
    "a=type:broadcast\r\n"
    "a=control:*\r\n"
    "a=range:npt=now-\r\n"
    "m=video 0 RTP/AVP 96\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "b=AS:2000\r\n"
    "a=rtpmap:96 H264/90000\r\n"
    "a=framerate:30\r\n"
    "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0LAHtkDxWhAAAADAEAAAAwDxYuS,aMuMsg==;"
    "profile-level-id=42c01e;level-asymmetry-allowed=1\r\n"
    "a=control:stream=0\r\n"
    "a=ts-refclk:local\r\n"
    "a=mediaclk:sender\r\n";

constexpr const char* kGstMpeg4 =
    "v=0\n"
    "o=- 1 1 IN IP4 127.0.0.1\n"
    "s=Session streamed with GStreamer\n"
    "t=0 0\n"
    "a=control:rtsp://127.0.0.1:8554/mpeg4/\n"
    "a=range:npt=0-10.5\n"
    "m=video 0 RTP/AVP 96\n"
    "a=rtpmap:96 MP4V-ES/90000\n"
    "a=fmtp:96 "
    "profile-level-id=1;CONFIG="
    "000001B001000001B58913000001000000012000C48D8800F50A041E1463000001B24C61766335382E35342E313030\n"
    "a=control:stream=0\n"
    "a=x-dimensions:352,288\n"
    "a=x-framerate:25\n";

constexpr const char* kAudioVideo = "v=0\r\n"
                                    "s=Camera\r\n"
                                    "m=audio 0 RTP/AVP 0\r\n"
                                    "a=control:trackID=1\r\n"
                                    "m=video 0 RTP/AVP 26\r\n"
                                    "a=control:trackID=2\r\n"
                                    "a=framesize:26 640-480\r\n"
                                    "a=framerate:29.97\r\n"
                                    "m=audio 0 RTP/AVP 8\r\n"
                                    "m=video 0 RTP/AVP 33\r\n"
                                    "m=application 0 udp wb\r\n";

class EnvironmentFixture : public ::testing::Test {
protected:
    Environment m_environment;
    BasicUsageEnvironment* m_pEnv = m_environment.pEnv;
};

using RtspMediaSdpTest = EnvironmentFixture;

TEST_F(RtspMediaSdpTest, GStreamerH264Description)
{
    MediaSession* pSession = MediaSession::createNew(*m_pEnv, kGstH264);
    ASSERT_NE(pSession, nullptr) << m_pEnv->getResultMsg();
    EXPECT_STREQ(pSession->sessionName(), "Session streamed with GStreamer");
    EXPECT_STREQ(pSession->controlPath(), "*");
    EXPECT_EQ(pSession->playStartTime(), 0.0f);
    EXPECT_EQ(pSession->playEndTime(), 0.0f);
    ASSERT_TRUE(pSession->hasSubsessions());
    MediaSubsessionIterator it(*pSession);
    MediaSubsession* pSub = it.next();
    ASSERT_NE(pSub, nullptr);
    EXPECT_EQ(it.next(), nullptr);
    EXPECT_STREQ(pSub->mediumName(), "video");
    EXPECT_STREQ(pSub->codecName(), "H264");
    EXPECT_STREQ(pSub->protocolName(), "RTP/AVP");
    EXPECT_STREQ(pSub->controlPath(), "stream=0");
    EXPECT_EQ(pSub->rtpPayloadFormat(), 96);
    EXPECT_EQ(pSub->rtpTimestampFrequency(), 90000u);
    EXPECT_EQ(pSub->videoFPS(), 30u);
    EXPECT_STREQ(pSub->fmtp_spropparametersets(), "Z0LAHtkDxWhAAAADAEAAAAwDxYuS,aMuMsg==");
    EXPECT_STREQ(pSub->fmtp_config(), "");
    it.reset();
    EXPECT_EQ(it.next(), pSub);
    Medium::close(pSession);
}

TEST_F(RtspMediaSdpTest, GStreamerMpeg4DescriptionWithLineFeeds)
{
    MediaSession* pSession = MediaSession::createNew(*m_pEnv, kGstMpeg4);
    ASSERT_NE(pSession, nullptr) << m_pEnv->getResultMsg();
    EXPECT_STREQ(pSession->controlPath(), "rtsp://127.0.0.1:8554/mpeg4/");
    EXPECT_FLOAT_EQ(pSession->playEndTime(), 10.5f);
    MediaSubsessionIterator it(*pSession);
    MediaSubsession* pSub = it.next();
    ASSERT_NE(pSub, nullptr);
    EXPECT_STREQ(pSub->codecName(), "MP4V-ES");
    EXPECT_STREQ(pSub->fmtp_config(), "000001B001000001B58913000001000000012000C48D8800F50A041E1463000001B24C61766335"
                                      "382E35342E313030");
    EXPECT_EQ(pSub->videoWidth(), 352);
    EXPECT_EQ(pSub->videoHeight(), 288);
    EXPECT_EQ(pSub->videoFPS(), 25u);
    Medium::close(pSession);
}

TEST_F(RtspMediaSdpTest, AudioVideoAndStaticPayloadTypes)
{
    MediaSession* pSession = MediaSession::createNew(*m_pEnv, kAudioVideo);
    ASSERT_NE(pSession, nullptr) << m_pEnv->getResultMsg();
    struct Expected {
        const char* pszMedium;
        const char* pszCodec;
        uint8_t nPayload;
        uint32_t nFrequency;
    };
    const Expected expected[] = {{"audio", "PCMU", 0, 8000},
                                 {"video", "JPEG", 26, 90000},
                                 {"audio", "PCMA", 8, 8000},
                                 {"video", "MP2T", 33, 90000},
                                 {"application", "", 0, 0}};
    MediaSubsessionIterator it(*pSession);
    for (const Expected& e : expected) {
        MediaSubsession* pSub = it.next();
        ASSERT_NE(pSub, nullptr) << e.pszMedium;
        EXPECT_STREQ(pSub->mediumName(), e.pszMedium);
        EXPECT_STREQ(pSub->codecName(), e.pszCodec);
        EXPECT_EQ(pSub->rtpPayloadFormat(), e.nPayload);
        EXPECT_EQ(pSub->rtpTimestampFrequency(), e.nFrequency);
    }
    EXPECT_EQ(it.next(), nullptr);
    it.reset();
    it.next();
    MediaSubsession* pVideo = it.next();
    EXPECT_EQ(pVideo->videoWidth(), 640);
    EXPECT_EQ(pVideo->videoHeight(), 480);
    EXPECT_EQ(pVideo->videoFPS(), 29u);
    EXPECT_STREQ(pVideo->controlPath(), "trackID=2");
    Medium::close(pSession);
}

TEST_F(RtspMediaSdpTest, DescriptionWithoutMediaHasNoSubsessions)
{
    MediaSession* pSession = MediaSession::createNew(*m_pEnv, "v=0\r\ns=x\r\n");
    ASSERT_NE(pSession, nullptr);
    EXPECT_FALSE(pSession->hasSubsessions());
    MediaSubsessionIterator it(*pSession);
    EXPECT_EQ(it.next(), nullptr);
    Medium::close(pSession);
}

TEST_F(RtspMediaSdpTest, HostileTextsAreRefusedWithAMessage)
{
    const std::string longLine = "v=0\r\ns=" + std::string(kMaxSdpLineLength, 'x') + "\r\n";
    std::string manyMedia = "v=0\r\n";
    for (size_t i = 0; i <= kMaxSdpMedia; ++i) {
        manyMedia += "m=video 0 RTP/AVP 96\r\n";
    }
    const std::string huge = "v=0\r\n" + std::string(kMaxSdpTextSize, '\n');
    const std::string texts[] = {
        "",
        "RTSP/1.0 200 OK\r\n",
        "<html>v=0</html>",
        "s=no version\r\nv=0\r\n",
        "v=0\r\nthis is not sdp\r\n",
        "v=0\r\n=value\r\n",
        "v=0\r\n1=value\r\n",
        "v=0\r\nm=video\r\n",
        "v=0\r\nm=video x RTP/AVP 96\r\n",
        "v=0\r\nm=video 70000 RTP/AVP 96\r\n",
        "v=0\r\nm=video 0 RTP/AVP 128\r\n",
        "v=0\r\nm=video 0 RTP/AVP dynamic\r\n",
        "v=0\r\nm=video 0 RTP/AVP 96\r\na=control:x\rSETUP rtsp://evil/ RTSP/1.0\r\n",
        "v=0\r\ns=a\r\r\n",
        std::string("v=0\r\ns=a\0b\r\n", 12),
        longLine,
        manyMedia,
        huge,
    };
    for (const std::string& text : texts) {
        std::string strError;
        EXPECT_FALSE(ParseSdpDescription(text, strError)) << text.substr(0, 60);
        EXPECT_FALSE(strError.empty());
        if (text.find('\0') != std::string::npos) {
            continue;
        }
        m_pEnv->setResultMsg("");
        MediaSession* pSession = MediaSession::createNew(*m_pEnv, text.c_str());
        EXPECT_EQ(pSession, nullptr) << text.substr(0, 60);
        EXPECT_STRNE(m_pEnv->getResultMsg(), "") << text.substr(0, 60);
        Medium::close(pSession);
    }
    EXPECT_EQ(MediaSession::createNew(*m_pEnv, nullptr), nullptr);
}

TEST(RtspMediaSdpParserTest, RangesAndNumbers)
{
    struct Case {
        const char* pszRange;
        float fStart;
        float fEnd;
    };
    const Case cases[] = {
        {"a=range:npt=0-", 0.0f, 0.0f},
        {"a=range:npt=now-", 0.0f, 0.0f},
        {"a=range:npt=0-now", 0.0f, 0.0f},
        {"a=range:npt=1.5-10", 1.5f, 10.0f},
        {"a=range:npt=0.000-2147.5", 0.0f, 2147.5f},
        {"a=range:npt=0-1:02:03.5", 0.0f, 3723.5f},
        {"a=range:npt=0-1e10", 0.0f, 0.0f}, // not a decimal: ignored
        {"a=range:npt=0--5", 0.0f, 0.0f},   // negative: ignored
        {"a=range:npt=0-nan", 0.0f, 0.0f},
        {"a=range:npt=0-inf", 0.0f, 0.0f},
        {"a=range:npt=0-1.2.3", 0.0f, 0.0f},
        {"a=range:npt=0-99999999999999999999999999999999999999999999", 0.0f, 0.0f},
        {"a=range:clock=19961108T143720Z-", 0.0f, 0.0f},
        {"a=range:npt=0-0:99:00", 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        std::string strError;
        const std::string text = std::string("v=0\r\n") + c.pszRange + "\r\n";
        const auto sdp = ParseSdpDescription(text, strError);
        ASSERT_TRUE(sdp) << c.pszRange;
        EXPECT_FLOAT_EQ(sdp->fPlayStartTime, c.fStart) << c.pszRange;
        EXPECT_FLOAT_EQ(sdp->fPlayEndTime, c.fEnd) << c.pszRange;
    }
}

TEST(RtspMediaSdpParserTest, MediaAttributesApplyOnlyToTheirPayloadFormat)
{
    std::string strError;
    const auto sdp = ParseSdpDescription("v=0\n"
                                         "m=video 5000/2 RTP/AVP 97 96\n"
                                         "a=rtpmap:96 H264/90000\n"
                                         "a=fmtp:96 config=00\n"
                                         "a=framesize:96 1-2\n"
                                         "a=RTPMAP:97 h264/80000/2\n"
                                         "a=fmtp:97 Sprop-Parameter-Sets = abc ; CONFIG=0102\n"
                                         "a=framerate:-5\n"
                                         "a=x-dimensions:70000,20\n"
                                         "a=x-framerate:12.9\n",
                                         strError);
    ASSERT_TRUE(sdp) << strError;
    ASSERT_EQ(sdp->media.size(), 1u);
    const SdpMediaDescription& media = sdp->media[0];
    EXPECT_EQ(media.nPort, 5000);
    EXPECT_EQ(media.nPayloadFormat, 97);
    EXPECT_EQ(media.strCodecName, "h264");
    EXPECT_EQ(media.nTimestampFrequency, 80000u);
    EXPECT_EQ(media.strFmtpSpropParameterSets, "abc");
    EXPECT_EQ(media.strFmtpConfig, "0102");
    EXPECT_EQ(media.nVideoWidth, 0);
    EXPECT_EQ(media.nVideoHeight, 0);
    EXPECT_EQ(media.nVideoFPS, 12u);
}

TEST(RtspMediaSdpParserTest, MediaLevelRangeExtendsTheSession)
{
    Environment e;
    MediaSession* pSession = MediaSession::createNew(
        *e.pEnv, "v=0\na=range:npt=0-5\nm=video 0 RTP/AVP 96\na=range:npt=0-7.25\n");
    ASSERT_NE(pSession, nullptr);
    EXPECT_FLOAT_EQ(pSession->playEndTime(), 7.25f);
    Medium::close(pSession);
}

TEST(RtspMediaConfigTest, GeneralConfigStrings)
{
    struct Case {
        const char* pszText;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {"000001B001", {0x00, 0x00, 0x01, 0xB0, 0x01}},
        {"abCDef", {0xAB, 0xCD, 0xEF}},
        {"", {}},
        {"0", {}},
        {"00G0", {}},
        {"00 0", {}},
        {"0x01", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseGeneralConfigStr(c.pszText), c.expected) << c.pszText;
    }
    EXPECT_TRUE(parseGeneralConfigStr(nullptr).empty());
}

TEST(RtspMediaConfigTest, SPropParameterSets)
{
    using Units = std::vector<std::vector<uint8_t>>;
    struct Case {
        const char* pszText;
        Units expected;
    };
    const Case cases[] = {
        {"Z0IAHg==,aM48gA==", {{0x67, 0x42, 0x00, 0x1E}, {0x68, 0xCE, 0x3C, 0x80}}},
        {"Z0IAHg,aM48gA", {{0x67, 0x42, 0x00, 0x1E}, {0x68, 0xCE, 0x3C, 0x80}}},
        {" Z0IAHg== , ,aM48gA==,", {{0x67, 0x42, 0x00, 0x1E}, {0x68, 0xCE, 0x3C, 0x80}}},
        {"Z0I*Hg==,aM48gA==", {{0x68, 0xCE, 0x3C, 0x80}}},
        {"Z,aM48gA==", {{0x68, 0xCE, 0x3C, 0x80}}},
        {"Z0IAHg=,aA==", {{0x68}}},
        {"", {}},
        {"====", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseSPropParameterSets(c.pszText), c.expected) << c.pszText;
    }
    EXPECT_TRUE(parseSPropParameterSets(nullptr).empty());
}

} // namespace
