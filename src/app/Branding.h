#pragma once
#include <QString>

class IniFile;

// The branding switch of Oem.ini and the picture that may replace the login window's top band.
namespace branding {

bool IsOem(const IniFile& oemIni);
QString MainTitle(bool oem);
QString LogoFile(const QString& programFolder);
// The maker's web site: Config.ini [配置] 官网.
QString WebSite(const IniFile* config);

} // namespace branding
