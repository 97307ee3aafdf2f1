// vormel_host run offscreen to its end: the idle picture, what --print reads, the orderly end and
// every failure with its exit code and its one line.
#include "tests/host/host_test_support.h"
#include "tests/host/png_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

// Caption text colour as 0xRRGGBB in the written PNG.
constexpr uint32_t kCaptionColour = 0xDCDCC8;

class HostRun : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_control.Registered()); }
    std::string File(const std::string& name) const
    {
        return (std::filesystem::path(m_control.Folder()) / name).string();
    }

    RegisteredControl m_control;
};

// Pixels of the caption's colour inside the rectangle.
int CaptionPixels(const ScreenPicture& picture, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    int nCount = 0;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x)
            nCount += ColourDistance(picture.At(x, y), kCaptionColour) <= 8;
    return nCount;
}

TEST_F(HostRun, WithoutAnAddressThePictureIsTheCaptionOnTheBackgroundColourAndPrintReadsThroughDispatch)
{
    const std::string png = File("idle.png");
    // --seconds 0 ends the run right after setup. --backcolor is 0xBBGGRR, so 0x603010 is read
    // from the PNG as 0x103060.
    const ProgramRun run = RunHost(
        {"--offscreen", "--seconds", "0", "--caption", "Gate 2", "--backcolor", "0x603010", "--png", png, "--print"});
    ASSERT_EQ(run.nExit, 0) << run.output;
    const auto printed = PrintedValues(run.output);
    // Nine printed values and nine output lines means --print wrote nothing else.
    EXPECT_EQ(printed.size(), 9u) << run.output;
    EXPECT_EQ(printed.at("URL"), "");
    EXPECT_EQ(printed.at("Caption"), "Gate 2");
    // EnableResize prints -1 (VARIANT_TRUE) by default and 0 once --crop is given, as the next
    // test shows.
    EXPECT_EQ(printed.at("EnableResize"), "-1");
    EXPECT_EQ(printed.at("VideoWidth"), "0");
    EXPECT_EQ(printed.at("VideoHeight"), "0");
    EXPECT_EQ(printed.at("Version"), "0x01020100");
    EXPECT_EQ(printed.at("Formats"), "H264;MPEG4;MJPEG");
    EXPECT_NE(printed.at("HWND"), "0");
    // The member names come from the type information in this order.
    EXPECT_EQ(printed.at("Members"), "BackColor;Enabled;HWND;Caption;URL;EnableResize;GetVideoWidth;GetVideoHeight;"
                                     "GetControlVersion;GetSupportedFormats")
        << "read through the type information";
    EXPECT_EQ(OutputLines(run.output).size(), 9u) << "nothing but the printed values: " << run.output;

    ScreenPicture picture;
    ASSERT_TRUE(ReadPng(png, picture));
    ASSERT_EQ(picture.nWidth, 640);
    ASSERT_EQ(picture.nHeight, 480);
    for (const auto& [x, y] : {std::pair{0, 0}, {639, 0}, {0, 479}, {639, 479}, {100, 240}})
        EXPECT_EQ(picture.At(x, y), 0x103060u) << x << "," << y;
    EXPECT_GT(CaptionPixels(picture, 270, 220, 370, 260), 20) << "the caption in the middle";
    // The top 200 rows contain no caption colour, so the caption appears only near the middle.
    EXPECT_EQ(CaptionPixels(picture, 0, 0, 640, 200), 0);
}

TEST_F(HostRun, ALibraryFileCropAndSizeAreHonoured)
{
    const std::string png = File("small.png");
    // The control library is loaded directly by path rather than through the ProgID. Its default
    // Caption is read back.
    const ProgramRun run = RunHost({"--offscreen", "--seconds", "0", "--library", VORMEL_CONTROL_LIBRARY, "--crop",
                                    "--size", "200x90", "--png", png, "--print"});
    ASSERT_EQ(run.nExit, 0) << run.output;
    EXPECT_EQ(PrintedValues(run.output).at("EnableResize"), "0");
    EXPECT_EQ(PrintedValues(run.output).at("Caption"), "Vormel MP4 IP Camera Control");
    ScreenPicture picture;
    ASSERT_TRUE(ReadPng(png, picture));
    EXPECT_EQ(picture.nWidth, 200);
    EXPECT_EQ(picture.nHeight, 90);
}

