#pragma once

#include <QPointer>
#include <QWidget>

class Dialog;

// The dim layer that covers the navigator while a dialog is open and keeps
// the dialog centred at its width.
class ModalBarrier : public QWidget
{
    Q_OBJECT

public:
    ModalBarrier(Dialog *dialog, QWidget *parent);

    Dialog *dialog() const { return m_dialog; }
    void relayout();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    QPointer<Dialog> m_dialog;
};
