/*
 * Lays out the login page and handles its input. The constructor sets up the poll timer, builds
 * the page and starts the first sign-in session, and the destructor leaves that session. The page
 * is a scroll area holding the brand header, a card with the LoginQrView and, on the plain form,
 * the local-mode choice, followed by the version and the legal links; the form pushed from local
 * mode adds a back bar and an upload banner instead. rebuild copies the session state into the QR
 * view and gates the local-mode button. showEvent hooks the navigator so that a popped screen
 * stops its session.
 */
#include "screens/login_screen.h"

#include "navigation/navigator.h"
#include "screens/legal_document_screen.h"
#include "screens/login_qr_view.h"
#include "services/app_provider.h"
#include "theme/theme.h"
#include "utils/build_config.h"
#include "widgets/app_bar.h"
#include "widgets/line_icon.h"
#include "widgets/ui_kit.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The card's width is capped at this value and floored at 300 in buildPage.
constexpr int kCardMaximumWidth = 400;

// Shared by every screen built after it is set, and read in the constructor, so changing it does
// not touch existing timers. Zero selects kPollIntervalMs.
int g_pollIntervalOverrideMs = 0;

// Centres the label in place and returns it, so it can wrap a UiKit::label call.
QLabel *centred(QLabel *label)
{
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// autoDefault makes Return or Enter press the focused link, as the QR view's buttons do.
QPushButton *linkButton(const QString &objectName, const QString &text)
{
    QPushButton *button = UiKit::button(objectName, text, UiKit::ButtonVariant::Text);
    button->setAutoDefault(true);
    return button;
}

} // namespace

// The interval is fixed here: a positive test override, otherwise kPollIntervalMs (2000).
// buildPage must run before _startSession, because _startSession calls rebuild, which dereferences
// m_qrView.
LoginScreen::LoginScreen(AppProvider *app, bool fromLocalMode, QWidget *parent)
    : Page(parent)
    , m_app(app)
    , m_fromLocalMode(fromLocalMode)
{
    setObjectName(QStringLiteral("loginScreen"));
    _pollTimer = new QTimer(this);
    _pollTimer->setObjectName(QStringLiteral("loginPollTimer"));
    _pollTimer->setInterval(g_pollIntervalOverrideMs > 0 ? g_pollIntervalOverrideMs
                                                         : kPollIntervalMs);
    // Each timeout starts one status poll for the current session.
    connect(_pollTimer, &QTimer::timeout, this, &LoginScreen::_onPollTick);
    buildPage();
    _startSession();
}

LoginScreen::~LoginScreen()
{
    // Marks the screen gone and abandons any open session. This does nothing if a pop already did
    // it.
    _leaveSession();
}

void LoginScreen::setPollIntervalForTests(int milliseconds)
{
    // Negative values clamp to 0, which brings back the default.
    g_pollIntervalOverrideMs = qMax(0, milliseconds);
}

