/*
 * Parses the three RTSP response headers the client acts on into the structs declared alongside,
 * returning nothing when a recognised value is malformed. Transport and Session values are split
 * on semicolons, and each known parameter is range-checked through ParseRange or ParseDecimal.
 * WWW-Authenticate values go through ChallengeReader, a cursor over one header value that reads a
 * scheme, an optional token68 credential and name=value parameters. ParseChallenges keeps the
 * Basic challenges and the usable Digest challenges, and ParseWwwAuthenticate picks one of them.
 */
#include "platform/rtsp/rtsp_headers.h"

#include "platform/rtsp/rtsp_text.h"

using rtsp_text::EqualsNoCase;
using rtsp_text::HexValue;
using rtsp_text::IsTokenChar;
using rtsp_text::IsVisibleAscii;
using rtsp_text::ParseDecimal;
using rtsp_text::Trim;

namespace {

// Cap on a challenge parameter's value after unescaping, so that each stored value stays bounded.
constexpr size_t kMaxParamValueLength = 1024;

// "a" or "a-b", both within [nMin, nMax].
bool ParseRange(std::string_view text, uint32_t nMin, uint32_t nMax, std::optional<uint32_t>& first,
                std::optional<uint32_t>& second)
{
    // Without a dash, substr(0, npos) yields the whole text and second is left untouched. For
    // example, "6970-6971" with [1, 65535] gives 6970 and 6971.
    const size_t nDash = text.find('-');
    first = ParseDecimal(text.substr(0, nDash), nMax);
    // nMax is handed to ParseDecimal as its limit, while nMin is checked here, so "0" fails a
    // minimum of 1.
    if (!first || *first < nMin) {
        return false;
    }
    if (nDash != std::string_view::npos) {
        second = ParseDecimal(text.substr(nDash + 1), nMax);
        if (!second || *second < nMin) {
            return false;
        }
    }
    return true;
}

bool IsPrintable(std::string_view text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Only 0x20 to 0x7E pass, so tab, DEL and bytes above 0x7F are refused.
        if (byte < 0x20 || byte >= 0x7F) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<RtspTransport> ParseTransportHeader(std::string_view value)
{
    // Several specifications may be listed; an answer names the chosen one first.
    value = value.substr(0, value.find(','));
    RtspTransport transport;
    bool bFirst = true;
    // For example, "RTP/AVP/TCP;unicast;interleaved=0-1" sets bTcp with channels 0 and 1;
    // "unicast" has no '=' and is ignored as an unknown name.
    while (true) {
        const size_t nSemicolon = value.find(';');
        const std::string_view part = Trim(value.substr(0, nSemicolon));
        if (bFirst) {
            // The first segment must be the profile, matched without case; plain RTP/AVP and
            // RTP/AVP/UDP leave bTcp false.
            if (EqualsNoCase(part, "RTP/AVP/TCP")) {
                transport.bTcp = true;
            } else if (!EqualsNoCase(part, "RTP/AVP") && !EqualsNoCase(part, "RTP/AVP/UDP")) {
                return std::nullopt;
            }
            bFirst = false;
        } else if (!part.empty()) {
            const size_t nEquals = part.find('=');
            const std::string_view name = Trim(part.substr(0, nEquals));
            const std::string_view param = nEquals == std::string_view::npos ? std::string_view()
                                                                             : Trim(part.substr(nEquals + 1));
            std::optional<uint32_t> first;
            std::optional<uint32_t> second;
            // A parameter given twice overwrites its earlier value.
            if (EqualsNoCase(name, "server_port")) {
                if (!ParseRange(param, 1, 65535, first, second)) {
                    return std::nullopt;
                }
                // ParseRange has bounded both values to 65535, so the casts keep them whole.
                transport.nServerRtpPort = static_cast<uint16_t>(*first);
                if (second) {
                    transport.nServerRtcpPort = static_cast<uint16_t>(*second);
                }
            } else if (EqualsNoCase(name, "interleaved")) {
                if (!ParseRange(param, 0, 255, first, second)) {
                    return std::nullopt;
                }
                transport.nRtpChannel = static_cast<uint8_t>(*first);
                if (second) {
                    transport.nRtcpChannel = static_cast<uint8_t>(*second);
                }
            } else if (EqualsNoCase(name, "source")) {
                // The source is kept as up to 255 printable characters; it is not checked as an
                // address here.
                if (param.empty() || param.size() > 255 || !IsPrintable(param)) {
                    return std::nullopt;
                }
                transport.strSource = std::string(param);
            } else if (EqualsNoCase(name, "ssrc")) {
                // At most eight hex digits fit in 32 bits; each digit shifts in four bits, most
                // significant first, so "1A2B" becomes 0x1A2B.
                if (param.empty() || param.size() > 8) {
                    return std::nullopt;
                }
                uint32_t nSsrc = 0;
                for (const char c : param) {
                    const int nDigit = HexValue(c);
                    if (nDigit < 0) {
                        return std::nullopt;
                    }
                    nSsrc = (nSsrc << 4) | static_cast<uint32_t>(nDigit);
                }
                transport.nSsrc = nSsrc;
            }
        }
        if (nSemicolon == std::string_view::npos) {
            break;
        }
        value = value.substr(nSemicolon + 1);
    }
    return transport;
}

std::optional<RtspSession> ParseSessionHeader(std::string_view value)
{
    const size_t nSemicolon = value.find(';');
    // The id ends at the first ';' or at the end: "47112344;timeout=30" gives that id and a 30
    // second time-out.
    const std::string_view id = Trim(value.substr(0, nSemicolon));
    if (id.empty() || id.size() > RtspSession::kMaxIdLength) {
        return std::nullopt;
    }
    for (const char c : id) {
        // A comma would split the id when it is sent back, so it is refused along with whatever
        // IsVisibleAscii refuses.
        if (!IsVisibleAscii(c) || c == ',') {
            return std::nullopt;
        }
    }
    RtspSession session;
    session.strId = std::string(id);
    std::string_view params = nSemicolon == std::string_view::npos ? std::string_view() : value.substr(nSemicolon + 1);
    while (!params.empty()) {
        const size_t nNext = params.find(';');
        const std::string_view part = Trim(params.substr(0, nNext));
        const size_t nEquals = part.find('=');
        // Parameters other than timeout are skipped; the name matches without case, the limit
        // handed to ParseDecimal is 86400, and a zero value is ignored.
        if (nEquals != std::string_view::npos && EqualsNoCase(Trim(part.substr(0, nEquals)), "timeout")) {
            // A bad time-out keeps the default: the id is what matters.
            if (const auto nTimeout = ParseDecimal(Trim(part.substr(nEquals + 1)), 86400); nTimeout && *nTimeout > 0) {
                session.nTimeoutSeconds = *nTimeout;
            }
        }
        if (nNext == std::string_view::npos) {
            break;
        }
        params = params.substr(nNext + 1);
    }
    return session;
}

namespace {

// Reads challenges of the form: scheme [token68 | param ("," param)*] ("," challenge)*.
class ChallengeReader {
public:
    // The reader only views the text, so the header value must outlive it; m_nPos is the cursor
    // that every method moves.
    explicit ChallengeReader(std::string_view text) : m_text(text) {}

    struct Param {
        std::string name;
        std::string value;
    };

    void SkipSeparators()
    {
        // Commas count as separators, so empty list elements and the commas between challenges or
        // parameters are skipped alike.
        while (m_nPos < m_text.size() && (m_text[m_nPos] == ' ' || m_text[m_nPos] == '\t' || m_text[m_nPos] == ',')) {
            ++m_nPos;
        }
    }
    void SkipSpace()
    {
        while (m_nPos < m_text.size() && (m_text[m_nPos] == ' ' || m_text[m_nPos] == '\t')) {
            ++m_nPos;
        }
    }
    bool AtEnd() const { return m_nPos >= m_text.size(); }

    std::string_view Token()
    {
        // Returns the run of token characters at the cursor, or an empty view without moving when
        // there is none.
        const size_t nStart = m_nPos;
        while (m_nPos < m_text.size() && IsTokenChar(m_text[m_nPos])) {
            ++m_nPos;
        }
        return m_text.substr(nStart, m_nPos - nStart);
    }

    // After a scheme: true when what follows is "name=" (a parameter of this challenge).
    bool ParamFollows()
    {
        // The cursor is restored, so this is pure lookahead. It is what tells a parameter
        // ("realm=") from the next challenge's scheme ("Digest realm"), where the token is
        // followed by a space and not '='.
        const size_t nSaved = m_nPos;
        SkipSeparators();
        const std::string_view name = Token();
        SkipSpace();
        const bool bParam = !name.empty() && m_nPos < m_text.size() && m_text[m_nPos] == '=';
        m_nPos = nSaved;
        return bParam;
    }

    // name=value or name="quoted"; false on a syntax error.
    bool ReadParam(Param& param)
    {
        SkipSeparators();
        param.name = std::string(Token());
        SkipSpace();
        if (param.name.empty() || m_nPos >= m_text.size() || m_text[m_nPos] != '=') {
            return false;
        }
        ++m_nPos;
        SkipSpace();
        param.value.clear();
        // Inside quotes a backslash takes the next character literally, so a\"b yields a"b; a
        // missing closing quote fails.
        if (m_nPos < m_text.size() && m_text[m_nPos] == '"') {
            ++m_nPos;
            while (true) {
                if (m_nPos >= m_text.size()) {
                    return false;
                }
                char c = m_text[m_nPos++];
                if (c == '"') {
                    break;
                }
                if (c == '\\') {
                    if (m_nPos >= m_text.size()) {
                        return false;
                    }
                    c = m_text[m_nPos++];
                }
                param.value.push_back(c);
                // Checked per character, so reading stops as soon as the cap is passed.
                if (param.value.size() > kMaxParamValueLength) {
                    return false;
                }
            }
        } else {
            param.value = std::string(Token());
            // token68 values may end in "=" padding.
            while (m_nPos < m_text.size() && m_text[m_nPos] == '=') {
                param.value.push_back(m_text[m_nPos++]);
            }
            if (param.value.size() > kMaxParamValueLength) {
                return false;
            }
        }
        // Escapes may have let control characters in; they are refused here.
        return IsPrintable(param.value);
    }

    // Skips a token68 credential ("Basic abc=="), if any.
    void SkipToken68()
    {
        SkipSpace();
        // If anything other than ',' or the end follows, what was read was not a lone credential
        // and the cursor goes back. "Basic abc==, Digest ..." consumes "abc==" and stops at the
        // comma.
        const size_t nSaved = m_nPos;
        Token();
        while (m_nPos < m_text.size() && m_text[m_nPos] == '=') {
            ++m_nPos;
        }
        SkipSpace();
        if (m_nPos < m_text.size() && m_text[m_nPos] != ',') {
            m_nPos = nSaved;
        }
    }

private:
    std::string_view m_text;
    size_t m_nPos = 0;
};

bool QopOffersAuth(std::string_view qop)
{
    while (true) {
        const size_t nComma = qop.find(',');
        // Each comma-separated option is trimmed and compared without case, so "auth-int, auth"
        // offers auth and "auth-int" alone does not.
        if (EqualsNoCase(Trim(qop.substr(0, nComma)), "auth")) {
            return true;
        }
        if (nComma == std::string_view::npos) {
            return false;
        }
        qop = qop.substr(nComma + 1);
    }
}

// Adds the usable challenges of one header value to the list; parsing stops where the syntax
// breaks (what came before stays).
void ParseChallenges(std::string_view value, std::vector<AuthChallenge>& usable)
{
    ChallengeReader reader(value);
    while (true) {
        reader.SkipSeparators();
        if (reader.AtEnd()) {
            return;
        }
        // A character that cannot start a token ends parsing, and the challenges already added
        // stay.
        const std::string_view scheme = reader.Token();
        if (scheme.empty()) {
            return;
        }
        std::vector<ChallengeReader::Param> params;
        // A scheme without a following parameter may carry a token68 credential, which is skipped.
        if (!reader.ParamFollows()) {
            reader.SkipToken68();
        }
        while (reader.ParamFollows()) {
            ChallengeReader::Param param;
            // A syntax error drops the challenge being read and every one after it.
            if (!reader.ReadParam(param)) {
                return;
            }
            params.push_back(std::move(param));
        }

        AuthChallenge challenge;
        bool bHaveNonce = false;
        bool bQopPresent = false;
        bool bQopAuth = false;
        for (const auto& param : params) {
            // Unknown names are ignored, and for a repeated name the last value wins.
            if (EqualsNoCase(param.name, "realm")) {
                challenge.strRealm = param.value;
            } else if (EqualsNoCase(param.name, "nonce")) {
                challenge.strNonce = param.value;
                bHaveNonce = true;
            } else if (EqualsNoCase(param.name, "opaque")) {
                challenge.strOpaque = param.value;
            } else if (EqualsNoCase(param.name, "algorithm")) {
                challenge.strAlgorithm = param.value;
            } else if (EqualsNoCase(param.name, "qop")) {
                bQopPresent = true;
                bQopAuth = QopOffersAuth(param.value);
            }
        }
        // Basic is kept whatever its parameters; other unknown schemes are parsed only to get past
        // them.
        if (EqualsNoCase(scheme, "Basic")) {
            challenge.scheme = AuthChallenge::Scheme::Basic;
            usable.push_back(std::move(challenge));
        } else if (EqualsNoCase(scheme, "Digest")) {
            // Digest is kept only with a nonce, MD5 or no algorithm, and qop absent or offering
            // auth; strQop then holds just "auth", even when more was offered.
            const bool bMd5 = challenge.strAlgorithm.empty() || EqualsNoCase(challenge.strAlgorithm, "MD5");
            if (bHaveNonce && bMd5 && (!bQopPresent || bQopAuth)) {
                challenge.scheme = AuthChallenge::Scheme::Digest;
                challenge.strQop = bQopPresent ? "auth" : "";
                usable.push_back(std::move(challenge));
            }
        }
    }
}

} // namespace

std::optional<AuthChallenge> ParseWwwAuthenticate(const std::vector<std::string_view>& values)
{
    std::vector<AuthChallenge> usable;
    for (const std::string_view value : values) {
        ParseChallenges(value, usable);
    }
    // Digest wins over Basic wherever it appears, in any header value; otherwise the first Basic
    // is taken. "Basic realm=x" followed by "Digest nonce=n" yields the Digest one.
    for (const auto& challenge : usable) {
        if (challenge.scheme == AuthChallenge::Scheme::Digest) {
            return challenge;
        }
    }
    if (!usable.empty()) {
        return usable.front();
    }
    // This is also the result for an empty list of values.
    return std::nullopt;
}
