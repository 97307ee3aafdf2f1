#pragma once
// The command line of vormel_host.

#include <cstdint>
#include <optional>
#include <string>

struct HostOptions {
    std::string strUrl; // empty: no camera, the idle picture
    std::string strProgId = "VormelMP4IPControl.VormelIPControl";
    std::string strLibrary; // not empty: the control comes from this library file, not the registry
    int32_t nWidth = 640;
    int32_t nHeight = 480;
    bool bCrop = false;
    std::optional<std::string> caption;
    uint32_t clrBack = 0x000000; // OLE_COLOR
    std::optional<uint32_t> nSeconds;
    bool bOffscreen = false;
    std::string strPng;
    bool bPrint = false;
    bool bHelp = false;
};

// Exit codes of vormel_host.
inline constexpr int kExitOrderly = 0;
inline constexpr int kExitRunFailed = 1;
inline constexpr int kExitBadCommandLine = 2;
inline constexpr int kExitNotCreated = 3;
inline constexpr int kExitNotOrderly = 4;

extern const char kHostUsage[];

// False with a one-line reason for a bad command line.
bool ParseHostOptions(int argc, const char* const* argv, HostOptions& options, std::string& error);
