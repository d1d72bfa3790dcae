#include "platform/win/win32_title_bar_theme.h"

#include <dwmapi.h>

#include <cwchar>

namespace {

// Immersive dark mode; older headers do not name it.
constexpr DWORD kDwmUseImmersiveDarkMode = 20;

} // namespace

int readWin32AppsUseLightTheme()
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    const LSTATUS status = RegGetValueW(
        HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
    if (status != ERROR_SUCCESS)
        return -1;
    return value == 0 ? 0 : 1;
}

bool applyWin32TitleBarTheme(HWND window)
{
    const int light = readWin32AppsUseLightTheme();
    if (light < 0 || window == nullptr)
        return false;
    const BOOL dark = light == 0 ? TRUE : FALSE;
    return SUCCEEDED(DwmSetWindowAttribute(window, kDwmUseImmersiveDarkMode, &dark, sizeof(dark)));
}

bool isWin32ColourChangeMessage(UINT message, LPARAM lParam)
{
    if (message == WM_DWMCOLORIZATIONCOLORCHANGED)
        return true;
    // Switching between light and dark apps announces itself this way; the
    // colourisation message does not always follow it.
    if (message == WM_SETTINGCHANGE && lParam != 0)
        return std::wcscmp(reinterpret_cast<const wchar_t *>(lParam), L"ImmersiveColorSet") == 0;
    return false;
}
