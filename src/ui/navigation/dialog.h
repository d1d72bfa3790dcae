#pragma once

#include <QFrame>
#include <QVariant>

// Content of a modal dialog shown by Navigator::showDialog: a card centred
// over a dim barrier that blocks the page below until the dialog finishes.
//
// barrierDismissible: a click on the barrier closes it (with a null result).
// backDismissible: Escape / Alt+Left / the mouse back button close it.
// A dialog that must be answered turns both off.
class Dialog : public QFrame
{
    Q_OBJECT

public:
    static constexpr int kDefaultMaximumWidth = 560;

    explicit Dialog(QWidget *parent = nullptr);

    bool barrierDismissible() const { return m_barrierDismissible; }
    void setBarrierDismissible(bool on) { m_barrierDismissible = on; }
    bool backDismissible() const { return m_backDismissible; }
    void setBackDismissible(bool on) { m_backDismissible = on; }
    int maximumDialogWidth() const { return m_maximumDialogWidth; }
    void setMaximumDialogWidth(int width) { m_maximumDialogWidth = width; }

    // Closes the dialog; whoever awaits showDialog gets the result.
    void finish(const QVariant &result = {});

signals:
    void finished(const QVariant &result);

private:
    bool m_barrierDismissible = true;
    bool m_backDismissible = true;
    bool m_finished = false;
    int m_maximumDialogWidth = kDefaultMaximumWidth;
};
