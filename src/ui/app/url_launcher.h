#pragma once

#include <QUrl>

// Opens a URL with the system's default handler (the browser for web pages)
// and answers whether that worked. Replaceable for tests.
class UrlLauncher
{
public:
    virtual ~UrlLauncher() = default;
    // False when no handler took the URL; may throw on a platform failure.
    virtual bool launch(const QUrl &url) = 0;

    static UrlLauncher &instance();
    // Test hook: null restores the system launcher. Not owned.
    static void setInstanceForTests(UrlLauncher *launcher);
};
