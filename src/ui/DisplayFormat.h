#pragma once
#include <QString>
#include <QVariant>

// The grids' display formats: "0%" (95.4 → 95%), "0/分钟" (61.7 → 62/分钟), "0.##分"
// (87.456 → 87.46分, 90 → 90分): digits rounded half away from zero, then the literal suffix.
namespace ui {

QString FormatDisplay(const QVariant& value, const QString& format);

} // namespace ui
