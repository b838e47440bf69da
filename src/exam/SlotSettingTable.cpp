#include "exam/SlotSettingTable.h"

namespace exam {

const SlotSettingDefinition* FindSlotSetting(const QString& name)
{
    return FindSlotSetting(std::u16string_view(reinterpret_cast<const char16_t*>(name.utf16()), static_cast<size_t>(name.size())));
}

QString PageSettingsModule()
{
    QString out = QStringLiteral("// Made at build time from the console's table of slot settings: do not edit.\n"
                                 "// A setting the login does not carry takes the slot editor's default.\n"
                                 "export const DEFAULTS = Object.freeze({\n");
    for (const SlotSettingDefinition& d : kSlotSettings) {
        const QString value = d.kind == SettingKind::Boolean ? (d.fallback ? QStringLiteral("true") : QStringLiteral("false"))
                                                             : QString::number(d.fallback);
        out += QStringLiteral("  %1: %2,\n").arg(QString::fromUtf16(d.name), value);
    }
    out += QStringLiteral("});\n");
    return out;
}

} // namespace exam