TEST_F(HostRun, FailuresGiveTheirExitCodeAndOneLine)
{
    // A registered class whose library is gone.
    const std::string moved = File("moved.so");
    // Registers a copy and then deletes it, leaving the default ProgID registered to a missing
    // file. The third case, with no --progid or --library, depends on this and reports that path.
    std::filesystem::copy_file(VORMEL_CONTROL_LIBRARY, moved);
    ASSERT_EQ(RunProgram({VORMEL_REGSVR, moved}).nExit, 0);
    std::filesystem::remove(moved);

    struct Case {
        std::vector<std::string> arguments;
        int nExit;
        std::string line;
    };
    const Case cases[] = {
        {{"--progid", "Nobody.Here"}, 3, "vormel_host: ProgID Nobody.Here is not registered"},
        {{"--library", "/nonexistent/VormelMP4IPControl.so"},
         3,
         "vormel_host: library not found: /nonexistent/VormelMP4IPControl.so"},
        {{"--offscreen", "--seconds", "0"}, 3, "vormel_host: library not found: " + moved},
        {{"--library", REGSVR_TEST_SERVER},
         3,
         std::string("vormel_host: entry point DllCanUnloadNow missing in ") + REGSVR_TEST_SERVER},
        {{"--sizes", "1x1"}, 2, "vormel_host: unknown option --sizes (see --help)"},
        {{"--offscreen"},
         2,
         "vormel_host: --offscreen needs --seconds N, since nothing else ends the run (see --help)"},
        {{"--offscreen", "--seconds", "0", "--library", VORMEL_CONTROL_LIBRARY, "--png", "/nonexistent/x.png"},
         1,
         "vormel_host: cannot write /nonexistent/x.png"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        // Exit code 2 marks command-line errors, which are checked as given. Every other case gets
        // "--offscreen --seconds 0" prepended, unless it already starts with --offscreen, so it
        // needs no display and ends at once.
        if (c.nExit != 2 && arguments[0] != "--offscreen")
            arguments.insert(arguments.begin(), {"--offscreen", "--seconds", "0"});
        const ProgramRun run = RunHost(arguments);
        EXPECT_EQ(run.nExit, c.nExit) << ::testing::PrintToString(c.arguments) << run.output;
        EXPECT_EQ(OutputLines(run.output), std::vector<std::string>{c.line}) << ::testing::PrintToString(c.arguments);
    }
}

TEST_F(HostRun, WithoutADisplayOneLineSaysSoAndSuggestsOffscreen)
{
    // Saves both display variables and points DISPLAY at :65000, where no X server is expected, so
    // the host cannot open a display.
    const std::string display = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
    const std::string wayland = std::getenv("WAYLAND_DISPLAY") != nullptr ? std::getenv("WAYLAND_DISPLAY") : "";
    ::setenv("DISPLAY", ":65000", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    const ProgramRun run = RunHost({"--seconds", "0"});
    // The environment is restored right after the run, before any assertion can end the test.
    // WAYLAND_DISPLAY is set again only if it was non-empty.
    display.empty() ? ::unsetenv("DISPLAY") : ::setenv("DISPLAY", display.c_str(), 1);
    if (!wayland.empty())
        ::setenv("WAYLAND_DISPLAY", wayland.c_str(), 1);

    EXPECT_EQ(run.nExit, 1) << run.output;
    const auto lines = OutputLines(run.output);
    ASSERT_EQ(lines.size(), 1u) << run.output;
    EXPECT_TRUE(lines[0].starts_with("vormel_host: no display (")) << lines[0];
    EXPECT_NE(lines[0].find("--offscreen --seconds N --png FILE"), std::string::npos) << lines[0];
}

TEST_F(HostRun, ALibraryThatStaysInUseMakesTheEndNotOrderly)
{
    // The held server's DllCanUnloadNow always returns S_FALSE (1), so the end is not orderly and
    // the run exits with 4 and this line.
    const ProgramRun run = RunHost({"--offscreen", "--seconds", "0", "--library", HELD_SERVER});
    EXPECT_EQ(run.nExit, 4) << run.output;
    EXPECT_EQ(OutputLines(run.output),
              std::vector<std::string>{std::string("vormel_host: ") + HELD_SERVER +
                                       " is still in use: DllCanUnloadNow returned 0x00000001; an object or a server "
                                       "lock of the library is still alive"});
}

} // namespace
