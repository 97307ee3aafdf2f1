/*
 * Builds Authorization header values for RTSP requests from stored credentials and the last
 * challenge taken. SetChallenge must succeed before AuthorizationHeader returns anything, and it
 * restarts the nonce count whenever the server's nonce changes. Basic sends Base64 of
 * user:password; Digest hashes HA1, HA2 and the nonce values through Md5 in DigestResponse and
 * quotes each field of the header. Strings that held the password, the credentials or HA1 are
 * wiped before they go out of scope.
 */
#include "platform/rtsp/authenticator.h"

#include <cstdio>
#include <random>

#include "platform/rtsp/md5.h"
#include "platform/rtsp/rtsp_text.h"

namespace {

// Wipes the old value before the new one may take (or free) its buffer.
void Replace(std::string& text, std::string_view value)
{
    rtsp_text::WipeText(text);
    text.assign(value);
}

// Characters that cannot stand in a quoted-string of a header: controls, quote and backslash are
// refused rather than escaped, as servers differ in unescaping them.
bool IsQuotable(std::string_view text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '"' || c == '\\') {
            return false;
        }
    }
    return true;
}

std::string ClientNonce()
{
    // Two 32-bit draws, each printed as 8 zero-padded hex digits, give a 16-character cnonce; the
    // array holds those 16 digits plus the terminator.
    std::random_device random;
    char text[17];
    std::snprintf(text, sizeof(text), "%08x%08x", static_cast<unsigned>(random()), static_cast<unsigned>(random()));
    return text;
}

} // namespace

std::string Base64Encode(std::string_view data)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    // Every 3 input bytes become 4 characters and a partial group is padded to 4, so 5 bytes
    // reserve (5 + 2) / 3 * 4 = 8.
    encoded.reserve((data.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        // The three bytes form a 24-bit number that is split into four 6-bit indices into the
        // alphabet.
        const uint32_t n = (static_cast<uint32_t>(static_cast<uint8_t>(data[i])) << 16) |
                           (static_cast<uint32_t>(static_cast<uint8_t>(data[i + 1])) << 8) |
                           static_cast<uint8_t>(data[i + 2]);
        encoded.push_back(kAlphabet[(n >> 18) & 63]);
        encoded.push_back(kAlphabet[(n >> 12) & 63]);
        encoded.push_back(kAlphabet[(n >> 6) & 63]);
        encoded.push_back(kAlphabet[n & 63]);
    }
    const size_t nRest = data.size() - i;
    // A 1-byte tail gives two characters and "=="; a 2-byte tail gives three characters and "=".
    // For "M" (0x4D), n is 0x4D0000 and the indices are 19 and 16, giving "TQ==".
    if (nRest > 0) {
        uint32_t n = static_cast<uint32_t>(static_cast<uint8_t>(data[i])) << 16;
        if (nRest == 2) {
            n |= static_cast<uint32_t>(static_cast<uint8_t>(data[i + 1])) << 8;
        }
        encoded.push_back(kAlphabet[(n >> 18) & 63]);
        encoded.push_back(kAlphabet[(n >> 12) & 63]);
        encoded.push_back(nRest == 2 ? kAlphabet[(n >> 6) & 63] : '=');
        encoded.push_back('=');
    }
    return encoded;
}

Authenticator::Authenticator(std::string_view username, std::string_view password)
{
    setUsernameAndPassword(username, password);
}

Authenticator::~Authenticator()
{
    rtsp_text::WipeText(m_strUsername);
    rtsp_text::WipeText(m_strPassword);
}

void Authenticator::setUsernameAndPassword(std::string_view username, std::string_view password)
{
    Replace(m_strUsername, username);
    Replace(m_strPassword, password);
}

bool Authenticator::SetChallenge(const AuthChallenge& challenge)
{
    // Only Digest puts the user name inside quotes; Basic carries it in Base64, so any characters
    // pass there.
    if (challenge.scheme == AuthChallenge::Scheme::Digest && !IsQuotable(m_strUsername)) {
        return false;
    }
    // A new nonce makes the next request send nc 00000001; a repeated challenge with the same
    // nonce keeps counting up from where it was.
    if (m_challenge.strNonce != challenge.strNonce) {
        m_nNonceCount = 0;
    }
    m_challenge = challenge;
    m_bHaveChallenge = true;
    return true;
}

