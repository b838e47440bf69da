#pragma once
#include <map>
#include <string>

namespace http {

// One request as the parser hands it over: header names in lower case, the query decoded.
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

struct Response {
    int status = 200;
    std::string contentType = "application/json; charset=utf-8";
    std::string body;
    std::map<std::string, std::string> headers;
};

// The reason phrase of the statuses this server answers.
const char* ReasonPhrase(int status);

} // namespace http
