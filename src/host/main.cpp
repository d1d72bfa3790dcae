#include "screens/main_window.h"
#include "services/app_provider.h"

#include <QApplication>
#include <QCoroTask>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("lanchuan"));
    QApplication::setApplicationName(QStringLiteral("lexdrill"));
    qSetMessagePattern(QStringLiteral("%{message}"));

    AppProvider app;
    MainWindow window(&app);
    window.show();
    QCoro::connect(app.init(), &app, [] {});
    return QApplication::exec();
}
