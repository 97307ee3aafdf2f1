/*
 * Parses SDP text line by line into an SdpDescription. The first non-empty line must be "v=", and
 * each "m=" line starts a new SdpMediaDescription. Each "a=" line goes to the latest media record,
 * or to the session when no "m=" line has appeared yet. Only a few attributes are read: rtpmap,
 * fmtp, control, range, frame rate and dimensions. Unknown attributes and line types are skipped,
 * and a malformed recognised attribute leaves the fields it would set as they were. Only size
 * bounds, line syntax, a missing "v=" and bad "m=" lines fail the whole parse.
 */
#include "platform/rtsp/sdp_description.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/rtsp/rtsp_text.h"

using rtsp_text::EqualsNoCase;
using rtsp_text::StartsWithNoCase;
using rtsp_text::Trim;

namespace {

// A non-negative decimal fraction ("29.97"); digits and at most one point, nothing else.
std::optional<double> ParseFraction(std::string_view s)
{
    // The length cap bounds the copy made for strtod.
    if (s.empty() || s.size() > 64) {
        return std::nullopt;
    }
    bool bPoint = false;
    bool bDigit = false;
    for (char c : s) {
        if (c == '.') {
            if (bPoint) {
                return std::nullopt;
            }
            bPoint = true;
        } else if (c >= '0' && c <= '9') {
            bDigit = true;
        } else {
            return std::nullopt;
        }
    }
    // Refuses a lone "." or "..". Forms such as "5." and ".5" pass and are read by strtod.
    if (!bDigit) {
        return std::nullopt;
    }
    // strtod needs a NUL-terminated string, which a string_view does not guarantee.
    const std::string text(s);
    const double d = std::strtod(text.c_str(), nullptr);
    if (!std::isfinite(d)) {
        return std::nullopt;
    }
    return d;
}

// Splits on spaces and tabs; runs of blanks produce no empty words.
std::vector<std::string_view> SplitWords(std::string_view s)
{
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) {
            ++i;
        }
        const size_t nStart = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t') {
            ++i;
        }
        if (i > nStart) {
            words.push_back(s.substr(nStart, i - nStart));
        }
    }
    return words;
}

// "npt=start-end"; an end that is absent or "now" is 0 (open).
bool ParseRange(std::string_view value, float& fStart, float& fEnd)
{
    // For example, "npt=10-20" gives 10 and 20, "npt=5-" gives 5 and 0, and "npt=now-" gives 0 and
    // 0. Both outputs are written only after both sides parse, so a bad range keeps the earlier
    // values.
    value = Trim(value);
    constexpr std::string_view kNpt = "npt=";
    if (!StartsWithNoCase(value, kNpt)) {
        return false;
    }
    value.remove_prefix(kNpt.size());
    const size_t nDash = value.find('-');
    if (nDash == std::string_view::npos) {
        return false;
    }
    const std::string_view startText = Trim(value.substr(0, nDash));
    const std::string_view endText = Trim(value.substr(nDash + 1));
    float fNewStart = 0.0f;
    if (!EqualsNoCase(startText, "now")) {
        const auto start = ParseNptTime(startText);
        if (!start) {
            return false;
        }
        fNewStart = *start;
    }
    float fNewEnd = 0.0f;
    if (!endText.empty() && !EqualsNoCase(endText, "now")) {
        const auto end = ParseNptTime(endText);
        if (!end) {
            return false;
        }
        fNewEnd = *end;
    }
    fStart = fNewStart;
    fEnd = fNewEnd;
    return true;
}

// Whether the payload type that starts an rtpmap, fmtp or framesize attribute is the one of the
// media line.
bool NamesOurFormat(std::string_view payloadType, const SdpMediaDescription& media)
{
    // A media line whose first format is not a number cannot own any of these attributes.
    if (!media.bHasPayloadFormat) {
        return false;
    }
    const auto nPt = rtsp_text::ParseDecimal(payloadType, 127);
    return nPt && *nPt == media.nPayloadFormat;
}

