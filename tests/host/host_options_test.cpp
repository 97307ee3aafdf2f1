/*
 * Exercises the host's command-line parser through a wrapper that prepends the program name and
 * builds an argv array. The tests check the defaults and the value stored for each option. They
 * check how a leading non-option argument becomes the camera address, and the exact error text for
 * each bad command line. The last test checks how FormatNameValue renders VARIANTs for --print.
 * The parser returns success and writes failure text to an out string; Parsed keeps both beside
 * the options.
 */
#include "host/dispatch_by_name.h"
#include "host/host_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Parsed {
    bool bOk;
    HostOptions options;
    std::string error;
};

// The arguments are taken by value so the program name can be inserted. The argv pointers point
// into these strings, which live until Parse returns and so outlast the parser call.
Parsed Parse(std::vector<std::string> arguments)
{
    // argv[0] is the program name, as main would receive it.
    arguments.insert(arguments.begin(), "vormel_host");
    std::vector<const char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    Parsed parsed;
    parsed.bOk = ParseHostOptions(static_cast<int>(argv.size()), argv.data(), parsed.options, parsed.error);
    return parsed;
}

TEST(HostOptions, DefaultsAndEveryOption)
{
    const Parsed defaults = Parse({});
    ASSERT_TRUE(defaults.bOk) << defaults.error;
    EXPECT_EQ(defaults.options.strProgId, "VormelMP4IPControl.VormelIPControl");
    EXPECT_EQ(defaults.options.nWidth, 640);
    EXPECT_EQ(defaults.options.nHeight, 480);
    EXPECT_TRUE(defaults.options.strUrl.empty());
    // caption and nSeconds are tested for being unset, which differs from holding an empty caption
    // or zero seconds.
    EXPECT_FALSE(defaults.options.caption);
    EXPECT_FALSE(defaults.options.nSeconds);

    const Parsed all = Parse({"--url", "rtsp://127.0.0.1:554/h264", "--library", "/x/lib.so", "--size", "320x200",
                              "--crop", "--caption", "Gate 2", "--backcolor", "0x00FF8000", "--seconds", "0",
                              "--offscreen", "--png", "out.png", "--print"});
    ASSERT_TRUE(all.bOk) << all.error;
    EXPECT_EQ(all.options.strUrl, "rtsp://127.0.0.1:554/h264");
    EXPECT_EQ(all.options.strLibrary, "/x/lib.so");
    EXPECT_EQ(all.options.nWidth, 320);
    EXPECT_EQ(all.options.nHeight, 200);
    EXPECT_TRUE(all.options.bCrop);
    EXPECT_EQ(all.options.caption, "Gate 2");
    EXPECT_EQ(all.options.clrBack, 0x00FF8000u);
    // "--seconds 0" is accepted and stored as a present zero.
    EXPECT_EQ(all.options.nSeconds, 0u);
    EXPECT_TRUE(all.options.bOffscreen);
    EXPECT_EQ(all.options.strPng, "out.png");
    EXPECT_TRUE(all.options.bPrint);

    // An empty --caption value is accepted, while an empty --progid value is refused (see the
    // error cases).
    const Parsed progId = Parse({"--progid", "Other.Class", "--caption", ""});
    ASSERT_TRUE(progId.bOk) << progId.error;
    EXPECT_EQ(progId.options.strProgId, "Other.Class");
    EXPECT_EQ(progId.options.caption, "") << "an empty caption is a caption";
}

// What ./run view passes on: an address first or none, then options.
TEST(HostOptions, TheCameraAddressIsTheFirstArgumentThatIsNoOption)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string url;
        bool bOffscreen;
    };
    // A first argument that is an empty string yields an empty URL without an error, and
    // --offscreen is false unless it is given.
    const Case cases[] = {
        {{"--offscreen", "--seconds", "2"}, "", true},
        {{"http://camera1/x", "--offscreen", "--seconds", "2"}, "http://camera1/x", true},
        {{"rtsp://camera1/x"}, "rtsp://camera1/x", false},
        {{"", "--crop"}, "", false},
        {{"--url", "http://camera1/x"}, "http://camera1/x", false},
    };
    for (const Case& c : cases) {
        const Parsed parsed = Parse(c.arguments);
        ASSERT_TRUE(parsed.bOk) << ::testing::PrintToString(c.arguments) << ": " << parsed.error;
        EXPECT_EQ(parsed.options.strUrl, c.url) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(parsed.options.bOffscreen, c.bOffscreen) << ::testing::PrintToString(c.arguments);
    }
}

