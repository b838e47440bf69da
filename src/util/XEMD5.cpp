/*
 * Computes MD5 digests through OpenSSL, in one call or piece by piece. The context passes from
 * init through any number of updates to final, and its started flag lets update and final begin a
 * digest on their own if init was not called.
 */
#include "util/XEMD5.h"

#include <openssl/evp.h>
#include <stdexcept>

// Owns the OpenSSL context; freeing a null one is harmless, so a failed allocation can still be
// destroyed.
struct MD5Context::Impl {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool started = false;
    ~Impl() { EVP_MD_CTX_free(ctx); }
};

MD5Context::MD5Context() : impl(std::make_unique<Impl>())
{
    if (!impl->ctx)
        throw std::bad_alloc();
}

// Defined here because unique_ptr needs the complete Impl to delete it.
MD5Context::~MD5Context() = default;

void MD5Init(MD5Context& context)
{
    if (EVP_DigestInit_ex(context.impl->ctx, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 is not available");
    context.impl->started = true;
}

void MD5Update(MD5Context& context, const void* bytes, std::uint32_t count)
{
    if (!context.impl->started)
        MD5Init(context);
    EVP_DigestUpdate(context.impl->ctx, bytes, count);
}

MD5Digest MD5Final(MD5Context& context)
{
    if (!context.impl->started)
        MD5Init(context);
    MD5Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.impl->ctx, digest.data(), &length);
    EVP_MD_CTX_reset(context.impl->ctx);
    // The next update starts a new digest instead of adding to the finished one.
    context.impl->started = false;
    return digest;
}

MD5Digest MD5Bytes(const QByteArray& bytes)
{
    MD5Context context;
    MD5Init(context);
    MD5Update(context, bytes.constData(), static_cast<std::uint32_t>(bytes.size()));
    return MD5Final(context);
}

QByteArray DigestToHex(const MD5Digest& digest)
{
    static constexpr char hex[] = "0123456789abcdef";
    QByteArray text(32, '0');
    for (std::size_t i = 0; i < digest.size(); ++i) {
        // High half first: 0xA7 gives "a7".
        text[static_cast<qsizetype>(2 * i)] = hex[digest[i] >> 4];
        text[static_cast<qsizetype>(2 * i + 1)] = hex[digest[i] & 0x0F];
    }
    return text;
}
