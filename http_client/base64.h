#pragma once
// Base64 (RFC 4648 alphabet, "=" padding) with MIME line breaks: CR LF after every 76 characters.

#include <cstdint>

// Size of the area Base64Encode zeroes and writes for n input bytes, terminating zero included;
// -1 for a negative n or a size beyond the 32-bit range.
int32_t Base64EncodedLength(int32_t n);

// Zeroes Base64EncodedLength(n) bytes of the destination, then writes the text of the n source bytes.
void Base64Encode(uint8_t* destination, const uint8_t* source, uint32_t n);

// Writes the four characters of one group of 1 to 3 source bytes; any other count writes nothing.
void Base64EncodeGroup(uint8_t* destination, const uint8_t* source, int32_t count);
