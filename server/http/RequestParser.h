#pragma once
#include "HttpRequest.h"

#include <cstddef>
#include <string>

namespace http {

// Reads one HTTP/1.1 request from bytes as they arrive, within named limits; a request that
// breaks one is refused with the status of that limit.
class RequestParser {
public:
    static constexpr size_t kMaxHeaderBytes = 16 * 1024; // request line and headers: 431 beyond
    static constexpr int kMaxHeaderLines = 64;           // 431 beyond
    static constexpr size_t kMaxBodyBytes = 1 << 20;     // plain or chunked: 413 beyond

    enum class State { Incomplete, Complete, Failed };

    explicit RequestParser(size_t maxBodyBytes = kMaxBodyBytes) : m_maxBody(maxBodyBytes) {}

    State Feed(const char* data, size_t size);
    State state() const { return m_state; }
    Request& request() { return m_request; }
    int errorStatus() const { return m_errorStatus; }
    const std::string& errorMessage() const { return m_errorMessage; }

private:
    State fail(int status, const char* message);
    State parseHead(size_t headEnd);
    State parseBody();
    State parseChunks();

    size_t m_maxBody;
    State m_state = State::Incomplete;
    std::string m_buffer;
    size_t m_scanned = 0;   // where the search for the head's end goes on
    std::ptrdiff_t m_lines = 0; // line ends seen before m_scanned
    size_t m_bodyStart = 0; // 0 while the head is not complete
    size_t m_contentLength = 0;
    bool m_chunked = false;
    size_t m_chunkPos = 0;  // next unread byte of the chunked body
    size_t m_chunkLeft = 0; // data bytes left in the current chunk
    bool m_inChunk = false;
    Request m_request;
    int m_errorStatus = 0;
    std::string m_errorMessage;
};

// Decodes %XX escapes and '+' of a query component.
std::string DecodeQueryComponent(const std::string& text);

} // namespace http
