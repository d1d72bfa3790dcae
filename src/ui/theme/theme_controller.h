#pragma once

#include "theme/color_roles.h"

#include <QObject>
#include <QPointer>

#include <functional>

enum class ThemeMode;
class QWidget;

// Applies the light or dark theme to the whole application and keeps it in
// step with the theme mode and, in the system mode, with the platform.
// A switch while a window is shown cross-fades over kSwitchDurationMs.
class ThemeController : public QObject
{
    Q_OBJECT

public:
    static constexpr int kSwitchDurationMs = 200;

    static ThemeController &instance();

    void setMode(ThemeMode mode);
    ThemeMode mode() const { return m_mode; }
    ThemeBrightness brightness() const { return m_brightness; }

    // The window whose content fades on a switch; none means switch at once.
    void setAnimatedWindow(QWidget *window) { m_window = window; }

    // What the platform prefers; injectable so the system mode can be tested.
    using SystemBrightnessSource = std::function<ThemeBrightness()>;
    void setSystemBrightnessSource(SystemBrightnessSource source);
    ThemeBrightness systemBrightness() const;
    // Re-reads the platform's preference (the platform reported a change).
    void refreshFromSystem();

    // Test hook: light mode, no window, platform source restored.
    void resetForTests();

signals:
    void themeChanged(ThemeBrightness brightness);

private:
    ThemeController();
    void apply(bool animate);
    void crossFade();

    ThemeMode m_mode;
    ThemeBrightness m_brightness = ThemeBrightness::Light;
    bool m_applied = false;
    QPointer<QWidget> m_window;
    SystemBrightnessSource m_systemSource;
};