void ParseRtpmap(std::string_view value, SdpMediaDescription& media)
{
    // "96 H264/90000" gives name "H264" and frequency 90000. In "97 MPEG4-GENERIC/48000/2" the
    // rate is cut at the second slash, so the channel count is ignored. An encoding without a
    // slash sets the frequency to 0. Either way, the values from the static payload table are
    // replaced.
    const auto words = SplitWords(value);
    if (words.size() < 2 || !NamesOurFormat(words[0], media)) {
        return;
    }
    const std::string_view encoding = words[1];
    const size_t nSlash = encoding.find('/');
    const std::string_view name = encoding.substr(0, nSlash);
    if (name.empty()) {
        return;
    }
    uint32_t nFrequency = 0;
    if (nSlash != std::string_view::npos) {
        std::string_view rate = encoding.substr(nSlash + 1);
        rate = rate.substr(0, rate.find('/'));
        const auto n = rtsp_text::ParseDecimal(rate, std::numeric_limits<uint32_t>::max());
        if (!n) {
            return;
        }
        nFrequency = static_cast<uint32_t>(*n);
    }
    media.strCodecName = std::string(name);
    media.nTimestampFrequency = nFrequency;
}

void ParseFmtp(std::string_view value, SdpMediaDescription& media)
{
    value = Trim(value);
    const size_t nSpace = value.find_first_of(" \t");
    // The format number and the parameters are separated by the first space or tab, and the number
    // must match the media line's.
    if (nSpace == std::string_view::npos || !NamesOurFormat(value.substr(0, nSpace), media)) {
        return;
    }
    std::string_view params = value.substr(nSpace + 1);
    while (!params.empty()) {
        const size_t nSemi = params.find(';');
        const std::string_view param = Trim(params.substr(0, nSemi));
        // The remainder is advanced before the continue below, so a parameter without "=" is
        // skipped without looping forever.
        params = nSemi == std::string_view::npos ? std::string_view() : params.substr(nSemi + 1);
        const size_t nEq = param.find('=');
        if (nEq == std::string_view::npos) {
            continue;
        }
        const std::string_view key = Trim(param.substr(0, nEq));
        const std::string_view paramValue = Trim(param.substr(nEq + 1));
        // Keys are matched case-insensitively and values are kept as raw text. If a key repeats,
        // its last value wins.
        if (EqualsNoCase(key, "config")) {
            media.strFmtpConfig = std::string(paramValue);
        } else if (EqualsNoCase(key, "sprop-parameter-sets")) {
            media.strFmtpSpropParameterSets = std::string(paramValue);
        }
    }
}

std::optional<uint32_t> ParseFrameRate(std::string_view value)
{
    const auto d = ParseFraction(Trim(value));
    // Values above one million are refused. The cast truncates, so "29.97" gives 29.
    if (!d || *d > 1000000.0) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(*d);
}

// "w,h" (a=x-dimensions) or "w-h" (a=framesize) with the given separator.
bool ParseDimensions(std::string_view value, char cSeparator, SdpMediaDescription& media)
{
    const size_t nSep = value.find(cSeparator);
    if (nSep == std::string_view::npos) {
        return false;
    }
    // Both numbers are parsed before either field is written, so a half-valid pair changes
    // nothing.
    const auto w = rtsp_text::ParseDecimal(Trim(value.substr(0, nSep)), 65535);
    const auto h = rtsp_text::ParseDecimal(Trim(value.substr(nSep + 1)), 65535);
    if (!w || !h) {
        return false;
    }
    media.nVideoWidth = static_cast<uint16_t>(*w);
    media.nVideoHeight = static_cast<uint16_t>(*h);
    return true;
}

void ParseMediaAttribute(std::string_view name, std::string_view value, SdpMediaDescription& media)
{
    if (EqualsNoCase(name, "rtpmap")) {
        ParseRtpmap(value, media);
    } else if (EqualsNoCase(name, "fmtp")) {
        ParseFmtp(value, media);
    } else if (EqualsNoCase(name, "control")) {
        media.strControl = std::string(Trim(value));
    } else if (EqualsNoCase(name, "range")) {
        // The result is ignored on purpose: a malformed range keeps the earlier values.
        ParseRange(value, media.fPlayStartTime, media.fPlayEndTime);
    } else if (EqualsNoCase(name, "framerate") || EqualsNoCase(name, "x-framerate")) {
        if (const auto fps = ParseFrameRate(value)) {
            media.nVideoFPS = *fps;
        }
    } else if (EqualsNoCase(name, "x-dimensions")) {
        ParseDimensions(value, ',', media);
    } else if (EqualsNoCase(name, "framesize")) {
        const auto words = SplitWords(value);
        // The form is "<pt> <w>-<h>", for example "96 1920-1080". It must have exactly two words
        // and name this media's payload type.
        if (words.size() == 2 && NamesOurFormat(words[0], media)) {
            ParseDimensions(words[1], '-', media);
        }
    }
}

