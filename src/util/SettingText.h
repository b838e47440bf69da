#pragma once
#include <QString>
#include <optional>

// How setting texts convert: a number is a boolean by being non-zero, else "True" or "False"
// in any letter case; anything else does not convert.
std::optional<bool> BooleanFromText(const QString& text);
