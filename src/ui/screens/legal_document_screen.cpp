/*
 * Shows a page with two rows, one for the user agreement and one for the privacy policy, each
 * opening its address from BuildConfig in the system browser through UrlLauncher. A launch that
 * returns false or throws is reported in a snack bar on the page, as long as the page still
 * exists.
 */
#include "screens/legal_document_screen.h"

#include "app/url_launcher.h"
#include "utils/build_config.h"
#include "widgets/app_bar.h"
#include "widgets/list_row.h"
#include "widgets/snack_bar.h"
#include "widgets/ui_kit.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <exception>

LegalDocumentScreen::LegalDocumentScreen(QWidget *parent)
    : Page(parent)
{
    setObjectName(QStringLiteral("legalDocumentScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new AppBar(QStringLiteral("用户协议与隐私政策")));

    auto *body = new QVBoxLayout;
    body->setContentsMargins(24, 24, 24, 24);
    body->setSpacing(16);
    QFrame *card = UiKit::card(QStringLiteral("legalCard"));
    auto *rows = new QVBoxLayout(card);
    rows->setContentsMargins(0, 4, 0, 4);
    rows->setSpacing(0);
    auto *agreement =
        new ListRow(QStringLiteral("userAgreementRow"), QStringLiteral("《用户服务协议》"),
                    QStringLiteral("包含服务条款、账号规范、知识产权及争议解决说明"));
    auto *privacy = new ListRow(QStringLiteral("privacyPolicyRow"), QStringLiteral("《隐私政策》"),
                                QStringLiteral("包含个人信息收集、第三方 SDK 目录及账号注销权益"));
    // Both rows get the same trailing arrow and accessible description.
    for (ListRow *row : {agreement, privacy}) {
        row->setTrailingText(QStringLiteral("↗")); // opens in the browser
        row->setAccessibleDescription(QStringLiteral("在浏览器中打开"));
    }
    rows->addWidget(agreement);
    rows->addWidget(UiKit::divider());
    rows->addWidget(privacy);
    body->addWidget(card);

    QLabel *hint =
        UiKit::label(QStringLiteral("legalHint"),
                     QStringLiteral("点击上述条目将直接通过系统浏览器打开线上 HTML 页面。"),
                     UiKit::TextStyle::Caption);
    UiKit::setTextRole(hint, UiKit::TextRole::Secondary);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    body->addWidget(hint);
    body->addStretch();
    layout->addLayout(body, 1);

    connect(agreement, &ListRow::clicked, this,
            [this] { openUrl(this, BuildConfig::userAgreementUrl()); });
    connect(privacy, &ListRow::clicked, this,
            [this] { openUrl(this, BuildConfig::privacyPolicyUrl()); });
}

// A false return from launch and a thrown std::exception each become a message; with neither, the
// message stays empty and nothing is shown.
void LegalDocumentScreen::openUrl(QWidget *context, const QString &url)
{
    const QPointer<QWidget> screen(context);
    QString failure;
    try {
        if (!UrlLauncher::instance().launch(QUrl(url)))
            failure = QStringLiteral("无法在浏览器中打开: ") + url;
    } catch (const std::exception &error) {
        failure = QStringLiteral("调起系统浏览器失败: ") + QString::fromUtf8(error.what());
    }
    // The QPointer check keeps a destroyed context from receiving the snack bar.
    if (!failure.isEmpty() && screen)
        SnackBar::show(screen, failure);
}