void ParseSessionAttribute(std::string_view name, std::string_view value, SdpDescription& sdp)
{
    if (EqualsNoCase(name, "control")) {
        sdp.strControl = std::string(Trim(value));
    } else if (EqualsNoCase(name, "range")) {
        ParseRange(value, sdp.fPlayStartTime, sdp.fPlayEndTime);
    }
}

// "m=<media> <port>[/<count>] <proto> <fmt> ..."
bool ParseMediaLine(std::string_view value, SdpMediaDescription& media)
{
    const auto words = SplitWords(value);
    if (words.size() < 4) {
        return false;
    }
    // "5004/2" gives port 5004; the port count after the slash is discarded.
    const std::string_view portText = words[1].substr(0, words[1].find('/'));
    const auto nPort = rtsp_text::ParseDecimal(portText, 65535);
    if (!nPort) {
        return false;
    }
    media.strMedium = std::string(words[0]);
    media.nPort = static_cast<uint16_t>(*nPort);
    media.strProtocol = std::string(words[2]);
    // The prefix check is case-sensitive. A non-numeric first format is refused only for protocols
    // starting with "RTP".
    const bool bRtp = words[2].substr(0, 3) == "RTP";
    const auto nPt = rtsp_text::ParseDecimal(words[3], 127);
    if (nPt) {
        media.bHasPayloadFormat = true;
        media.nPayloadFormat = static_cast<uint8_t>(*nPt);
        // Fills the codec name and frequency for static types, while dynamic types keep "" and 0.
        // A later a=rtpmap may replace them.
        LookupStaticPayloadType(media.nPayloadFormat, media.strCodecName, media.nTimestampFrequency);
    } else if (bRtp) {
        return false;
    }
    return true;
}

// One row per static RTP payload type, searched linearly by LookupStaticPayloadType; a type
// missing from the table reports false.
struct StaticPayloadType {
    uint8_t nType;
    const char* pszName;
    uint32_t nFrequency;
};

constexpr StaticPayloadType kStaticPayloadTypes[] = {
    {0, "PCMU", 8000},   {3, "GSM", 8000},   {4, "G723", 8000},   {5, "DVI4", 8000},   {6, "DVI4", 16000},
    {7, "LPC", 8000},    {8, "PCMA", 8000},  {9, "G722", 8000},   {10, "L16", 44100},  {11, "L16", 44100},
    {12, "QCELP", 8000}, {13, "CN", 8000},   {14, "MPA", 90000},  {15, "G728", 8000},  {16, "DVI4", 11025},
    {17, "DVI4", 22050}, {18, "G729", 8000}, {25, "CelB", 90000}, {26, "JPEG", 90000}, {28, "nv", 90000},
    {31, "H261", 90000}, {32, "MPV", 90000}, {33, "MP2T", 90000}, {34, "H263", 90000},
};

} // namespace

bool LookupStaticPayloadType(uint8_t nPayloadType, std::string& strCodecName, uint32_t& nTimestampFrequency)
{
    for (const auto& entry : kStaticPayloadTypes) {
        if (entry.nType == nPayloadType) {
            strCodecName = entry.pszName;
            nTimestampFrequency = entry.nFrequency;
            return true;
        }
    }
    return false;
}

// Bare seconds are read by ParseFraction. With colons, the hours, minutes and seconds are
// combined: "1:02:03.5" gives 3600 + 120 + 3.5 = 3723.5. Minutes must be at most 59 and seconds
// below 60. A third colon makes the seconds part fail.
std::optional<float> ParseNptTime(std::string_view text)
{
    text = Trim(text);
    double dSeconds = 0.0;
    const size_t nColon = text.find(':');
    if (nColon == std::string_view::npos) {
        const auto d = ParseFraction(text);
        if (!d) {
            return std::nullopt;
        }
        dSeconds = *d;
    } else {
        // npt-hhmmss: hours ":" minutes ":" seconds [ "." fraction ]
        const size_t nColon2 = text.find(':', nColon + 1);
        if (nColon2 == std::string_view::npos) {
            return std::nullopt;
        }
        const auto h = rtsp_text::ParseDecimal(text.substr(0, nColon), 1000000000);
        const auto m = rtsp_text::ParseDecimal(text.substr(nColon + 1, nColon2 - nColon - 1), 59);
        const auto s = ParseFraction(text.substr(nColon2 + 1));
        if (!h || !m || !s || *s >= 60.0) {
            return std::nullopt;
        }
        dSeconds = static_cast<double>(*h) * 3600.0 + static_cast<double>(*m) * 60.0 + *s;
    }
    // The negated comparison also rejects NaN. A 64-digit seconds value can exceed the float range
    // even though it is a finite double.
    if (!(dSeconds <= static_cast<double>(std::numeric_limits<float>::max()))) {
        return std::nullopt;
    }
    return static_cast<float>(dSeconds);
}

