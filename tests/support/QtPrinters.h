/*
 * Lets GoogleTest print Qt strings in quotes and string lists in brackets when an assertion fails.
 */
#pragma once
#include <QString>
#include <QStringList>
#include <ostream>

// Readable Qt values in test failures.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}
