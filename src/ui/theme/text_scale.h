#pragma once

#include <QFont>

// The text scale of the whole interface follows the platform's font scaling,
// clamped to 0.85–1.0: a larger system text size never grows the layout, and
// shrinking stops at 85 %.
namespace TextScale {

inline constexpr double kMinimum = 0.85;
inline constexpr double kMaximum = 1.0;

double clamp(double platformFactor);

// The platform's default UI font size at a scaling of 1.0 (the size every
// layout is designed for).
double referencePointSize();

// The platform's scaling: its UI font size over referencePointSize().
double platformFactor(const QFont &platformFont);

// The application font: a CJK face first, at the reference size times the
// clamped platform factor.
QFont scaledFont(const QFont &platformFont);

// Sets the application font from the platform font Qt reports; call once
// right after QApplication is created.
void applyToApplication();

} // namespace TextScale
