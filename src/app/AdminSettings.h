#pragma once
#include <QString>
#include <optional>

class TDataModule1;

// What the options and password dialogs do, without their widgets.
namespace adminsettings {

inline constexpr int kDefaultPort = 32201;

// The port box's text as an integer; text that is not an integer counts as 0.
int PortFromText(const QString& text);
// Why a port cannot be used (outside 1–65535), or nothing.
std::optional<QString> PortRefusal(int port);
int ReadPort(const TDataModule1& dm);
// Writes Config.ini [配置] 端口; a refused write throws IniWriteError naming the file.
void WritePort(TDataModule1& dm, int port);

// Config.ini [配置] 每地址连接数 (see serversettings).
int ReadConnectionsPerAddress(const TDataModule1& dm);
void WriteConnectionsPerAddress(TDataModule1& dm, int connections);
// Config.ini [配置] 换机不计时分钟 (see serversettings).
int ReadResumeCreditMinutes(const TDataModule1& dm);
void WriteResumeCreditMinutes(TDataModule1& dm, int minutes);

// Stores the digest of the new password (code page 936 bytes, as the login checks it) in the
// row "admin", with a bound statement. A failing update throws.
void ChangeAdminPassword(TDataModule1& dm, const QString& password);

} // namespace adminsettings
