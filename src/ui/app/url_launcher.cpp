/*
 * Returns the test override when one is set, and otherwise a function-local launcher that forwards
 * to QDesktopServices::openUrl.
 */
#include "app/url_launcher.h"

#include <QDesktopServices>

namespace {

class DesktopUrlLauncher : public UrlLauncher
{
public:
    bool launch(const QUrl &url) override { return QDesktopServices::openUrl(url); }
};

UrlLauncher *g_override = nullptr;

} // namespace

UrlLauncher &UrlLauncher::instance()
{
    static DesktopUrlLauncher desktop;
    return g_override ? *g_override : desktop;
}

void UrlLauncher::setInstanceForTests(UrlLauncher *launcher)
{
    g_override = launcher;
}
