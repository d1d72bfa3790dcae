#pragma once

#include "navigation/page.h"

// Lists the user agreement and the privacy policy; each row opens its page
// in the system browser.
class LegalDocumentScreen : public Page
{
    Q_OBJECT

public:
    explicit LegalDocumentScreen(QWidget *parent = nullptr);

    // Opens the URL with the system's default handler. A failure is shown as
    // a snack bar over `context`, unless `context` is gone by then.
    static void openUrl(QWidget *context, const QString &url);
};
