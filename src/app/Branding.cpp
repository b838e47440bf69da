/*
 * Supplies the console's title, logo path and web address from ini values and built-in texts,
 * keeping no state.
 */
#include "app/Branding.h"

#include "util/IniFile.h"

namespace branding {

bool IsOem(const IniFile& oemIni)
{
    return oemIni.ReadBool(QStringLiteral("OEM"), QStringLiteral("IsOem"), false);
}

QString MainTitle(bool oem)
{
    return oem ? QStringLiteral("Keyvane-控制台") : QStringLiteral("RavlinKeyvane-控制台");
}

QString LogoFile(const QString& programFolder)
{
    // Joined as it stands, so the folder must already end with a slash.
    return programFolder + QStringLiteral("images/logo_top.jpg");
}

} // namespace branding

namespace branding {

QString WebSite(const IniFile* config)
{
    // Serves a null config and is also the default handed to ReadString.
    const QString fallback = QStringLiteral("https://www.keyvane.com");
    return config ? config->ReadString(QStringLiteral("配置"), QStringLiteral("官网"), fallback) : fallback;
}

} // namespace branding
