#pragma once
#include <QByteArray>
#include <QString>

// The system's "ANSI" code page of the original platform: code page 936 (GBK).
// Every place that stores or digests text as ANSI goes through these two functions.
namespace cp936 {

inline constexpr const char* kName = "GBK";

// Characters with no mapping become '?', as the platform's converter does.
QByteArray fromUnicode(const QString& text);
QString toUnicode(const QByteArray& bytes);

} // namespace cp936
