#pragma once

namespace exam {

// A session with no heartbeat for this long is offline to the exam server (its online count)
// and missing to the room view.
inline constexpr int kOnlineTimeoutSeconds = 30;

} // namespace exam
