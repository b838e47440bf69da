#pragma once
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

struct sockaddr;

namespace http {

// The connections open at once, in all and per client address, counted where they are
// accepted. The library's own caps cannot be relied on: over them libmicrohttpd 0.9.75 leaves
// its worker threads waiting on a mutex with the descriptors open, and then cannot be stopped.
class ConnectionCount {
public:
    // perAddress 0: no cap per address.
    ConnectionCount(size_t total, size_t perAddress) : m_total(total), m_perAddress(perAddress) {}

    // The address as a key: the raw IPv4 or IPv6 address, without the port.
    static std::string AddressKey(const sockaddr* address);

    // Counts the connection in, or refuses it (false) when it would pass either cap.
    bool Admit(const std::string& address);
    void Release(const std::string& address);
    size_t Open() const;
    // Connections refused per address so far (the raw address key), for the invigilator: a
    // room behind one address (a NAT) meets the cap and must be told of. At most
    // kMaxRefusedAddresses are kept.
    static constexpr size_t kMaxRefusedAddresses = 1024;
    std::unordered_map<std::string, unsigned long long> Refused() const;

private:
    const size_t m_total;
    const size_t m_perAddress;
    mutable std::mutex m_mutex;
    size_t m_open = 0;
    std::unordered_map<std::string, size_t> m_byAddress;
    std::unordered_map<std::string, unsigned long long> m_refused;
    void refuse(const std::string& address); // under m_mutex
};

} // namespace http
