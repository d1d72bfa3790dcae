#include "screens/login_screen.h"

#include "screens/placeholder_page.h"

#include <QVBoxLayout>

LoginScreen::LoginScreen(AppProvider *, bool fromLocalMode, QWidget *parent)
    : Page(parent)
    , m_fromLocalMode(fromLocalMode)
{
    setObjectName(QStringLiteral("loginScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new PlaceholderPage(QStringLiteral("loginPlaceholder"),
                                          QStringLiteral("登录页面"),
                                          QStringLiteral("微信扫码登录或选择本地模式")));
}
