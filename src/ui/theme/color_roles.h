#pragma once

#include <QColor>

enum class ThemeBrightness { Light, Dark };

// The named colours of one theme. Screens ask for a role, never for a
// literal colour, so that both themes stay consistent.
struct ColorRoles
{
    ThemeBrightness brightness = ThemeBrightness::Light;
    QColor primary;            // buttons, links, selected items
    QColor onPrimary;          // text on primary
    QColor primaryContainer;   // tinted fills (badges, selected rows)
    QColor onPrimaryContainer; // text on primaryContainer
    QColor pageBackground;     // behind every page
    QColor surface;            // cards, dialogs, app bars
    QColor onSurface;          // body text
    QColor onSurfaceVariant;   // secondary (grey) text
    QColor outline;            // card borders, dividers
    QColor appBar;             // page title bars
    QColor onAppBar;           // text on app bars
    QColor error;              // destructive actions, failure texts
    QColor warning;            // orange notices and badges
    QColor snackBackground;    // transient message at the bottom
    QColor onSnack;            // its text
    QColor barrier;            // dim layer behind a modal dialog
};
