/*
 * Keeps one application-wide theme: a singleton holds the theme mode, resolves it against the
 * platform brightness and, when the result changes, stores the roles, installs palette and style
 * sheet on the application and emits themeChanged. A switch while the animated window is visible
 * fades a snapshot of the old look away over the new one. The platform brightness comes from a
 * replaceable source, and on Qt 6.5 and later a platform colour-scheme change re-applies in the
 * system mode.
 */
#include "theme/theme_controller.h"

#include "services/app_provider.h"
#include "theme/theme.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QStyleHints>
#include <QWidget>

namespace {

// The platform's palette before the application sets its own: the only hint
// Qt 6.4 gives about a dark desktop.
ThemeBrightness platformBrightness()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    // Read live on each call; any scheme other than Dark, including an unknown one, counts as
    // light.
    return QGuiApplication::styleHints()->colorScheme() == Qt::ColorScheme::Dark
               ? ThemeBrightness::Dark
               : ThemeBrightness::Light;
#else
    // The static caches the first answer: a window lightness below 128 of 255 means dark. Later
    // calls return that answer even after apply() has replaced the application palette or the
    // desktop has changed.
    static const ThemeBrightness initial =
        QGuiApplication::palette().color(QPalette::Window).lightness() < 128
            ? ThemeBrightness::Dark
            : ThemeBrightness::Light;
    return initial;
#endif
}

} // namespace

ThemeController &ThemeController::instance()
{
    // Heap-allocated and never deleted, with no parent, so the instance stays alive for the whole
    // run.
    static ThemeController *controller = new ThemeController;
    return *controller;
}

// Nothing is installed here: m_applied stays false until the first setMode or resetForTests.
ThemeController::ThemeController()
    : m_mode(ThemeMode::Light)
    , m_systemSource(platformBrightness)
{
    // Capture the platform's choice before our palette replaces it.
    platformBrightness();
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    // Only on Qt 6.5 and later; older versions get no automatic refresh from the platform.
    connect(QGuiApplication::styleHints(), &QStyleHints::colorSchemeChanged, this,
            &ThemeController::refreshFromSystem);
#endif
}

void ThemeController::setMode(ThemeMode mode)
{
    m_mode = mode;
    // Animates only when a theme is already applied and the resolved brightness actually changes.
    apply(true);
}

void ThemeController::setSystemBrightnessSource(SystemBrightnessSource source)
{
    // An empty function restores the platform source.
    m_systemSource = source ? std::move(source) : SystemBrightnessSource(platformBrightness);
}

ThemeBrightness ThemeController::systemBrightness() const
{
    return m_systemSource();
}

void ThemeController::refreshFromSystem()
{
    // In the forced modes a platform change leaves the theme as it is.
    if (m_mode == ThemeMode::System)
        apply(true);
}

void ThemeController::resetForTests()
{
    m_window = nullptr;
    m_systemSource = platformBrightness;
    m_mode = ThemeMode::Light;
    // apply(false) switches without a fade, and re-installs only if the resolved brightness
    // differs from the one last applied.
    apply(false);
}

void ThemeController::apply(bool animate)
{
    const ThemeBrightness brightness = Theme::resolve(m_mode, systemBrightness());
    // The first call always passes because m_applied starts false; afterwards an unchanged
    // brightness returns without reinstalling or emitting.
    if (m_applied && brightness == m_brightness)
        return;
    // The fade runs before the new palette is set, so the snapshot grabs the old look.
    if (animate && m_applied)
        crossFade();
    m_brightness = brightness;
    m_applied = true;
    const ColorRoles roles = Theme::rolesFor(brightness);
    Theme::setCurrent(roles);
    qApp->setPalette(Theme::palette(roles));
    qApp->setStyleSheet(Theme::styleSheet(roles));
    emit themeChanged(brightness);
}

// Lays a picture of the old theme over the window and fades it out while the
// new theme is already in place underneath.
void ThemeController::crossFade()
{
    // Without a window, or while it is hidden, the theme switches at once.
    if (!m_window || !m_window->isVisible())
        return;
    // A child label over the whole window, raised above its siblings; mouse events pass through to
    // the widgets below.
    auto *snapshot = new QLabel(m_window);
    snapshot->setObjectName(QStringLiteral("themeSwitchOverlay"));
    snapshot->setAttribute(Qt::WA_TransparentForMouseEvents);
    snapshot->setPixmap(m_window->grab());
    snapshot->setGeometry(m_window->rect());
    auto *effect = new QGraphicsOpacityEffect(snapshot);
    snapshot->setGraphicsEffect(effect);
    snapshot->show();
    snapshot->raise();
    // The animation is parented to the snapshot and the effect belongs to it too, so deleting the
    // snapshot when the fade finishes frees all three.
    auto *fade = new QPropertyAnimation(effect, "opacity", snapshot);
    fade->setDuration(kSwitchDurationMs);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, snapshot, &QObject::deleteLater);
    fade->start();
}
