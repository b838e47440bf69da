/*
 * Parses one HTTP request from bytes that arrive in pieces of any size. Feed gathers them in
 * m_buffer until the empty line that ends the head is found, has parseHead read it, then passes
 * each call to parseBody or parseChunks, depending on the transfer encoding. Positions and
 * counters kept between calls let each one resume where the last stopped. Complete and Failed are
 * final: later bytes are ignored.
 */
#include "RequestParser.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace http {
namespace {

std::string lower(std::string s)
{
    // Taken as unsigned char because tolower is undefined for negative values.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string trim(const std::string& s)
{
    const size_t begin = s.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return {};
    return s.substr(begin, s.find_last_not_of(" \t") - begin + 1);
}

// Returns -1 for anything else, so callers use it both as the test and as the value.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

const char* ReasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Unknown";
    }
}

// Turns "a%20b+c" into "a b c". A percent sign without two hex digits after it is copied as it
// stands, so "100%" is unchanged.
std::string DecodeQueryComponent(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

RequestParser::State RequestParser::fail(int status, const char* message)
{
    m_state = State::Failed;
    m_errorStatus = status;
    m_errorMessage = message;
    m_buffer.clear();
    return m_state;
}

RequestParser::State RequestParser::Feed(const char* data, size_t size)
{
    if (m_state != State::Incomplete)
        return m_state;
    m_buffer.append(data, size);
    if (!m_bodyStart) {
        // The four-byte terminator may be split between two calls, so the search backs up three
        // bytes: with 10 bytes scanned it starts at 7.
        const size_t from = m_scanned >= 3 ? m_scanned - 3 : 0;
        const size_t end = m_buffer.find("\r\n\r\n", from);
        const size_t headBytes = end == std::string::npos ? m_buffer.size() : end + 4;
        if (headBytes > kMaxHeaderBytes)
            return fail(431, "请求头过大");
        // The request line and the empty line that ends the head are not header lines.
        m_lines += std::count(m_buffer.begin() + static_cast<std::ptrdiff_t>(m_scanned),
                              m_buffer.begin() + static_cast<std::ptrdiff_t>(headBytes), '\n');
        if (m_lines > kMaxHeaderLines + 2)
            return fail(431, "请求头行数过多");
        // Newlines up to here have been counted, so the next call adds only those in new bytes.
        m_scanned = headBytes;
        if (end == std::string::npos)
            return m_state;
        if (parseHead(end) == State::Failed)
            return m_state;
        // At least 4, so a nonzero value also marks the head as read.
        m_bodyStart = end + 4;
        m_chunkPos = m_bodyStart;
    }
    return m_chunked ? parseChunks() : parseBody();
}

RequestParser::State RequestParser::parseHead(size_t headEnd)
{
    const std::string head = m_buffer.substr(0, headEnd);
    size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const size_t sp1 = requestLine.find(' ');
    // The target is what lies between the first and the last space, so it may contain spaces
    // itself; equal positions mean there was only one.
    const size_t sp2 = requestLine.rfind(' ');
    if (sp1 == std::string::npos || sp2 == sp1 || requestLine.compare(sp2 + 1, 7, "HTTP/1.") != 0)
        return fail(400, "请求行无效");
    m_request.method = requestLine.substr(0, sp1);
    const std::string target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    const size_t question = target.find('?');
    m_request.path = target.substr(0, question);
    if (question != std::string::npos) {
        const std::string query = target.substr(question + 1);
        size_t at = 0;
        // The last pair sets at to one past the size, which ends the loop. "a=1&b" gives a the
        // value "1" and b an empty one; a repeated name keeps its last value.
        while (at <= query.size()) {
            size_t amp = query.find('&', at);
            if (amp == std::string::npos)
                amp = query.size();
            const std::string pair = query.substr(at, amp - at);
            const size_t eq = pair.find('=');
            if (!pair.empty())
                m_request.query[DecodeQueryComponent(pair.substr(0, eq))] =
                    eq == std::string::npos ? std::string() : DecodeQueryComponent(pair.substr(eq + 1));
            at = amp + 1;
        }
    }
    // The head was cut before its final line break, so the last header line finds none and lineEnd
    // becomes npos.
    while (lineEnd != std::string::npos && lineEnd < head.size()) {
        const size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0)
            return fail(400, "请求头无效");
        m_request.headers[lower(trim(line.substr(0, colon)))] = trim(line.substr(colon + 1));
    }
    const std::string encoding = lower(m_request.header("transfer-encoding"));
    if (!encoding.empty()) {
        if (encoding != "chunked")
            return fail(501, "不支持的传输编码");
        m_chunked = true;
        // Returns before Content-Length is looked at, so chunked encoding takes precedence over
        // it.
        return m_state;
    }
    const std::string length = m_request.header("content-length");
    if (!length.empty()) {
        // Twelve digits at most keep stoull from overflowing, and the digit test rules out signs.
        if (length.size() > 12 || !std::all_of(length.begin(), length.end(), [](unsigned char c) { return std::isdigit(c); }))
            return fail(400, "Content-Length 无效");
        m_contentLength = std::stoull(length);
        if (m_contentLength > m_maxBody)
            return fail(413, "请求体过大");
    }
    return m_state;
}

