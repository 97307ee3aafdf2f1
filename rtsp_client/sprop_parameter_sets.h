#pragma once
// The NAL units of an SDP "sprop-parameter-sets" value (RFC 6184): Base64 texts separated by commas.

#include <cstdint>
#include <vector>

// Each decoded, non-empty NAL unit in order; a text that is not valid Base64 is skipped.
std::vector<std::vector<uint8_t>> DecodeSpropParameterSets(const char* pValue);