std::string Authenticator::DigestResponse(std::string_view username, std::string_view realm, std::string_view password,
                                          std::string_view method, std::string_view uri, std::string_view nonce,
                                          std::string_view qop, std::string_view nc, std::string_view cnonce)
{
    std::string a1;
    a1.reserve(username.size() + realm.size() + password.size() + 2);
    // HA1 is MD5 of username:realm:password.
    a1.append(username).append(":").append(realm).append(":").append(password);
    std::string ha1 = Md5::HexDigest(a1);
    rtsp_text::WipeText(a1);

    std::string a2;
    // HA2 is MD5 of method:uri.
    a2.append(method).append(":").append(uri);
    const std::string ha2 = Md5::HexDigest(a2);

    // Sized once, so that no copy of HA1 is left behind by a reallocation.
    std::string text;
    // The extra 8 covers the at most five colons added below.
    text.reserve(ha1.size() + nonce.size() + nc.size() + cnonce.size() + qop.size() + ha2.size() + 8);
    text.append(ha1).append(":").append(nonce).append(":");
    // Without qop the response is MD5(HA1:nonce:HA2); with qop, nc, cnonce and qop are placed
    // between the nonce and HA2.
    if (!qop.empty()) {
        text.append(nc).append(":").append(cnonce).append(":").append(qop).append(":");
    }
    text.append(ha2);
    rtsp_text::WipeText(ha1);
    std::string response = Md5::HexDigest(text);
    rtsp_text::WipeText(text);
    return response;
}

std::string Authenticator::AuthorizationHeader(std::string_view method, std::string_view uri)
{
    // Before any challenge the result is empty, so the request goes out without the header.
    if (!m_bHaveChallenge) {
        return {};
    }
    if (m_challenge.scheme == AuthChallenge::Scheme::Basic) {
        std::string credentials;
        credentials.reserve(m_strUsername.size() + m_strPassword.size() + 1);
        credentials.append(m_strUsername).append(":").append(m_strPassword);
        std::string encoded = Base64Encode(credentials);
        rtsp_text::WipeText(credentials);
        std::string header;
        // 6 is the length of "Basic ".
        header.reserve(6 + encoded.size());
        header.append("Basic ").append(encoded);
        rtsp_text::WipeText(encoded);
        return header;
    }

    std::string nc;
    std::string cnonce;
    // nc and cnonce are made only when the challenge has a qop; the count is incremented before
    // printing, so the first request on a nonce sends 00000001.
    if (!m_challenge.strQop.empty()) {
        char text[9];
        std::snprintf(text, sizeof(text), "%08x", ++m_nNonceCount);
        nc = text;
        cnonce = ClientNonce();
    }
    const std::string response = DigestResponse(m_strUsername, m_challenge.strRealm, m_strPassword, method, uri,
                                                m_challenge.strNonce, m_challenge.strQop, nc, cnonce);
    // Values from the server are printable (checked by the parser); quotes and backslashes are
    // escaped here.
    const auto quoted = [](std::string_view value) {
        std::string text = "\"";
        for (const char c : value) {
            if (c == '"' || c == '\\') {
                text.push_back('\\');
            }
            text.push_back(c);
        }
        text.push_back('"');
        return text;
    };
    // The user name, realm, nonce, uri and opaque are quoted with escaping; the response, nc and
    // cnonce are hex digits and are written between quotes as they are.
    std::string header = "Digest username=" + quoted(m_strUsername) + ", realm=" + quoted(m_challenge.strRealm) +
                         ", nonce=" + quoted(m_challenge.strNonce) + ", uri=" + quoted(uri) + ", response=\"" +
                         response + "\"";
    if (!m_challenge.strAlgorithm.empty()) {
        // The algorithm token goes out unquoted, exactly as the challenge gave it.
        header += ", algorithm=" + m_challenge.strAlgorithm;
    }
    if (!m_challenge.strOpaque.empty()) {
        header += ", opaque=" + quoted(m_challenge.strOpaque);
    }
    if (!m_challenge.strQop.empty()) {
        // The qop field always reads auth here, whatever list strQop held.
        header += ", qop=auth, nc=" + nc + ", cnonce=\"" + cnonce + "\"";
    }
    return header;
}
