/*
 * Keeps the open connections in all and per address, and tallies refusals, under one mutex. Each
 * successful Admit needs one Release with the same key, or the connection goes on using up both
 * caps.
 */
#include "ConnectionCount.h"

#include <netinet/in.h>
#include <sys/socket.h>

namespace http {

std::string ConnectionCount::AddressKey(const sockaddr* address)
{
    if (!address)
        return {};
    if (address->sa_family == AF_INET) {
        const auto& a = reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
        return std::string(reinterpret_cast<const char*>(&a), sizeof a);
    }
    if (address->sa_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        return std::string(reinterpret_cast<const char*>(&a), sizeof a);
    }
    return {};
}

void ConnectionCount::refuse(const std::string& address)
{
    // With 1024 addresses kept, a known one still counts up, while a new one goes unrecorded.
    if (m_refused.size() >= kMaxRefusedAddresses && !m_refused.contains(address))
        return; // a flood of made-up addresses cannot grow it
    ++m_refused[address];
}

bool ConnectionCount::Admit(const std::string& address)
{
    std::lock_guard lock(m_mutex);
    // Tested before the map is touched, so a refusal here adds no entry to m_byAddress.
    if (m_open >= m_total) {
        refuse(address);
        return false;
    }
    size_t& mine = m_byAddress[address];
    // With a cap of 2, the third connection finds mine at 2 and is refused.
    if (m_perAddress != 0 && mine >= m_perAddress) {
        if (mine == 0)
            m_byAddress.erase(address);
        refuse(address);
        return false;
    }
    ++mine;
    ++m_open;
    return true;
}

void ConnectionCount::Release(const std::string& address)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_byAddress.find(address);
    if (it == m_byAddress.end())
        return; // never admitted: nothing to give back
    if (--it->second == 0)
        m_byAddress.erase(it); // a flood of addresses leaves nothing behind
    --m_open;
}

size_t ConnectionCount::Open() const
{
    std::lock_guard lock(m_mutex);
    return m_open;
}

std::unordered_map<std::string, unsigned long long> ConnectionCount::Refused() const
{
    std::lock_guard lock(m_mutex);
    return m_refused;
}

} // namespace http
