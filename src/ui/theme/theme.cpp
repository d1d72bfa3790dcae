/*
 * Builds the light and dark colour-role sets, turns a set into an application palette and a style
 * sheet, and keeps the set in use. palette() and styleSheet() only compute from the roles they are
 * given; installing the results on the application is left to the caller. current() returns
 * whatever setCurrent last stored, and the light set before any call.
 */
#include "theme/theme.h"

#include "services/app_provider.h"

namespace {

// Initialised from light() during static initialisation, so current() already answers with the
// light roles before any setCurrent.
ColorRoles g_current = Theme::light();

// Alpha is written as an integer from 0 to 255: the light barrier (0, 0, 0, 0x73) becomes "rgba(0,
// 0, 0, 115)".
QString rgba(const QColor &color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

} // namespace

namespace Theme {

ColorRoles light()
{
    ColorRoles roles;
    // The brightness travels with the roles, so code holding only a ColorRoles can still tell
    // which theme it belongs to.
    roles.brightness = ThemeBrightness::Light;
    roles.primary = QColor(0x00, 0x79, 0x6B);
    roles.onPrimary = QColor(0xFF, 0xFF, 0xFF);
    roles.primaryContainer = QColor(0xB2, 0xDF, 0xDB);
    roles.onPrimaryContainer = QColor(0x00, 0x20, 0x1C);
    roles.pageBackground = QColor(0xE7, 0xF4, 0xF0);
    roles.surface = QColor(0xFF, 0xFF, 0xFF);
    roles.onSurface = QColor(0x19, 0x1C, 0x1B);
    roles.onSurfaceVariant = QColor(0x5B, 0x67, 0x64);
    roles.outline = QColor(0xC9, 0xD6, 0xD2);
    roles.appBar = QColor(0xFF, 0xFF, 0xFF);
    roles.onAppBar = QColor(0x19, 0x1C, 0x1B);
    roles.error = QColor(0xC6, 0x28, 0x28);
    roles.warning = QColor(0xEF, 0x6C, 0x00);
    roles.snackBackground = QColor(0x2E, 0x31, 0x30);
    roles.onSnack = QColor(0xF1, 0xF4, 0xF2);
    // The barrier is the only role with transparency; the other roles are opaque.
    roles.barrier = QColor(0, 0, 0, 0x73);
    return roles;
}

ColorRoles dark()
{
    ColorRoles roles;
    roles.brightness = ThemeBrightness::Dark;
    roles.primary = QColor(0x80, 0xCB, 0xC4);
    roles.onPrimary = QColor(0x00, 0x37, 0x32);
    roles.primaryContainer = QColor(0x00, 0x50, 0x48);
    roles.onPrimaryContainer = QColor(0xA0, 0xF2, 0xE6);
    roles.pageBackground = QColor(0x0F, 0x15, 0x14);
    roles.surface = QColor(0x1A, 0x22, 0x20);
    roles.onSurface = QColor(0xDE, 0xE4, 0xE1);
    roles.onSurfaceVariant = QColor(0xA8, 0xB4, 0xB0);
    roles.outline = QColor(0x3A, 0x47, 0x44);
    roles.appBar = QColor(0x15, 0x1C, 0x1A);
    roles.onAppBar = QColor(0xDE, 0xE4, 0xE1);
    roles.error = QColor(0xF2, 0x8B, 0x82);
    roles.warning = QColor(0xFF, 0xB7, 0x4D);
    // The snack pair is inverted against the page: light background with dark text here, the
    // reverse in light().
    roles.snackBackground = QColor(0xDE, 0xE4, 0xE1);
    roles.onSnack = QColor(0x19, 0x1C, 0x1B);
    // A denser dim layer (0x99, 153 of 255) than the light theme's 0x73.
    roles.barrier = QColor(0, 0, 0, 0x99);
    return roles;
}

ColorRoles rolesFor(ThemeBrightness brightness)
{
    // Any value other than Dark yields the light set.
    return brightness == ThemeBrightness::Dark ? dark() : light();
}

ThemeBrightness resolve(ThemeMode mode, ThemeBrightness system)
{
    // Light and Dark ignore the system value; System leaves the switch, and so would a value
    // outside the three enumerators, and gets the system brightness.
    switch (mode) {
    case ThemeMode::Light:
        return ThemeBrightness::Light;
    case ThemeMode::Dark:
        return ThemeBrightness::Dark;
    case ThemeMode::System:
        break;
    }
    return system;
}

QPalette palette(const ColorRoles &roles)
{
    // setColor without a group writes all colour groups (active, inactive, disabled), so these
    // roles look the same in every state.
    QPalette palette;
    palette.setColor(QPalette::Window, roles.pageBackground);
    palette.setColor(QPalette::WindowText, roles.onSurface);
    palette.setColor(QPalette::Base, roles.surface);
    palette.setColor(QPalette::AlternateBase, roles.pageBackground);
    palette.setColor(QPalette::Text, roles.onSurface);
    palette.setColor(QPalette::PlaceholderText, roles.onSurfaceVariant);
    palette.setColor(QPalette::Button, roles.surface);
    palette.setColor(QPalette::ButtonText, roles.onSurface);
    palette.setColor(QPalette::Highlight, roles.primary);
    palette.setColor(QPalette::HighlightedText, roles.onPrimary);
    palette.setColor(QPalette::Link, roles.primary);
    palette.setColor(QPalette::LinkVisited, roles.primary);
    palette.setColor(QPalette::ToolTipBase, roles.snackBackground);
    palette.setColor(QPalette::ToolTipText, roles.onSnack);
    palette.setColor(QPalette::Mid, roles.outline);
    palette.setColor(QPalette::Dark, roles.outline);
    // Must follow the all-group calls above: those would otherwise overwrite the disabled entries
    // set here.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        QColor disabled = roles.onSurface;
        // Disabled text is onSurface at 38 % opacity, about 97 of 255 in alpha.
        disabled.setAlphaF(0.38f);
        palette.setColor(QPalette::Disabled, role, disabled);
    }
    return palette;
}

// The template names colours by @role tokens that are replaced by rgba() values below.
QString styleSheet(const ColorRoles &roles)
{
    // Keyboard focus draws a ring in place of the platform's dotted outline
    // (the padding shrinks by the ring's extra width, so nothing moves).
    // Widgets opt in through dynamic properties (set by UiKit):
    //   card="true", textRole="secondary|primary|error|warning",
    //   variant="filled|outlined|text|danger".
    QString sheet = QStringLiteral(R"(
Page { background: @pageBackground; }
AppBar { background: @appBar; }
AppBar QLabel { color: @onAppBar; }
AppBar QToolButton { color: @onAppBar; background: transparent; border: none; border-radius: 6px;
    padding: 2px 8px; }
AppBar QToolButton:hover { background: @outline; }
QFrame[card="true"] { background: @surface; border: 1px solid @outline; border-radius: 12px; }
Dialog { background: @surface; border-radius: 16px; }
QLabel { color: @onSurface; }
QLabel[textRole="secondary"] { color: @onSurfaceVariant; }
QLabel[textRole="primary"] { color: @primary; }
QLabel[textRole="error"] { color: @error; }
QLabel[textRole="warning"] { color: @warning; }
QPushButton[variant="filled"] { background: @primary; color: @onPrimary; border: none;
    border-radius: 14px; padding: 8px 20px; }
QPushButton[variant="filled"]:disabled { background: @outline; color: @onSurfaceVariant; }
QPushButton[variant="outlined"] { background: transparent; color: @primary;
    border: 1px solid @outline; border-radius: 14px; padding: 8px 20px; }
QPushButton[variant="text"] { background: transparent; color: @primary; border: none;
    padding: 6px 10px; }
QPushButton[variant="danger"] { background: @error; color: @onPrimary; border: none;
    border-radius: 14px; padding: 8px 20px; }
QPushButton:focus { outline: none; }
QPushButton[variant="filled"]:focus, QPushButton[variant="danger"]:focus {
    border: 2px solid @onSurface; padding: 6px 18px; }
QPushButton[variant="outlined"]:focus { border: 2px solid @primary; padding: 7px 19px; }
QPushButton[variant="text"]:focus { border: 2px solid @primary; border-radius: 6px;
    padding: 4px 8px; }
AppBar QToolButton:focus { background: @outline; }
ListRow:focus { background: @pageBackground; border-radius: 8px; }
SnackBar { background: @snackBackground; border-radius: 8px; }
SnackBar QLabel { color: @onSnack; }
)");
    // Replacement is plain, case-sensitive text substitution of every occurrence, so the order of
    // entries matters. Example: replacing @onSurface first would turn "@onSurfaceVariant" into
    // "rgba(...)Variant". @primary and @onPrimary do not clash because "Primary" is capitalised in
    // the latter.
    const std::pair<const char *, QColor> tokens[] = {
        {"@pageBackground", roles.pageBackground},
        {"@appBar", roles.appBar},
        {"@onAppBar", roles.onAppBar},
        {"@surface", roles.surface},
        {"@outline", roles.outline},
        {"@onSurfaceVariant", roles.onSurfaceVariant},
        {"@onSurface", roles.onSurface},
        {"@onPrimary", roles.onPrimary},
        {"@primary", roles.primary},
        {"@error", roles.error},
        {"@warning", roles.warning},
        {"@snackBackground", roles.snackBackground},
        {"@onSnack", roles.onSnack},
    };
    // A name that is the prefix of another comes after it (@onSurfaceVariant
    // before @onSurface).
    for (const auto &[token, color] : tokens)
        sheet.replace(QLatin1String(token), rgba(color));
    // Every @token the template uses has an entry above; a token added to the template without one
    // would stay in the sheet as literal text.
    return sheet;
}

const ColorRoles &current()
{
    // The reference points at the single stored set, so it reflects later setCurrent calls.
    return g_current;
}

void setCurrent(const ColorRoles &roles)
{
    // Only stores the roles; the palette and style sheet are installed by ThemeController::apply.
    g_current = roles;
}

} // namespace Theme
