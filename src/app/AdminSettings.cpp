/*
 * Reads and writes the console's settings: the port and two numbers go through the data module's
 * ConfigIni, the admin password through an SQL update. PortFromText and PortRefusal work as a
 * pair, since text that is no integer becomes 0, which the range check then refuses. WritePort
 * checks no range itself, so a caller runs PortRefusal first.
 */
#include "app/AdminSettings.h"

#include "data/DataModule.h"
#include "util/Common.h"
#include "util/IniFile.h"
#include "util/ServerSettings.h"

namespace adminsettings {

int PortFromText(const QString& text)
{
    bool ok = false;
    // " 8080 " gives 8080, while "80a", an empty box or a number too large for int leaves ok
    // false.
    const int port = text.trimmed().toInt(&ok);
    return ok ? port : 0;
}

std::optional<QString> PortRefusal(int port)
{
    if (port < 1 || port > 65535)
        return QStringLiteral("端口必须在 1 到 65535 之间");
    return std::nullopt;
}

int ReadPort(const TDataModule1& dm)
{
    return dm.ConfigIni->ReadInteger(QStringLiteral("配置"), QStringLiteral("端口"), kDefaultPort);
}

void WritePort(TDataModule1& dm, int port)
{
    dm.ConfigIni->WriteInteger(QStringLiteral("配置"), QStringLiteral("端口"), port);
}

int ReadConnectionsPerAddress(const TDataModule1& dm)
{
    return serversettings::ConnectionsPerAddress(*dm.ConfigIni);
}

void WriteConnectionsPerAddress(TDataModule1& dm, int connections)
{
    serversettings::SetConnectionsPerAddress(*dm.ConfigIni, connections);
}

int ReadResumeCreditMinutes(const TDataModule1& dm)
{
    return serversettings::ResumeCreditMinutes(*dm.ConfigIni);
}

void WriteResumeCreditMinutes(TDataModule1& dm, int minutes)
{
    serversettings::SetResumeCreditMinutes(*dm.ConfigIni, minutes);
}

void ChangeAdminPassword(TDataModule1& dm, const QString& password)
{
    dm.ExecSql(QStringLiteral("Update 管理员 set 密码=? where 名称=?"), {MD5String(password), QStringLiteral("admin")});
}

} // namespace adminsettings
