#pragma once
// Credentials for RTSP requests and the answer to a server's challenge: Basic (RFC 7617) and
// Digest with MD5, with or without qop=auth (RFC 7616, RFC 2617). Credentials are wiped when
// replaced or freed and never appear in any text but the Authorization header.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtsp/rtsp_headers.h"

class Authenticator {
public:
    Authenticator() = default;
    Authenticator(std::string_view username, std::string_view password);
    ~Authenticator();
    Authenticator(const Authenticator&) = delete;
    Authenticator& operator=(const Authenticator&) = delete;

    void setUsernameAndPassword(std::string_view username, std::string_view password);
    const char* username() const { return m_strUsername.c_str(); }
    const char* password() const { return m_strPassword.c_str(); }
    bool HasCredentials() const { return !m_strUsername.empty() || !m_strPassword.empty(); }

    // Takes the challenge of a 401 answer: false (and nothing changes) when it cannot be answered
    // with these credentials (a Digest user name with control characters or quotes).
    bool SetChallenge(const AuthChallenge& challenge);
    bool HasChallenge() const { return m_bHaveChallenge; }

    // The value of the Authorization header for a request, empty before a challenge. Digest
    // counts nc up and takes a fresh cnonce each time.
    std::string AuthorizationHeader(std::string_view method, std::string_view uri);

    // The Digest "response" value (32 hex digits); nc and cnonce are used only with qop.
    static std::string DigestResponse(std::string_view username, std::string_view realm, std::string_view password,
                                      std::string_view method, std::string_view uri, std::string_view nonce,
                                      std::string_view qop, std::string_view nc, std::string_view cnonce);

private:
    std::string m_strUsername;
    std::string m_strPassword;
    AuthChallenge m_challenge;
    bool m_bHaveChallenge = false;
    uint32_t m_nNonceCount = 0;
};

// Standard Base64 with padding (RFC 4648).
std::string Base64Encode(std::string_view data);
