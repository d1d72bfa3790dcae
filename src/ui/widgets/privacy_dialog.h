#pragma once

#include "navigation/dialog.h"

#include <functional>

class QPushButton;

// Asks for consent to the user agreement and the privacy policy. It must be
// answered: neither the barrier nor the back action closes it.
// "同意并继续" closes it and then runs onAgree; "不同意并退出" ends the
// program at once with status 0.
class PrivacyDialog : public Dialog
{
    Q_OBJECT

public:
    static constexpr int kMaximumWidth = 420;

    explicit PrivacyDialog(std::function<void()> onAgree, QWidget *parent = nullptr);

    // How the program ends on "不同意并退出"; replaceable for tests that
    // run in-process. The default ends the process immediately.
    using ExitHandler = std::function<void(int status)>;
    static void setExitHandlerForTests(ExitHandler handler);

private:
    void agree();
    void disagree();

    std::function<void()> m_onAgree;
};