void LoginScreen::buildPage()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // Only the pushed form gets a back bar, and with it the upload banner below.
    if (m_fromLocalMode) {
        auto *bar = new AppBar(QString(), true);
        // Enter on the arrow leaves too, as on every other button here.
        bar->backButton()->installEventFilter(this);
        // StrongFocus lets Tab reach the arrow, so the Enter handling in eventFilter can apply.
        bar->backButton()->setFocusPolicy(Qt::StrongFocus);
        outer->addWidget(bar);
    }

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("loginScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus); // the controls inside take the focus
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("loginContent"));
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 16, 24, 16);
    column->setSpacing(8);
    // This stretch and the one added after the links are equal, so the column sits vertically
    // centred when the page is taller than its content.
    column->addStretch(1);

    if (m_fromLocalMode) {
        auto *banner = new QFrame;
        banner->setObjectName(QStringLiteral("loginUploadBanner"));
        banner->installEventFilter(this); // paints its own tinted ground
        auto *row = new QHBoxLayout(banner);
        row->setContentsMargins(14, 10, 14, 10);
        row->setSpacing(10);
        row->addWidget(new LineIcon(LineIcon::Kind::CloudUpload, 22, Theme::current().warning));
        QLabel *text = UiKit::label(QStringLiteral("loginUploadBannerText"),
                                    QStringLiteral("登录云端账户，本地学习进度将自动同步到云端"));
        UiKit::setTextRole(text, UiKit::TextRole::Warning);
        row->addWidget(text, 1);
        column->addWidget(banner, 0, Qt::AlignHCenter);
        column->addSpacing(4);
    }

    auto *book = new LineIcon(LineIcon::Kind::Book, 56);
    book->setObjectName(QStringLiteral("loginBookIcon"));
    column->addWidget(book, 0, Qt::AlignHCenter);
    QLabel *name = centred(UiKit::label(QStringLiteral("loginProductName"),
                                        QStringLiteral("岚川词记"), UiKit::TextStyle::Headline));
    UiKit::setTextStyle(name, UiKit::TextStyle::Headline, true);
    column->addWidget(name);
    QLabel *slogan =
        centred(UiKit::label(QStringLiteral("loginSlogan"), QStringLiteral("科学记忆 · 多端同步")));
    UiKit::setTextRole(slogan, UiKit::TextRole::Secondary);
    column->addWidget(slogan);
    column->addSpacing(4);

    QFrame *card = UiKit::card(QStringLiteral("loginCard"));
    card->setMaximumWidth(kCardMaximumWidth);
    card->setMinimumWidth(300);
    auto *inCard = new QVBoxLayout(card);
    inCard->setContentsMargins(24, 16, 24, 16);
    inCard->setSpacing(10);
    QLabel *cardTitle =
        centred(UiKit::label(QStringLiteral("loginCardTitle"), QStringLiteral("微信扫码安全登录"),
                             UiKit::TextStyle::Title));
    UiKit::setTextStyle(cardTitle, UiKit::TextStyle::Title, true);
    inCard->addWidget(cardTitle);
    // The view only reports clicks: restart, reopen in the browser, or show the debug link. State
    // changes come from rebuild.
    m_qrView = new LoginQrView;
    inCard->addWidget(m_qrView);
    connect(m_qrView, &LoginQrView::restartRequested, this, &LoginScreen::_startSession);
    connect(m_qrView, &LoginQrView::reopenRequested, this, &LoginScreen::_openAuthUrl);
    connect(m_qrView, &LoginQrView::debugLinkRequested, this, &LoginScreen::_showDebugLink);

    // Only the plain form offers local mode. Otherwise m_localModeButton stays null, which rebuild
    // checks.
    if (!m_fromLocalMode) {
        inCard->addWidget(UiKit::divider());
        QLabel *orLabel = centred(UiKit::label(QStringLiteral("loginOr"), QStringLiteral("或选择"),
                                               UiKit::TextStyle::Caption));
        UiKit::setTextRole(orLabel, UiKit::TextRole::Secondary);
        inCard->addWidget(orLabel);
        m_localModeButton =
            UiKit::button(QStringLiteral("localModeButton"), QStringLiteral("本地模式"),
                          UiKit::ButtonVariant::Outlined);
        m_localModeButton->setAutoDefault(true);
        m_localModeButton->setIcon(
            LineIcon::icon(LineIcon::Kind::Storage, 18, Theme::current().primary));
        m_localModeButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        inCard->addWidget(m_localModeButton);
        connect(m_localModeButton, &QPushButton::clicked, this, &LoginScreen::_onLocalModePressed);
        QLabel *localHint = centred(UiKit::label(QStringLiteral("localModeHint"),
                                                 QStringLiteral("无需登录，进度仅保存在本设备"),
                                                 UiKit::TextStyle::Caption));
        UiKit::setTextRole(localHint, UiKit::TextRole::Secondary);
        inCard->addWidget(localHint);
    }
    column->addWidget(card, 0, Qt::AlignHCenter);
    column->addSpacing(4);

    QLabel *version = centred(UiKit::label(QStringLiteral("loginVersion"),
                                           QStringLiteral("v") + BuildConfig::versionText(),
                                           UiKit::TextStyle::Caption));
    UiKit::setTextRole(version, UiKit::TextRole::Secondary);
    column->addWidget(version);

    auto *links = new QHBoxLayout;
    links->setSpacing(0);
    links->addStretch();
    QPushButton *agreement =
        linkButton(QStringLiteral("loginAgreementLink"), QStringLiteral("《用户服务协议》"));
    QLabel *joiner = UiKit::label(QStringLiteral("loginLinksJoiner"), QStringLiteral(" 与 "),
                                  UiKit::TextStyle::Caption);
    UiKit::setTextRole(joiner, UiKit::TextRole::Secondary);
    QPushButton *privacy =
        linkButton(QStringLiteral("loginPrivacyLink"), QStringLiteral("《隐私政策》"));
    // Both links share the caption style and an accessible note that they open in the browser.
    for (QPushButton *link : {agreement, privacy}) {
        UiKit::setTextStyle(link, UiKit::TextStyle::Caption);
        link->setAccessibleDescription(QStringLiteral("在浏览器中打开"));
    }
    links->addWidget(agreement);
    links->addWidget(joiner);
    links->addWidget(privacy);
    links->addStretch();
    column->addLayout(links);
    column->addStretch(1);
    // This page is passed as the context, so a launch failure shows as a snack bar here.
    connect(agreement, &QPushButton::clicked, this,
            [this] { LegalDocumentScreen::openUrl(this, BuildConfig::userAgreementUrl()); });
    connect(privacy, &QPushButton::clicked, this,
            [this] { LegalDocumentScreen::openUrl(this, BuildConfig::privacyPolicyUrl()); });

    scroll->setWidget(content);
    // setWidget makes the content opaque; the page's own ground shows through
    // instead, and the pages below still get their paint events (post-frame
    // callbacks wait for those).
    content->setAutoFillBackground(false);
    // The scroll area takes all the height left under the optional bar.
    outer->addWidget(scroll, 1);
}