std::optional<SdpDescription> ParseSdpDescription(std::string_view text, std::string& strError)
{
    // The whole text is bounded before any line is scanned.
    if (text.size() > kMaxSdpTextSize) {
        strError = "SDP description is too long";
        return std::nullopt;
    }
    SdpDescription sdp;
    bool bSeenVersion = false;
    SdpMediaDescription* pMedia = nullptr;
    size_t nPos = 0;
    while (nPos < text.size()) {
        // A final line without a newline runs to the end of the text.
        size_t nEnd = text.find('\n', nPos);
        if (nEnd == std::string_view::npos) {
            nEnd = text.size();
        }
        std::string_view line = text.substr(nPos, nEnd - nPos);
        // When nEnd is text.size(), nPos becomes text.size() + 1, which ends the loop.
        nPos = nEnd + 1;
        // Only one trailing CR is removed for CR LF endings. Any other CR is refused by the check
        // below.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.size() > kMaxSdpLineLength) {
            strError = "SDP line is too long";
            return std::nullopt;
        }
        // Blank lines are skipped anywhere, even before "v=".
        if (line.empty()) {
            continue;
        }
        const char cType = line[0];
        const bool bLetter = (cType >= 'a' && cType <= 'z') || (cType >= 'A' && cType <= 'Z');
        if (line.size() < 2 || !bLetter || line[1] != '=') {
            strError = "Invalid SDP line: not of the form <type>=<value>";
            return std::nullopt;
        }
        // A carriage return inside a value could end a request line built from it.
        if (line.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos) {
            strError = "Invalid SDP line: carriage return or null byte inside";
            return std::nullopt;
        }
        const std::string_view value = line.substr(2);
        // The first non-empty line must be "v=", but its value is not checked.
        if (!bSeenVersion) {
            if (cType != 'v') {
                strError = "Not an SDP description: it does not begin with a \"v=\" line";
                return std::nullopt;
            }
            bSeenVersion = true;
            continue;
        }
        switch (cType) {
        case 's':
            // Only a session-level "s=" line is kept; one after an "m=" line is ignored.
            if (pMedia == nullptr) {
                sdp.strSessionName = std::string(value);
            }
            break;
        case 'm': {
            // The media count is checked before parsing, so at most kMaxSdpMedia records are ever
            // stored.
            if (sdp.media.size() >= kMaxSdpMedia) {
                strError = "SDP description has too many media";
                return std::nullopt;
            }
            SdpMediaDescription media;
            if (!ParseMediaLine(value, media)) {
                strError = "Invalid SDP \"m=\" line";
                return std::nullopt;
            }
            sdp.media.push_back(std::move(media));
            // The pointer is taken again after each push_back, because growing the vector may move
            // its elements.
            pMedia = &sdp.media.back();
            break;
        }
        case 'a': {
            // An attribute without a colon, such as "a=recvonly", is passed with the whole value
            // as its name and an empty value.
            const size_t nColon = value.find(':');
            const std::string_view name = value.substr(0, nColon);
            const std::string_view attrValue = nColon == std::string_view::npos ? std::string_view()
                                                                                : value.substr(nColon + 1);
            if (pMedia != nullptr) {
                ParseMediaAttribute(name, attrValue, *pMedia);
            } else {
                ParseSessionAttribute(name, attrValue, sdp);
            }
            break;
        }
        // Other line types, such as "o=", "c=", "t=" and "b=", are ignored.
        default:
            break;
        }
    }
    // Empty text, or text made only of blank lines, fails here.
    if (!bSeenVersion) {
        strError = "Not an SDP description: no \"v=\" line";
        return std::nullopt;
    }
    return sdp;
}
