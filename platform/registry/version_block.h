#pragma once
// The version block: its text form as stored in the module (README.md) and the binary form that
// GetFileVersionInfoW hands out and VerQueryValueW reads.

#include <cstdint>
#include <string_view>
#include <vector>

// false for anything but a well-formed block (info is then unchanged).
bool BuildVersionInfo(std::string_view text, std::vector<uint8_t>& info);