TEST(HostOptions, BadCommandLinesAreRefusedWithTheirReason)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    // Only the first argument may be the address: a later bare word is unexpected. Any leading
    // dash makes a word an option. --size bounds are 1 to 16384 on each side. --backcolor requires
    // the 0x prefix, valid hex digits, and a value that fits. --offscreen without --seconds is
    // refused.
    const Case cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"--crop", "camera"}, "unexpected argument camera"},
        {{"camera1/x", "camera2/y"}, "unexpected argument camera2/y"},
        {{"camera1/x", "--url", "camera2/y"}, "the camera address is given twice, first and with --url"},
        {{"-camera1/x"}, "unknown option -camera1/x"},
        {{"--url"}, "option --url needs a value"},
        {{"--progid", ""}, "option --progid needs a value"},
        {{"--crop", "--crop"}, "option --crop given twice"},
        {{"--progid", "A.B", "--library", "x.so"}, "--progid and --library exclude each other"},
        {{"--size", "640"}, "--size takes WxH, each 1 to 16384, not 640"},
        {{"--size", "0x480"}, "--size takes WxH, each 1 to 16384, not 0x480"},
        {{"--size", "16385x10"}, "--size takes WxH, each 1 to 16384, not 16385x10"},
        {{"--size", "-5x10"}, "--size takes WxH, each 1 to 16384, not -5x10"},
        {{"--backcolor", "123456"}, "--backcolor takes a colour 0xBBGGRR, not 123456"},
        {{"--backcolor", "0x"}, "--backcolor takes a colour 0xBBGGRR, not 0x"},
        {{"--backcolor", "0x1000000000"}, "--backcolor takes a colour 0xBBGGRR, not 0x1000000000"},
        {{"--backcolor", "0xGG0000"}, "--backcolor takes a colour 0xBBGGRR, not 0xGG0000"},
        {{"--seconds", "1.5"}, "--seconds takes a whole number of seconds up to 1000000, not 1.5"},
        {{"--seconds", "1000001"}, "--seconds takes a whole number of seconds up to 1000000, not 1000001"},
        {{"--png", ""}, "--png needs a file name"},
        {{"--offscreen"}, "--offscreen needs --seconds N, since nothing else ends the run"},
    };
    for (const Case& c : cases) {
        const Parsed parsed = Parse(c.arguments);
        EXPECT_FALSE(parsed.bOk) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(parsed.error, c.error) << ::testing::PrintToString(c.arguments);
    }
}

TEST(HostOptions, PrintedValuesAreDecimalAsTheVariantHoldsThemOrHex)
{
    // Zero-initialised VARIANT. VARIANT_TRUE is -1, so a true VT_BOOL prints as -1.
    VARIANT value{};
    value.vt = VT_BOOL;
    value.boolVal = VARIANT_TRUE;
    EXPECT_EQ(FormatNameValue("EnableResize", value), "EnableResize=-1");
    value.vt = VT_I4;
    value.lVal = -7;
    EXPECT_EQ(FormatNameValue("VideoWidth", value), "VideoWidth=-7");
    value.vt = VT_UI4;
    value.ulVal = 0x01020100;
    // The same VT_UI4 value prints as eight hex digits when the third argument is true, and in
    // decimal otherwise: 0x01020100 = 16908544.
    EXPECT_EQ(FormatNameValue("Version", value, true), "Version=0x01020100");
    EXPECT_EQ(FormatNameValue("Version", value), "Version=16908544");

    CVariant text;
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(u"H264;MPEG4 \u00e9\u20ac");
    // The UTF-16 BSTR is printed as UTF-8: é becomes C3 A9 and € becomes E2 82 AC.
    EXPECT_EQ(FormatNameValue("Formats", text), "Formats=H264;MPEG4 \xc3\xa9\xe2\x82\xac");
    VARIANT empty{};
    // A zero-initialised VARIANT has vt VT_EMPTY and prints as "?".
    EXPECT_EQ(FormatNameValue("URL", empty), "URL=?");
}

} // namespace
