#pragma once
// The plain method, with nothing added: the reference every speed-up of the engine is checked
// against, and an engine option (diff::Options::plain).
#include "diff/Diff.h"

namespace diff {

// Runs the plain method on the engine's list, statistics, pump and cancel; false when cancelled.
bool RunPlain(TDiff& engine, const char16_t* a, const char16_t* b, int len1, int len2);
bool RunPlain(TDiff& engine, const std::int32_t* a, const std::int32_t* b, int len1, int len2);

} // namespace diff
