#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// Gives the window's title bar the dark or light look of the user's app
// theme setting. Returns false, changing nothing, when the setting cannot be
// read (older systems, a locked-down registry) or the window manager refuses.
// Call again after the system reports a colour change.
bool applyWin32TitleBarTheme(HWND window);

// The user's app theme setting: 1 light, 0 dark, -1 when it cannot be read.
int readWin32AppsUseLightTheme();

// Whether a top-level window message says the colour scheme may have changed.
bool isWin32ColourChangeMessage(UINT message, LPARAM lParam);
