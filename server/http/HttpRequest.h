#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace http {

// One request as the server hands it over: header names in lower case, the query decoded.
struct Request {
    std::string method;
    std::string path;
    std::map<std::string, std::string> query;
    std::map<std::string, std::string> headers;
    std::string body;
    std::string peer; // the client's address

    std::string header(const std::string& lowerName) const
    {
        const auto it = headers.find(lowerName);
        return it == headers.end() ? std::string() : it->second;
    }
};

// An open file sent as an answer's body straight from the descriptor, never read into memory.
class FileBody {
public:
    FileBody(int fd, uint64_t size) : m_fd(fd), m_size(size) {}
    ~FileBody();
    FileBody(const FileBody&) = delete;
    FileBody& operator=(const FileBody&) = delete;
    uint64_t size() const { return m_size; }
    int descriptor() const { return m_fd; }
    int release(); // the descriptor, now the caller's to close

private:
    int m_fd;
    uint64_t m_size;
};

struct Response {
    int status = 200;
    std::string contentType = "application/json; charset=utf-8";
    std::string body;
    std::map<std::string, std::string> headers;
    std::shared_ptr<FileBody> file; // when set, the body is this file's content
    // When set, the body is these bytes, which outlive the server (the page compiled in): sent
    // from where they are, never copied per connection (8,000 slow readers of the page held a
    // copy each).
    std::string_view lasting = {};
};

} // namespace http
