#pragma once

#include "navigation/dialog.h"

#include <QString>

// Picks the study order: three rows, the current one marked. A chosen row
// finishes with its value; "取消", Escape or a click beside the dialog
// finish with nothing.
class SettingsStudyOrderDialog : public Dialog
{
    Q_OBJECT

public:
    explicit SettingsStudyOrderDialog(const QString &currentOrder, QWidget *parent = nullptr);
};
