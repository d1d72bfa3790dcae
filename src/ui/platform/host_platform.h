#pragma once

class QWidget;

// The operating-system parts of the main window that Qt leaves to the
// program. One implementation per platform, chosen by the build; nothing
// outside the host calls these.
namespace HostPlatform {

// Before the application object exists: lets output reach the console that
// started the program, where the platform needs help for that.
void attachConsole();

// Keeps the window's title bar in the desktop's light or dark scheme, now and
// after every change of it, for as long as the window lives.
void followTitleBarTheme(QWidget *window);

} // namespace HostPlatform
