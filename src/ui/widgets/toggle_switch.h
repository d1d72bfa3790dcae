#pragma once

#include <QAbstractButton>

// An on/off switch: a rounded track with a round knob, checkable, toggled by
// a click or by Space while it has focus.
class ToggleSwitch : public QAbstractButton
{
    Q_OBJECT

public:
    explicit ToggleSwitch(const QString &objectName, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};
