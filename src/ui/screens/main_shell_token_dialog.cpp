/*
 * Builds the modal notice that the sign-in has become invalid: a warning icon beside the title,
 * the server's message wrapped below, and a single button that ends the dialog with true.
 */
#include "screens/main_shell_token_dialog.h"

#include "screens/settings_icons.h"
#include "theme/theme.h"
#include "widgets/ui_kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

MainShellTokenDialog::MainShellTokenDialog(const QString &message, QWidget *parent)
    : Dialog(parent)
{
    setObjectName(QStringLiteral("tokenInvalidDialog"));
    setAccessibleName(QStringLiteral("登录失效"));
    setAccessibleDescription(message);
    // With both dismissal paths off, the button is the only way to close the dialog, which is why
    // it is made the default button and takes focus below.
    setBarrierDismissible(false);
    setBackDismissible(false);
    setMaximumDialogWidth(420);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    QLabel *title = UiKit::label(QStringLiteral("tokenInvalidTitle"), QStringLiteral("登录失效"));
    UiKit::setTextStyle(title, UiKit::TextStyle::Title, true);
    auto *icon = new QLabel;
    icon->setObjectName(QStringLiteral("tokenInvalidIcon"));
    icon->setAccessibleName(QStringLiteral("警告"));
    // The icon is sized to the title font's line height, so it matches the text beside it, and is
    // rendered at the widget's device pixel ratio so it stays sharp on high-density screens.
    icon->setPixmap(SettingsIcons::warning(QFontMetrics(title->font()).height(),
                                           Theme::current().warning, devicePixelRatioF()));
    titleRow->addWidget(icon);
    titleRow->addWidget(title, 1);
    layout->addLayout(titleRow);

    // The message comes from the server: plain text.
    QLabel *text = UiKit::label(QStringLiteral("tokenInvalidMessage"), message);
    text->setWordWrap(true);
    layout->addWidget(text);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_signInAgain = UiKit::button(QStringLiteral("tokenInvalidSignIn"), QStringLiteral("重新登录"));
    m_signInAgain->setAutoDefault(true);
    m_signInAgain->setDefault(true);
    buttons->addWidget(m_signInAgain);
    layout->addLayout(buttons);
    // Focus given to the dialog is forwarded to the button, so Enter answers it at once.
    setFocusProxy(m_signInAgain);
    connect(m_signInAgain, &QPushButton::clicked, this, [this] { finish(true); });
}
