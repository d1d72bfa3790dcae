#pragma once

// Haptic feedback requests. Desktops have no vibration motor: the calls exist
// so screens can ask for feedback where a touch device would give it, and do
// nothing here.
namespace Haptics {

inline void lightImpact() {}
inline void mediumImpact() {}
inline void heavyImpact() {}
inline void selectionClick() {}

} // namespace Haptics
