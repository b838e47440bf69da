#pragma once

// One console per user: the first instance listens on a per-user local socket named from the
// instance GUID; a later start asks it to restore and raise its front-most window and quits.
// A socket left behind by a killed instance is taken over, never obeyed.

inline constexpr const char* kRunOnceGuid = "{335F7DD5-E671-34C9-F94D-342976BB3ADE}";

void InitRunOnce();
// True when another instance runs (and was asked to come to the front); false when this one
// may go on (and is now registered, if the guard is available).
bool IsAlreadyRunning();
void DoneRunOnce();
