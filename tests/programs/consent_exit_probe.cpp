// The application exactly as the host starts it, with one scripted answer:
// once the consent dialog shows, it presses "不同意并退出". The suite runs it
// as a child process and checks how the process ended.
#include "app/run_lexdrill_app.h"
#include "navigation/dialog.h"
#include "navigation/navigator.h"

#include <QMainWindow>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    AppHostHooks hooks;
    hooks.prepareWindow = [](QMainWindow &window) {
        window.resize(960, 680);
        auto *navigator = window.findChild<Navigator *>();
        QObject::connect(navigator, &Navigator::dialogShown, navigator, [](Dialog *dialog) {
            auto *disagree = dialog->findChild<QPushButton *>(QStringLiteral("privacyDisagree"));
            if (!disagree)
                return;
            std::printf("consent dialog shown\n");
            std::fflush(stdout);
            QTimer::singleShot(0, disagree, [disagree] { disagree->click(); });
        });
        return true;
    };
    runLexdrillApp(argc, argv, hooks);
    // Reached only if the button did not end the process.
    return 3;
}
