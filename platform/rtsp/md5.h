#pragma once
// MD5 message digest (RFC 1321), used by HTTP Digest authentication.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class Md5 {
public:
    using Digest = std::array<uint8_t, 16>;

    Md5();
    // Wipes the buffered input.
    ~Md5();
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;

    void Update(const void* pData, size_t nLength);
    void Update(std::string_view text) { Update(text.data(), text.size()); }
    // Ends the message; the object must not be updated afterwards.
    Digest Final();

    // The digest of text as 32 lower-case hexadecimal digits.
    static std::string HexDigest(std::string_view text);

private:
    void Transform(const uint8_t* pBlock);

    std::array<uint32_t, 4> m_state;
    uint64_t m_nTotalBytes = 0;
    std::array<uint8_t, 64> m_buffer{};
    size_t m_nBuffered = 0;
};