// Runs after every change of _status, _authUrl or the two busy flags. The local-mode button is
// disabled while local mode is being entered or a confirmed scan is being completed, so the two
// cannot overlap. statusChanged is emitted even when the status is unchanged.
void LoginScreen::rebuild()
{
    m_qrView->setState(_status, _authUrl.value_or(QString()));
    if (m_localModeButton)
        m_localModeButton->setEnabled(!_isEnteringLocalMode && !m_isCompletingSignIn);
    emit statusChanged(_status);
}

bool LoginScreen::isPolling() const
{
    // False when the timer is absent or stopped.
    return _pollTimer && _pollTimer->isActive();
}

// Connects to the navigator once, on the first show where navigator() is found.
// m_watchingNavigator keeps later shows from adding duplicate connections; without a navigator,
// the next show tries again.
void LoginScreen::showEvent(QShowEvent *event)
{
    Page::showEvent(event);
    if (m_watchingNavigator)
        return;
    if (Navigator *nav = navigator()) {
        m_watchingNavigator = true;
        // A popped page lingers until its deletion; it polls no more from the pop on.
        connect(nav, &Navigator::pagePopped, this, [this](Page *page) {
            // pagePopped fires for any page, so the session ends only when this screen is the one
            // popped.
            if (page == this)
                _leaveSession();
        });
    }
}

// Return or Enter on a watched button (the back arrow) becomes a click and is consumed. A paint
// event on the banner first fills a tinted rounded rectangle and then goes on (false), so the
// frame's own painting and its children land on top.
bool LoginScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        auto *button = qobject_cast<QAbstractButton *>(watched);
        if (button && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            button->click();
            return true;
        }
    } else if (event->type() == QEvent::Paint &&
               watched->objectName() == QLatin1String("loginUploadBanner")) {
        auto *banner = static_cast<QWidget *>(watched);
        QPainter painter(banner);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor ground = Theme::current().warning;
        // The warning colour at alpha 0.16 in dark themes and 0.12 otherwise; this replaces the
        // colour's own alpha.
        ground.setAlphaF(Theme::current().brightness == ThemeBrightness::Dark ? 0.16f : 0.12f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ground);
        // Radius 10 on both axes, over the whole banner rectangle.
        painter.drawRoundedRect(QRectF(banner->rect()), 10, 10);
        return false;
    }
    return Page::eventFilter(watched, event);
}
