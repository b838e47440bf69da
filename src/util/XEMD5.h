#pragma once
#include <QByteArray>
#include <array>
#include <cstdint>
#include <memory>

// RFC 1321 digests; OpenSSL's EVP core stands in for the hand-written one.
using MD5Digest = std::array<std::uint8_t, 16>;

struct MD5Context {
    MD5Context();
    ~MD5Context();
    MD5Context(const MD5Context&) = delete;
    MD5Context& operator=(const MD5Context&) = delete;

    struct Impl;
    std::unique_ptr<Impl> impl;
};

void MD5Init(MD5Context& context);
void MD5Update(MD5Context& context, const void* bytes, std::uint32_t count);
// Pads, outputs the digest and wipes the context; MD5Init makes it usable again.
MD5Digest MD5Final(MD5Context& context);

MD5Digest MD5Bytes(const QByteArray& bytes);
QByteArray DigestToHex(const MD5Digest& digest);
