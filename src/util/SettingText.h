#pragma once
#include <QString>
#include <optional>

// How setting texts convert: a number is a boolean by being non-zero, else "True" or "False"
// in any letter case; anything else does not convert.
std::optional<bool> BooleanFromText(const QString& text);

// "度量单位" as every reader takes it (the exam server, the slot editor, the review): a slot
// without the row has 1 (full width); 1 and 2 are themselves; any other stored value, one
// that is no number too, is treated like 3 (as in the text). The editor reports a value that
// is no number before it asks this.
inline constexpr int kUnitWhenMissing = 1;
int UnitFromText(const std::optional<QString>& stored);
// The same for a value already read as a number.
int UnitFromNumber(int stored);
