/*
 * Shows a consent dialog that neither the barrier nor the back action dismisses: a drawn shield
 * beside the title, a rich-text body whose two links open the agreement or policy URL, and two
 * equal-width buttons. Agree closes the dialog through finish(true) and then runs the stored
 * callback. Disagree calls the process-wide exit handler with status 0. That handler lives in a
 * function-local static that starts as exitNow and changes only through setExitHandlerForTests.
 */
#include "widgets/privacy_dialog.h"

#include "screens/legal_document_screen.h"
#include "theme/theme.h"
#include "utils/build_config.h"
#include "widgets/ui_kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>

namespace {

// Link targets matched in the linkActivated handler; any target other than kAgreementLink opens
// the privacy policy.
const QString kAgreementLink = QStringLiteral("agreement");
const QString kPrivacyLink = QStringLiteral("privacy");

void exitNow(int status)
{
    // At once: no event loop, no clean-up that could write anything.
    std::fflush(stdout);
    // Both streams are flushed by hand because std::_Exit skips the flushing that std::exit would
    // do, so buffered output would otherwise be lost.
    std::fflush(stderr);
    std::_Exit(status);
}

PrivacyDialog::ExitHandler &exitHandler()
{
    // Shared by every dialog instance; the first call initialises it to exitNow.
    static PrivacyDialog::ExitHandler handler = exitNow;
    return handler;
}

QString link(const QString &target, const QString &text)
{
    // Only the visible text is HTML-escaped; the target goes in unescaped, so it must be one of
    // the fixed link names above.
    return QStringLiteral("<a href=\"%1\" style=\"text-decoration: none;\">%2</a>")
        .arg(target, text.toHtmlEscaped());
}

// A shield in the primary colour, drawn rather than taken from a font.
QPixmap shieldIcon(int size, qreal ratio)
{
    // The pixmap holds size × ratio device pixels and is tagged with the ratio, e.g. size 20 at
    // ratio 2 gives 40×40 pixels painted at 20 logical pixels; the coordinates below stay logical.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QPainterPath shield;
    // The outline is traced in fractions of the side: apex at 6%, shoulders at 20%, curving down
    // to the bottom point at 95%.
    shield.moveTo(s * 0.5, s * 0.06);
    shield.lineTo(s * 0.88, s * 0.2);
    shield.cubicTo(s * 0.88, s * 0.62, s * 0.7, s * 0.84, s * 0.5, s * 0.95);
    shield.cubicTo(s * 0.3, s * 0.84, s * 0.12, s * 0.62, s * 0.12, s * 0.2);
    shield.closeSubpath();
    painter.fillPath(shield, Theme::current().primary);
    // The tick is 8% of the side but never thinner than 1.5, e.g. 1.6 for a side of 20 and 1.5 for
    // a side of 16.
    QPen tick(Theme::current().onPrimary, qMax(1.5, s * 0.08), Qt::SolidLine, Qt::RoundCap,
              Qt::RoundJoin);
    painter.setPen(tick);
    painter.drawPolyline(QPolygonF(
        {QPointF(s * 0.34, s * 0.5), QPointF(s * 0.46, s * 0.62), QPointF(s * 0.67, s * 0.38)}));
    return pixmap;
}

} // namespace

PrivacyDialog::PrivacyDialog(std::function<void()> onAgree, QWidget *parent)
    : Dialog(parent)
    , m_onAgree(std::move(onAgree))
{
    setObjectName(QStringLiteral("privacyDialog"));
    setAccessibleName(QStringLiteral("服务协议与隐私政策提示"));
    setBarrierDismissible(false);
    setBackDismissible(false);
    setMaximumDialogWidth(kMaximumWidth);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    QLabel *title =
        UiKit::label(QStringLiteral("privacyTitle"), QStringLiteral("服务协议与隐私政策提示"));
    UiKit::setTextStyle(title, UiKit::TextStyle::Title, true);
    title->setWordWrap(true);
    auto *shield = new QLabel;
    shield->setObjectName(QStringLiteral("privacyShield"));
    shield->setAccessibleName(QStringLiteral("隐私保护"));
    // The shield's side equals the title font's line height so it matches the text; the ratio is
    // read once, when the dialog is built.
    shield->setPixmap(shieldIcon(QFontMetrics(title->font()).height(), devicePixelRatioF()));
    titleRow->addWidget(shield);
    titleRow->addWidget(title, 1);
    layout->addLayout(titleRow);

    // Our own fixed text with two links: the only rich text of the dialog.
    const QString body =
        QStringLiteral("欢迎使用岚川词记！在您开始使用前，请仔细阅读并同意 ").toHtmlEscaped() +
        link(kAgreementLink, QStringLiteral("《用户服务协议》")) + QStringLiteral(" 与 ") +
        link(kPrivacyLink, QStringLiteral("《隐私政策》")) +
        QStringLiteral(
            "。<br><br>我们非常重视您的隐私保护，将严格按照国家法律法规要求保护您的个人信息安全。");
    QLabel *text =
        UiKit::label(QStringLiteral("privacyText"), body, UiKit::TextStyle::Body, Qt::RichText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // Activation goes only to the lambda below, which picks the URL from the target.
    text->setOpenExternalLinks(false);
    connect(text, &QLabel::linkActivated, this, [this](const QString &target) {
        LegalDocumentScreen::openUrl(this, target == kAgreementLink
                                               ? BuildConfig::userAgreementUrl()
                                               : BuildConfig::privacyPolicyUrl());
    });
    layout->addWidget(text);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    QPushButton *disagree =
        UiKit::button(QStringLiteral("privacyDisagree"), QStringLiteral("不同意并退出"),
                      UiKit::ButtonVariant::Outlined);
    QPushButton *agree = UiKit::button(QStringLiteral("privacyAgree"), QStringLiteral("同意并继续"),
                                       UiKit::ButtonVariant::Filled);
    for (QPushButton *button : {disagree, agree}) {
        // Equal widths whatever their texts.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        buttons->addWidget(button, 1);
    }
    layout->addLayout(buttons);

    connect(disagree, &QPushButton::clicked, this, &PrivacyDialog::disagree);
    connect(agree, &QPushButton::clicked, this, &PrivacyDialog::agree);
}

void PrivacyDialog::setExitHandlerForTests(ExitHandler handler)
{
    // An empty handler restores the default, so no test can leave the dialog without an exit
    // action.
    exitHandler() = handler ? std::move(handler) : ExitHandler(exitNow);
}

void PrivacyDialog::agree()
{
    // Close first, then the action (not awaited by the dialog).
    std::function<void()> onAgree = m_onAgree;
    // The callback is copied into a local before finish(true), so calling it does not read the
    // dialog's member after the dialog has closed.
    finish(true);
    if (onAgree)
        onAgree();
}

void PrivacyDialog::disagree()
{
    // With the default handler the process ends here and nothing after this call runs.
    exitHandler()(0);
}
