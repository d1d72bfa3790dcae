#pragma once

#include "navigation/page.h"

class AppProvider;

// Where a learner signs in or chooses local mode. For now a plain page that
// says what it will hold. With fromLocalMode it is the form pushed from the
// settings of a local-mode learner.
class LoginScreen : public Page
{
    Q_OBJECT

public:
    explicit LoginScreen(AppProvider *app, bool fromLocalMode = false, QWidget *parent = nullptr);

    bool fromLocalMode() const { return m_fromLocalMode; }

private:
    bool m_fromLocalMode;
};
