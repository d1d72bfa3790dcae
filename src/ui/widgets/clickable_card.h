#pragma once

#include <QFrame>

// A card that acts as one button: a click, Enter or Space activates it, it
// takes the keyboard focus and shows a ring while it has it.
class ClickableCard : public QFrame
{
    Q_OBJECT

public:
    explicit ClickableCard(const QString &objectName, QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_pressed = false;
};
