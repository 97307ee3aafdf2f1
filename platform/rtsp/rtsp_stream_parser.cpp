/*
 * Splits an RTSP byte stream into items one at a time: an interleaved binary frame that starts
 * with '$', a run of bare CR/LF filler, or a text message whose header section becomes an
 * RtspMessage and whose body length comes from Content-Length. ParseRtspStreamItem returns
 * NeedMore until the whole item is present, so a caller can feed it a growing buffer and advance
 * by nConsumed. Header lines are checked for control characters; the first line is read as a
 * status line, or else as a request line, and the others as name: value pairs with folded
 * continuations.
 */
#include "platform/rtsp/rtsp_stream_parser.h"

#include "platform/rtsp/rtsp_text.h"

using rtsp_text::EqualsNoCase;
using rtsp_text::IsTokenChar;
using rtsp_text::ParseDecimal;
using rtsp_text::Trim;

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "RTSP/d.d"
bool IsVersion(std::string_view text)
{
    // Exactly eight characters, so "RTSP/1.0" passes and "RTSP/10.0" does not.
    return text.size() == 8 && text.substr(0, 5) == "RTSP/" && IsDigit(text[5]) && text[6] == '.' && IsDigit(text[7]);
}

bool ParseStatusLine(std::string_view line, RtspMessage& message)
{
    // "RTSP/1.0 200 OK": version, one space, three digits, then a space and a reason or the end.
    if (line.size() < 12 || !IsVersion(line.substr(0, 8)) || line[8] != ' ' || !IsDigit(line[9]) ||
        !IsDigit(line[10]) || !IsDigit(line[11])) {
        return false;
    }
    // Refuses a longer code such as "RTSP/1.0 2000".
    if (line.size() > 12 && line[12] != ' ') {
        return false;
    }
    message.bIsResponse = true;
    message.nStatusCode = static_cast<uint32_t>((line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0'));
    message.strReason = line.size() > 12 ? std::string(Trim(line.substr(13))) : std::string();
    return true;
}

bool ParseRequestLine(std::string_view line, RtspMessage& message)
{
    const size_t nFirst = line.find(' ');
    if (nFirst == std::string_view::npos) {
        return false;
    }
    // "OPTIONS * RTSP/1.0" gives method OPTIONS and URL "*"; with a third space the remainder is
    // no longer a bare version, and the line fails.
    const size_t nSecond = line.find(' ', nFirst + 1);
    if (nSecond == std::string_view::npos) {
        return false;
    }
    const std::string_view method = line.substr(0, nFirst);
    const std::string_view url = line.substr(nFirst + 1, nSecond - nFirst - 1);
    if (method.empty() || url.empty() || !IsVersion(line.substr(nSecond + 1))) {
        return false;
    }
    for (const char c : method) {
        if (!IsTokenChar(c)) {
            return false;
        }
    }
    message.bIsResponse = false;
    message.strMethod = std::string(method);
    message.strUrl = std::string(url);
    return true;
}

// Content-Length: decimal digits only, bounded.
bool ParseContentLength(std::string_view text, size_t& nLength)
{
    // kMaxBodyBytes is the limit handed to ParseDecimal.
    const std::optional<uint32_t> nValue = ParseDecimal(Trim(text), static_cast<uint32_t>(RtspMessage::kMaxBodyBytes));
    if (!nValue) {
        return false;
    }
    nLength = *nValue;
    return true;
}

} // namespace

const std::string* RtspMessage::Header(std::string_view name) const
{
    // The first header with that name wins, compared without case; nullptr when there is none.
    for (const auto& [key, value] : headers) {
        if (EqualsNoCase(key, name)) {
            return &value;
        }
    }
    return nullptr;
}

std::vector<std::string_view> RtspMessage::Headers(std::string_view name) const
{
    std::vector<std::string_view> values;
    for (const auto& [key, value] : headers) {
        if (EqualsNoCase(key, name)) {
            // The views point into this message's strings and stay valid only while the message is
            // unchanged.
            values.emplace_back(value);
        }
    }
    return values;
}

std::string RtspMessage::StatusLine() const
{
    // Code and reason only, with no version: "200 OK", or "404" when the reason is empty.
    std::string line = std::to_string(nStatusCode);
    if (!strReason.empty()) {
        line += ' ';
        line += strReason;
    }
    return line;
}

RtspParseResult ParseRtspStreamItem(std::string_view input, RtspStreamItem& item, std::string& strError)
{
    // Resetting first means a NeedMore or Error return carries no data from an earlier item.
    item = RtspStreamItem();
    if (input.empty()) {
        return RtspParseResult::NeedMore;
    }

    if (input[0] == '$') {
        if (input.size() < 4) {
            return RtspParseResult::NeedMore;
        }
        // The length is big-endian: bytes 0x05 0xDC give 1500 and nConsumed 1504. input.size() is
        // at least 4 here, so the subtraction below cannot wrap.
        const size_t nLength = (static_cast<size_t>(static_cast<uint8_t>(input[2])) << 8) |
                               static_cast<uint8_t>(input[3]);
        if (input.size() - 4 < nLength) {
            return RtspParseResult::NeedMore;
        }
        item.kind = RtspStreamItem::Kind::Interleaved;
        item.nChannel = static_cast<uint8_t>(input[1]);
        // A view into input, valid only while the caller's buffer is unchanged.
        item.data = input.substr(4, nLength);
        item.nConsumed = 4 + nLength;
        return RtspParseResult::Item;
    }

    // Bare line ends between items are consumed together as one Filler item.
    if (input[0] == '\r' || input[0] == '\n') {
        size_t n = 0;
        while (n < input.size() && (input[n] == '\r' || input[n] == '\n')) {
            ++n;
        }
        item.kind = RtspStreamItem::Kind::Filler;
        item.nConsumed = n;
        return RtspParseResult::Item;
    }

    // The header section: lines up to the first empty one, within the cap.
    std::vector<std::string_view> lines;
    size_t nPos = 0;
    size_t nHeaderEnd = 0;
    while (true) {
        const size_t nLf = input.find('\n', nPos);
        // The cap counts from the start of the item, so it bounds the whole header section: past
        // the cap with no empty line is an error, below it the parser waits.
        if (nLf == std::string_view::npos || nLf >= RtspMessage::kMaxHeaderBytes) {
            if (input.size() >= RtspMessage::kMaxHeaderBytes) {
                strError = "response header too long";
                return RtspParseResult::Error;
            }
            return RtspParseResult::NeedMore;
        }
        std::string_view line = input.substr(nPos, nLf - nPos);
        // Both CRLF and a lone LF end a line.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        nPos = nLf + 1;
        if (line.empty()) {
            nHeaderEnd = nPos;
            break;
        }
        lines.push_back(line);
    }

    for (const std::string_view line : lines) {
        for (const char c : line) {
            const auto byte = static_cast<unsigned char>(c);
            // A CR left inside a line, not directly before its LF, is refused too; tab is the one
            // control character allowed.
            if (byte == 0 || byte == '\r' || byte == 0x7F || (byte < 0x20 && byte != '\t')) {
                strError = "control character in a message header";
                return RtspParseResult::Error;
            }
        }
    }

    RtspMessage& message = item.message;
    // lines always holds at least one entry here, because input[0] is neither CR nor LF, so the
    // first line has content. A status line is tried before a request line.
    if (!ParseStatusLine(lines.front(), message) && !ParseRequestLine(lines.front(), message)) {
        strError = "malformed status line";
        return RtspParseResult::Error;
    }

    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        // Every stored line has content, since the empty line ended the loop, so front() is
        // defined.
        if (line.front() == ' ' || line.front() == '\t') {
            // A folded continuation of the previous header's value.
            if (message.headers.empty()) {
                strError = "malformed header line";
                return RtspParseResult::Error;
            }
            std::string& value = message.headers.back().second;
            const std::string_view more = Trim(line);
            if (!more.empty()) {
                if (!value.empty()) {
                    value += ' ';
                }
                // Continuations are joined to the previous value with a single space.
                value += more;
            }
            continue;
        }
        const size_t nColon = line.find(':');
        if (nColon == std::string_view::npos || nColon == 0) {
            strError = "malformed header line";
            return RtspParseResult::Error;
        }
        const std::string_view name = line.substr(0, nColon);
        for (const char c : name) {
            if (!IsTokenChar(c)) {
                strError = "malformed header name";
                return RtspParseResult::Error;
            }
        }
        // The value is trimmed, and the name is kept as sent.
        message.headers.emplace_back(std::string(name), std::string(Trim(line.substr(nColon + 1))));
    }

    size_t nBodyLength = 0;
    bool bHaveLength = false;
    for (const auto& [name, value] : message.headers) {
        if (!EqualsNoCase(name, "Content-Length")) {
            continue;
        }
        size_t nLength = 0;
        // Repeated Content-Length headers must agree: 10 and 10 pass, 10 and 12 fail. With no such
        // header, the body is empty.
        if (!ParseContentLength(value, nLength) || (bHaveLength && nLength != nBodyLength)) {
            strError = "invalid Content-Length";
            return RtspParseResult::Error;
        }
        nBodyLength = nLength;
        bHaveLength = true;
    }

    // nHeaderEnd never exceeds input.size(), so this simply waits until the whole body is
    // buffered.
    if (input.size() - nHeaderEnd < nBodyLength) {
        return RtspParseResult::NeedMore;
    }
    message.strBody = std::string(input.substr(nHeaderEnd, nBodyLength));
    item.kind = RtspStreamItem::Kind::Message;
    // nConsumed covers the header section and the body, so the caller's next call starts at the
    // following item.
    item.nConsumed = nHeaderEnd + nBodyLength;
    return RtspParseResult::Item;
}
