#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QrCodeWidget;

// The part of the login card that follows the sign-in session: a spinner
// while it starts, the QR code (or the note that the browser shows WeChat's
// own code), the expired and the failed state with their buttons. It only
// shows; the login screen runs the session and answers the signals.
class LoginQrView : public QWidget
{
    Q_OBJECT

public:
    explicit LoginQrView(QWidget *parent = nullptr);

    // `status` is "loading", "pending", "expired" or anything else for the
    // error view; `authUrl` matters only while pending (empty: none).
    void setState(const QString &status, const QString &authUrl);

    // Which view is showing: "loading", "nothing", "wechat", "qr", "expired"
    // or "error".
    QString currentView() const { return m_view; }

    // WeChat's web QR-connect page, which the browser shows with WeChat's own code.
    static bool isWechatQrConnectUrl(const QString &url);
    // An address on this machine (a sign-in server running locally).
    static bool isLoopbackUrl(const QString &url);

signals:
    void restartRequested();   // "刷新二维码" and "重试"
    void reopenRequested();    // "重新打开二维码"
    void debugLinkRequested(); // "获取本地调试链接"

private:
    QWidget *m_loading = nullptr;
    QWidget *m_wechat = nullptr;
    QWidget *m_qr = nullptr;
    QrCodeWidget *m_code = nullptr;
    QPushButton *m_debug = nullptr;
    QWidget *m_expired = nullptr;
    QWidget *m_error = nullptr;
    QString m_view;
};
