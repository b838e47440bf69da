#pragma once
#include "util/IniFile.h"

#include <algorithm>

// Config.ini [配置] 每地址连接数: the connections one client address may hold at once on the
// exam server, which reads it when it starts; the options dialog writes it. The default fits
// 60 browsers (about six connections each) behind one address, a NAT or a proxy.
namespace serversettings {

inline constexpr int kDefaultConnectionsPerAddress = 400;
inline constexpr int kMinConnectionsPerAddress = 8;
inline constexpr int kMaxConnectionsPerAddress = 4096;

inline int ConnectionsPerAddress(const IniFile& config)
{
    const int n = config.ReadInteger(QStringLiteral("配置"), QStringLiteral("每地址连接数"), kDefaultConnectionsPerAddress);
    return std::clamp(n, kMinConnectionsPerAddress, kMaxConnectionsPerAddress);
}

inline void SetConnectionsPerAddress(IniFile& config, int connections)
{
    config.WriteInteger(QStringLiteral("配置"), QStringLiteral("每地址连接数"), connections);
}

} // namespace serversettings
