#include "screens/main_shell.h"

#include "screens/placeholder_page.h"

#include <QVBoxLayout>

MainShell::MainShell(AppProvider *, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("mainShell"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new PlaceholderPage(QStringLiteral("mainShellPlaceholder"),
                                          QStringLiteral("主界面"),
                                          QStringLiteral("背词、测试、统计与设置四个标签页")));
}
