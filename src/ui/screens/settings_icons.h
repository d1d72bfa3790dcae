#pragma once

#include <QColor>
#include <QPixmap>

// Small icons of the settings tab and its dialogs, drawn rather than taken
// from a font so that they look the same on every system.
namespace SettingsIcons {

// A warning triangle with an exclamation mark.
QPixmap warning(int size, const QColor &color, qreal ratio);
// A megaphone (the announcement card).
QPixmap megaphone(int size, const QColor &color, qreal ratio);

} // namespace SettingsIcons