RequestParser::State RequestParser::parseBody()
{
    // Bytes beyond the stated length are not part of the body and are dropped with the buffer.
    if (m_buffer.size() - m_bodyStart < m_contentLength)
        return m_state;
    m_request.body = m_buffer.substr(m_bodyStart, m_contentLength);
    m_buffer.clear();
    return m_state = State::Complete;
}

// Decodes as much as has arrived, alternating between size lines and data:
// "5\r\nhello\r\n0\r\n\r\n" appends "hello", then the zero size completes the request.
RequestParser::State RequestParser::parseChunks()
{
    if (m_chunkPos > 64 * 1024) { // what was decoded is not kept twice
        // From here on m_bodyStart no longer points at the body and serves only as the mark that
        // the head was read.
        m_buffer.erase(0, m_chunkPos);
        m_chunkPos = 0;
    }
    for (;;) {
        if (m_inChunk) {
            const size_t available = std::min(m_chunkLeft, m_buffer.size() - m_chunkPos);
            m_request.body.append(m_buffer, m_chunkPos, available);
            m_chunkPos += available;
            m_chunkLeft -= available;
            if (m_chunkLeft > 0)
                return m_state;
            // If the line break has not arrived, m_inChunk stays set with nothing left to copy, so
            // the next call comes straight back to this check.
            if (m_buffer.size() - m_chunkPos < 2)
                return m_state;
            if (m_buffer.compare(m_chunkPos, 2, "\r\n") != 0)
                return fail(400, "分块格式无效");
            m_chunkPos += 2;
            m_inChunk = false;
        }
        const size_t lineEnd = m_buffer.find("\r\n", m_chunkPos);
        if (lineEnd == std::string::npos) {
            // Bounds how much an unfinished size line may gather.
            if (m_buffer.size() - m_chunkPos > 64)
                return fail(400, "分块格式无效");
            return m_state;
        }
        size_t size = 0;
        size_t i = m_chunkPos;
        for (; i < lineEnd && hexDigit(m_buffer[i]) >= 0; ++i) {
            size = size * 16 + static_cast<size_t>(hexDigit(m_buffer[i]));
            // Checked after each digit, so a long run of digits is refused before the
            // multiplication can overflow. "1a" goes through 1 to 26.
            if (size > m_maxBody)
                return fail(413, "请求体过大");
        }
        // At least one digit is needed; an extension after a semicolon is skipped unread.
        if (i == m_chunkPos || (i < lineEnd && m_buffer[i] != ';'))
            return fail(400, "分块格式无效");
        // The limit holds for all chunks together, and is tested before this one's data is taken.
        if (m_request.body.size() + size > m_maxBody)
            return fail(413, "请求体过大");
        if (size == 0) {
            // Trailers end with an empty line; they are read and dropped.
            const size_t end = m_buffer.find("\r\n\r\n", lineEnd);
            if (end == std::string::npos && m_buffer.compare(lineEnd, 4, "\r\n\r\n") != 0) {
                if (m_buffer.size() - lineEnd > kMaxHeaderBytes)
                    return fail(431, "请求头过大");
                // m_chunkPos still points at the zero size line, so the next call reads it again
                // and searches anew.
                return m_state;
            }
            m_buffer.clear();
            return m_state = State::Complete;
        }
        m_chunkPos = lineEnd + 2;
        m_chunkLeft = size;
        m_inChunk = true;
    }
}

} // namespace http
