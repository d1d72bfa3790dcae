#pragma once

#include <QWidget>

class QTimer;

// An indeterminate progress indicator: a turning arc in the primary colour.
class Spinner : public QWidget
{
    Q_OBJECT

public:
    explicit Spinner(int diameter = 40, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_diameter;
    int m_angle = 0;
    QTimer *m_timer = nullptr;
};
