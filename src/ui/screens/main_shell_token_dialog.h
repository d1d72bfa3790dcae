#pragma once

#include "navigation/dialog.h"

class QPushButton;

// Tells the learner that the sign-in is no longer valid. It must be
// answered: neither Escape nor a click beside it closes it. "重新登录"
// finishes with true.
class MainShellTokenDialog : public Dialog
{
    Q_OBJECT

public:
    explicit MainShellTokenDialog(const QString &message, QWidget *parent = nullptr);

    QPushButton *signInAgainButton() const { return m_signInAgain; }

private:
    QPushButton *m_signInAgain = nullptr;
};
