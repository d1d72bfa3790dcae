#pragma once

#include "navigation/dialog.h"

class QPushButton;

// A question before something that cannot be undone: a red warning title,
// the explanation, "取消" (focused, so Enter does not destroy anything by
// accident) and a red confirm button. Confirming finishes with true; "取消",
// Escape or a click beside the dialog finish with nothing.
class SettingsConfirmDialog : public Dialog
{
    Q_OBJECT

public:
    SettingsConfirmDialog(const QString &objectName, const QString &title, const QString &body,
                          const QString &confirmText, QWidget *parent = nullptr);

    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    QPushButton *m_confirm = nullptr;
    QPushButton *m_cancel = nullptr;
};
