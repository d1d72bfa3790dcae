/*
 * Builds the QR part of the login card as five page widgets stacked in one vertical layout (a
 * loading spinner, the note that the browser shows WeChat's page, the drawn QR code, expired and
 * error), and shows at most one of them at a time. setState turns a session status and its address
 * into a view name kept in m_view. When the drawn code is chosen, it also fills the code widget
 * and sets the debug button. It then hides every other page before showing the chosen one. The
 * buttons only re-emit signals for the owning screen, and the two static checks parse the address
 * strictly to pick the pending view.
 */
#include "screens/login_qr_view.h"

#include "theme/theme.h"
#include "widgets/line_icon.h"
#include "widgets/qr_code_widget.h"
#include "widgets/spinner.h"
#include "widgets/ui_kit.h"

#include <QFrame>
#include <QHostAddress>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// WeChat's public open-platform host and the fixed path of its web QR sign-in.
constexpr char kWechatOpenHost[] = "open.weixin.qq.com";
// Matched as a prefix of the parsed path, so any path that begins with it also counts.
constexpr char kQrConnectPath[] = "/connect/qrconnect";

// Returns a parentless widget that already has a margin-free vertical layout. Callers reach that
// layout through widget->layout() to add children, so it must exist before the widget is returned.
QWidget *column(const QString &objectName, int spacing = 10)
{
    auto *widget = new QWidget;
    widget->setObjectName(objectName);
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

// A kit label centred both ways. The style defaults to body text.
QLabel *centredLabel(const QString &objectName, const QString &text,
                     UiKit::TextStyle style = UiKit::TextStyle::Body)
{
    QLabel *label = UiKit::label(objectName, text, style);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Text-variant kit button for the secondary actions of the pending views.
QPushButton *textButton(const QString &objectName, const QString &text)
{
    QPushButton *button = UiKit::button(objectName, text, UiKit::ButtonVariant::Text);
    button->setAutoDefault(true); // Enter activates it, not only Space
    return button;
}

} // namespace

// The pages are siblings in one zero-spacing layout. Their visibility, not a stacked widget,
// decides which one takes space, so hidden pages collapse. Each button is wired to one of the
// three signals, and the constructor ends in the loading view.
LoginQrView::LoginQrView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("loginQrView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Loading: a square area with a spinner.
    m_loading = new QWidget;
    m_loading->setObjectName(QStringLiteral("qrLoading"));
    // Uses the same square side as QrCodeWidget::kSide, so the spinner area matches the square the
    // code is drawn in.
    m_loading->setFixedSize(QrCodeWidget::kSide, QrCodeWidget::kSide);
    auto *loading = new QVBoxLayout(m_loading);
    loading->addWidget(new Spinner(36), 0, Qt::AlignCenter);
    layout->addWidget(m_loading, 0, Qt::AlignHCenter);

    // Pending with WeChat's page open in the browser.
    m_wechat = column(QStringLiteral("qrWechat"));
    auto *tile = new QFrame;
    tile->setObjectName(QStringLiteral("qrWechatTile"));
    tile->setProperty("card", true);
    tile->setFixedSize(120, 120);
    auto *tileLayout = new QVBoxLayout(tile);
    tileLayout->setSpacing(8);
    tileLayout->addStretch();
    tileLayout->addWidget(new LineIcon(LineIcon::Kind::QrScanner, 48), 0, Qt::AlignCenter);
    tileLayout->addWidget(new Spinner(18), 0, Qt::AlignCenter);
    tileLayout->addStretch();
    m_wechat->layout()->addWidget(tile);
    m_wechat->layout()->setAlignment(tile, Qt::AlignHCenter);
    QLabel *wechatHint =
        centredLabel(QStringLiteral("qrWechatHint"),
                     QStringLiteral("浏览器已打开微信二维码\n请用手机微信扫码确认登录"));
    wechatHint->setWordWrap(true); // two lines of its own
    m_wechat->layout()->addWidget(wechatHint);
    QPushButton *reopen =
        textButton(QStringLiteral("qrReopenButton"), QStringLiteral("重新打开二维码"));
    reopen->setIcon(LineIcon::icon(LineIcon::Kind::Refresh, 16, Theme::current().primary));
    m_wechat->layout()->addWidget(reopen);
    m_wechat->layout()->setAlignment(reopen, Qt::AlignHCenter);
    layout->addWidget(m_wechat);
    // The reopen button only emits reopenRequested. Opening the browser is left to the owner.
    connect(reopen, &QPushButton::clicked, this, &LoginQrView::reopenRequested);

    // Pending with any other address: the address as a QR code.
    m_qr = column(QStringLiteral("qrCodePage"), 6);
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("qrFrame"));
    frame->setProperty("card", true);
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(6, 6, 6, 6);
    m_code = new QrCodeWidget;
    frameLayout->addWidget(m_code);
    m_qr->layout()->addWidget(frame);
    m_qr->layout()->setAlignment(frame, Qt::AlignHCenter);
    m_qr->layout()->addWidget(
        centredLabel(QStringLiteral("qrScanHint"), QStringLiteral("请使用微信扫一扫")));
    QLabel *follow =
        centredLabel(QStringLiteral("qrFollowHint"), QStringLiteral("扫码后关注公众号即可自动登录"),
                     UiKit::TextStyle::Caption);
    UiKit::setTextRole(follow, UiKit::TextRole::Secondary);
    m_qr->layout()->addWidget(follow);
    // Its visibility is decided anew by setState each time the qr view is chosen: it is shown only
    // for loopback addresses.
    m_debug = textButton(QStringLiteral("qrDebugButton"), QStringLiteral("获取本地调试链接"));
    m_qr->layout()->addWidget(m_debug);
    m_qr->layout()->setAlignment(m_debug, Qt::AlignHCenter);
    layout->addWidget(m_qr);
    connect(m_debug, &QPushButton::clicked, this, &LoginQrView::debugLinkRequested);

    // Expired.
    m_expired = column(QStringLiteral("qrExpired"));
    m_expired->layout()->addWidget(
        centredLabel(QStringLiteral("qrExpiredText"), QStringLiteral("二维码已失效")));
    QPushButton *refresh =
        UiKit::button(QStringLiteral("qrRefreshButton"), QStringLiteral("刷新二维码"));
    refresh->setAutoDefault(true);
    m_expired->layout()->addWidget(refresh);
    m_expired->layout()->setAlignment(refresh, Qt::AlignHCenter);
    layout->addWidget(m_expired);
    connect(refresh, &QPushButton::clicked, this, &LoginQrView::restartRequested);

    // No session.
    m_error = column(QStringLiteral("qrError"));
    QLabel *errorText =
        centredLabel(QStringLiteral("qrErrorText"), QStringLiteral("加载二维码失败"));
    UiKit::setTextRole(errorText, UiKit::TextRole::Error);
    m_error->layout()->addWidget(errorText);
    QPushButton *retry = UiKit::button(QStringLiteral("qrRetryButton"), QStringLiteral("重试"));
    retry->setAutoDefault(true);
    m_error->layout()->addWidget(retry);
    m_error->layout()->setAlignment(retry, Qt::AlignHCenter);
    layout->addWidget(m_error);
    connect(retry, &QPushButton::clicked, this, &LoginQrView::restartRequested);

    // Expired and error get a 120-pixel minimum height, so the card keeps some height when one of
    // them replaces the code.
    for (QWidget *view : {m_expired, m_error})
        view->setMinimumHeight(120);
    // Starts in the loading view with no address.
    setState(QStringLiteral("loading"), {});
}

