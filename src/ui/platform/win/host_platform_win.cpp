#include "platform/host_platform.h"

#include "platform/win/win32_console.h"
#include "platform/win/win32_title_bar_theme.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

namespace {

// Re-applies the theme when the system reports a colour change to the window.
class TitleBarThemeFilter : public QObject, public QAbstractNativeEventFilter
{
public:
    explicit TitleBarThemeFilter(QWidget *window)
        : QObject(window)
        , m_window(window)
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~TitleBarThemeFilter() override
    {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (!m_window || eventType != "windows_generic_MSG")
            return false;
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->hwnd == reinterpret_cast<HWND>(m_window->winId()) &&
            isWin32ColourChangeMessage(msg->message, msg->lParam))
            applyWin32TitleBarTheme(msg->hwnd);
        return false;
    }

private:
    QPointer<QWidget> m_window;
};

} // namespace

void HostPlatform::attachConsole()
{
    attachWin32Console();
}

void HostPlatform::followTitleBarTheme(QWidget *window)
{
    // winId() creates the native window while it is still hidden, so the
    // first frame already has the right title bar.
    applyWin32TitleBarTheme(reinterpret_cast<HWND>(window->winId()));
    new TitleBarThemeFilter(window);
}
