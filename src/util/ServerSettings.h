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

// Config.ini [配置] 换机不计时分钟: an attempt going on at another desk is not charged the time
// since its last journal batch, up to this many minutes (the desk that died took it).
inline constexpr int kDefaultResumeCreditMinutes = 5;
inline constexpr int kMaxResumeCreditMinutes = 60;

inline int ResumeCreditMinutes(const IniFile& config)
{
    const int n = config.ReadInteger(QStringLiteral("配置"), QStringLiteral("换机不计时分钟"), kDefaultResumeCreditMinutes);
    return std::clamp(n, 0, kMaxResumeCreditMinutes);
}

inline void SetResumeCreditMinutes(IniFile& config, int minutes)
{
    config.WriteInteger(QStringLiteral("配置"), QStringLiteral("换机不计时分钟"), minutes);
}

} // namespace serversettings
