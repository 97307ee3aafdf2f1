/*
 * Turns the host's command line into HostOptions, or into a one-line reason and false. Arguments
 * are taken in order: a first argument without a leading '-' is the camera address, flags set
 * booleans, and the options in kWithValue consume the next argument as their value, which is
 * validated at once. A set of seen options rejects any option given twice. The checks that combine
 * options run after the loop, so the order of options on the command line does not matter to them.
 */
#include "host/host_options.h"

#include <charconv>
#include <cstring>
#include <set>
#include <string_view>

#include "platform/window/gdi.h"

// Printed text only; the rules it states about the address, --offscreen and the exclusive options
// are the ones ParseHostOptions enforces.
const char kHostUsage[] =
    "usage: vormel_host [URL | --url URL] [--progid PROGID | --library PATH] [--size WxH] [--crop]\n"
    "                   [--caption TEXT] [--backcolor 0xBBGGRR] [--seconds N]\n"
    "                   [--offscreen] [--png FILE] [--print]\n"
    "Shows a camera in a window through the camera control, created by ProgID through the registry\n"
    "(default VormelMP4IPControl.VormelIPControl) or from a library file. The camera's address is\n"
    "the first argument, unless that starts with - (an option), or the value of --url. The window\n"
    "is titled with the address without its credentials and shows the control's idle picture while\n"
    "the address is set. It closes with its close button, Escape or q; --seconds N ends the run\n"
    "after N seconds. --offscreen runs without a display (it needs --seconds). --png FILE writes the\n"
    "control's window as last painted, --print its properties as name=value lines, both at the end.\n"
    "Exit codes: 0 the run ended in order, 1 the run failed (no display, the address refused, no\n"
    "picture came, the PNG not written), 2 a bad command line, 3 the control cannot be created,\n"
    "4 the end was not orderly (the control's library is still in use).\n";

namespace {

template <class T>
bool ParseNumber(std::string_view text, T& value, int nBase = 10)
{
    if (text.empty())
        return false;
    const auto [pEnd, ec] = std::from_chars(text.data(), text.data() + text.size(), value, nBase);
    // The whole text must be a number: "12a" stops at 'a' and fails the end check, a sign is
    // refused for an unsigned T, and a value outside T's range gives result_out_of_range.
    return ec == std::errc() && pEnd == text.data() + text.size();
}

bool ParseSize(std::string_view text, int32_t& nWidth, int32_t& nHeight)
{
    // Only a lowercase 'x' separates the two numbers, so "640X480" fails, and "640x480x2" fails
    // because "480x2" is not a whole number.
    const size_t nX = text.find('x');
    return nX != std::string_view::npos && ParseNumber(text.substr(0, nX), nWidth) &&
           ParseNumber(text.substr(nX + 1), nHeight) && nWidth > 0 && nHeight > 0 && nWidth <= kMaxBitmapSide &&
           nHeight <= kMaxBitmapSide;
}

bool ParseColor(std::string_view text, uint32_t& clr)
{
    // At least one digit and at most eight after the 0x prefix, so "0xFF8000" gives 0xFF8000,
    // while "0x" or nine digits fail before parsing.
    return text.size() > 2 && text.size() <= 10 && (text.starts_with("0x") || text.starts_with("0X")) &&
           ParseNumber(text.substr(2), clr, 16);
}

} // namespace

bool ParseHostOptions(int argc, const char* const* argv, HostOptions& options, std::string& error)
{
    // Reset to defaults so that nothing from an earlier call survives.
    options = HostOptions{};
    std::set<std::string_view> seen;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        // Only an argument that does not start with '-' is a camera address, and only the first.
        if (i == 1 && !option.starts_with("-")) {
            options.strUrl = option;
            // A positional address is recorded as "URL" in seen, so a later --url can be told
            // apart from a plain duplicate.
            seen.insert("URL");
            continue;
        }
        if (option == "--url" && seen.contains("URL")) {
            error = "the camera address is given twice, first and with --url";
            return false;
        }
        // Duplicates are refused before any meaning is taken, so even a repeated --help fails;
        // --help and -h count as different options.
        if (!seen.insert(option).second) {
            error = "option " + std::string(option) + " given twice";
            return false;
        }
        if (option == "--help" || option == "-h") {
            options.bHelp = true;
            continue;
        }
        if (option == "--crop" || option == "--offscreen" || option == "--print") {
            (option == "--crop" ? options.bCrop : option == "--offscreen" ? options.bOffscreen : options.bPrint) = true;
            continue;
        }
        static const std::set<std::string_view> kWithValue = {"--url",     "--progid",    "--library", "--size",
                                                              "--caption", "--backcolor", "--seconds", "--png"};
        if (!kWithValue.contains(option)) {
            // Any argument after the first that lacks a leading '-' is unexpected.
            error = option.starts_with("-") ? "unknown option " + std::string(option)
                                            : "unexpected argument " + std::string(option);
            return false;
        }
        if (i + 1 >= argc) {
            error = "option " + std::string(option) + " needs a value";
            return false;
        }
        // The value is consumed as it is, so --caption -x takes "-x" as the caption.
        const std::string_view value = argv[++i];
        if (option == "--url") {
            options.strUrl = value;
        } else if (option == "--progid" || option == "--library") {
            // Only --progid, --library and --png refuse an empty value.
            if (value.empty()) {
                error = "option " + std::string(option) + " needs a value";
                return false;
            }
            (option == "--progid" ? options.strProgId : options.strLibrary) = value;
        } else if (option == "--size") {
            if (!ParseSize(value, options.nWidth, options.nHeight)) {
                error = "--size takes WxH, each 1 to " + std::to_string(kMaxBitmapSide) + ", not " + std::string(value);
                return false;
            }
        } else if (option == "--caption") {
            options.caption = std::string(value);
        } else if (option == "--backcolor") {
            if (!ParseColor(value, options.clrBack)) {
                error = "--backcolor takes a colour 0xBBGGRR, not " + std::string(value);
                return false;
            }
        } else if (option == "--seconds") {
            uint32_t nSeconds = 0;
            // 0 parses, but the --offscreen check below treats it as not given.
            if (!ParseNumber(value, nSeconds) || nSeconds > 1'000'000) {
                error = "--seconds takes a whole number of seconds up to 1000000, not " + std::string(value);
                return false;
            }
            options.nSeconds = nSeconds;
        } else {
            // Only --png reaches here, since every other member of kWithValue has a branch above.
            if (value.empty()) {
                error = "--png needs a file name";
                return false;
            }
            options.strPng = value;
        }
    }
    // Checked after the loop, so the two are refused in either order.
    if (seen.contains("--progid") && seen.contains("--library")) {
        error = "--progid and --library exclude each other";
        return false;
    }
    // --help waives this check, so --offscreen --help passes without --seconds.
    if (options.bOffscreen && !options.nSeconds && !options.bHelp) {
        error = "--offscreen needs --seconds N, since nothing else ends the run";
        return false;
    }
    return true;
}
