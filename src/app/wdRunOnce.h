#pragma once
#include <QString>

// One console per user and display: the first instance listens on a per-user local socket named
// from the instance GUID and the display; a later start on the same display asks it to restore
// and raise its front-most window and quits. Another display of the same user runs its own.
// A socket left behind by a killed instance is taken over, never obeyed.

inline constexpr const char* kRunOnceGuid = "{335F7DD5-E671-34C9-F94D-342976BB3ADE}";

// The display part of the guard's name: "x11_0" for DISPLAY ":0" (or ":0.1"), "wayland-..."
// for a Wayland display, "nodisplay" without either.
QString RunOnceDisplayKey();

void InitRunOnce();
// True when another instance runs (and was asked to come to the front); false when this one
// may go on (and is now registered, if the guard is available).
bool IsAlreadyRunning();
void DoneRunOnce();
// What a second start asks of the first: the main window restored and raised, then the
// front-most window (a dialog open over it) raised above it; its title, empty when none.
QString BringConsoleForward();
