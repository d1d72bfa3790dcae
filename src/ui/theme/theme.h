#pragma once

#include "theme/color_roles.h"

#include <QPalette>
#include <QString>

enum class ThemeMode;

// The two themes of the application: their colour roles, the widget
// palette derived from them and the one small style sheet.
//
// The style sheet never sets font sizes: text sizes follow the application
// font, which carries the clamped text scale (see TextScale).
namespace Theme {

ColorRoles light();
ColorRoles dark();
ColorRoles rolesFor(ThemeBrightness brightness);

// "light" and "dark" force their theme; System follows the platform.
ThemeBrightness resolve(ThemeMode mode, ThemeBrightness system);

QPalette palette(const ColorRoles &roles);
QString styleSheet(const ColorRoles &roles);

// The roles of the theme in use (light until ThemeController applies one).
const ColorRoles &current();
void setCurrent(const ColorRoles &roles);

} // namespace Theme
