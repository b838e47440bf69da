#pragma once
#include <cstddef>
#include <vector>

namespace examserver {

// The typing page and its files (server/web), compiled into the component.
struct WebAsset {
    const char* path; // "/index.html", "/app.js", …
    const char* contentType;
    const char* data;
    size_t size;
};

const std::vector<WebAsset>& WebAssets();

} // namespace examserver
