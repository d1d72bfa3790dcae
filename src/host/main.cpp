#include "screens/main_window.h"
#include "services/app_provider.h"

#include <QApplication>
#include <QCoroTask>
#include <QFont>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("lanchuan"));
    QApplication::setApplicationName(QStringLiteral("lexdrill"));
    qSetMessagePattern(QStringLiteral("%{message}"));

    // Every text is Chinese: prefer a CJK face over whatever the platform's
    // default would fall back to glyph by glyph.
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Microsoft YaHei UI"),
                      QStringLiteral("Microsoft YaHei"), font.family()});
    QApplication::setFont(font);

    AppProvider app;
    MainWindow window(&app);
    window.show();
    // The speech service is pre-loaded here, without waiting, once it exists.
    QCoro::connect(app.init(), &app, [] {});
    const int status = QApplication::exec();
    app.dispose();
    return status;
}
