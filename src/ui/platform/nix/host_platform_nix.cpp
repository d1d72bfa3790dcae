#include "platform/host_platform.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QStyleHints>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

// Qt reports the desktop's scheme directly from 6.5 on; before, through the
// palette of its platform theme: dark schemes have window backgrounds darker
// than their text. (Once the application has set a palette of its own, that
// one is what 6.4 reports, and the title bar matches the application.)
bool desktopPrefersDark()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    const Qt::ColorScheme scheme = QGuiApplication::styleHints()->colorScheme();
    if (scheme != Qt::ColorScheme::Unknown)
        return scheme == Qt::ColorScheme::Dark;
#endif
    const QPalette palette = QGuiApplication::palette();
    return palette.color(QPalette::Window).lightness() <
           palette.color(QPalette::WindowText).lightness();
}

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    const auto cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

// On X11 the window manager draws the title bar; the common ones pick their
// dark variant from this property of the client window.
void applyTitleBarVariant(QWidget *window)
{
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t *connection = x11->connection();
    const xcb_atom_t property = internAtom(connection, "_GTK_THEME_VARIANT");
    const xcb_atom_t utf8 = internAtom(connection, "UTF8_STRING");
    if (property == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE)
        return;
    const char *variant = desktopPrefersDark() ? "dark" : "light";
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE,
                        static_cast<xcb_window_t>(window->winId()), property, utf8, 8,
                        static_cast<uint32_t>(std::strlen(variant)), variant);
    xcb_flush(connection);
}

// The platform theme announces a desktop scheme change to every window.
class TitleBarThemeFollower : public QObject
{
public:
    explicit TitleBarThemeFollower(QWidget *window)
        : QObject(window)
        , m_window(window)
    {
        // Depending on the version, Qt tells the native window or the widget.
        window->installEventFilter(this);
        if (QWindow *handle = window->windowHandle())
            handle->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_window && event->type() == QEvent::ThemeChange &&
            (watched == m_window || watched == m_window->windowHandle()))
            applyTitleBarVariant(m_window);
        return false;
    }

private:
    QPointer<QWidget> m_window;
};

} // namespace

void HostPlatform::attachConsole()
{
    // A program started from a terminal already writes to it.
}

void HostPlatform::followTitleBarTheme(QWidget *window)
{
    applyTitleBarVariant(window);
    new TitleBarThemeFollower(window);
}