void LoginQrView::setState(const QString &status, const QString &authUrl)
{
    if (status == QLatin1String("loading"))
        m_view = QStringLiteral("loading");
    else if (status == QLatin1String("pending"))
        m_view = authUrl.isEmpty()               ? QStringLiteral("nothing")
                 : isWechatQrConnectUrl(authUrl) ? QStringLiteral("wechat")
                                                 : QStringLiteral("qr");
    else if (status == QLatin1String("expired"))
        m_view = QStringLiteral("expired");
    else
        m_view = QStringLiteral("error");

    // The code and the debug button are touched only for the qr view. In the other views they keep
    // their last contents while hidden.
    if (m_view == QLatin1String("qr")) {
        m_code->setText(authUrl);
        m_debug->setVisible(isLoopbackUrl(authUrl));
    }
    // Hide first, then show: focus moves within the card, not out of it.
    const std::pair<QWidget *, const char *> views[] = {{m_loading, "loading"},
                                                        {m_wechat, "wechat"},
                                                        {m_qr, "qr"},
                                                        {m_expired, "expired"},
                                                        {m_error, "error"}};
    // The chosen page is skipped here, so a page that is already showing is not hidden and shown
    // again.
    for (const auto &[widget, name] : views) {
        if (m_view != QLatin1String(name))
            widget->setVisible(false);
    }
    for (const auto &[widget, name] : views) {
        if (m_view == QLatin1String(name))
            widget->setVisible(true);
    }
}

bool LoginQrView::isWechatQrConnectUrl(const QString &url)
{
    // Parsed rather than searched for: an address that merely mentions the
    // page (in its query, say) must not be opened as WeChat's.
    const QUrl parsed(url, QUrl::StrictMode);
    return parsed.isValid() && parsed.scheme() == QLatin1String("https") &&
           parsed.host().compare(QLatin1String(kWechatOpenHost), Qt::CaseInsensitive) == 0 &&
           parsed.path().startsWith(QLatin1String(kQrConnectPath));
}

bool LoginQrView::isLoopbackUrl(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() ||
        (parsed.scheme() != QLatin1String("http") && parsed.scheme() != QLatin1String("https")))
        return false;
    const QString host = parsed.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}
