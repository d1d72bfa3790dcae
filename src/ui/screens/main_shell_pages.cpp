#include "screens/main_shell_pages.h"

#include "navigation/page.h"
#include "screens/placeholder_page.h"
#include "widgets/app_bar.h"

#include <QVBoxLayout>

namespace MainShellPages {

QWidget *createStudyPage(AppProvider *)
{
    return new PlaceholderPage(
        QStringLiteral("studyTabPage"), QStringLiteral("背词"),
        QStringLiteral("今日学习计划：新词与复习词的数量、开始背词和每日新词数设置"));
}

QWidget *createTestPage(AppProvider *)
{
    return new PlaceholderPage(QStringLiteral("testTabPage"), QStringLiteral("测试"),
                               QStringLiteral("选择题与拼写测试，检验今天学过的单词"));
}

QWidget *createStatsPage(AppProvider *)
{
    return new PlaceholderPage(QStringLiteral("statsTabPage"), QStringLiteral("统计"),
                               QStringLiteral("30 天学习热力图、最近七个学习日的图表与每日记录"));
}

Page *createBookListPage(AppProvider *)
{
    auto *page = new Page;
    page->setObjectName(QStringLiteral("bookListPage"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new AppBar(QStringLiteral("选择词书")));
    layout->addWidget(new PlaceholderPage(QStringLiteral("bookListPlaceholder"),
                                          QStringLiteral("词书列表"),
                                          QStringLiteral("全部词书、下载进度与当前词书的选择")),
                      1);
    return page;
}

} // namespace MainShellPages
