#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QTimer;

// A transient message at the bottom of the window. One at a time: showing a
// new one replaces the one on screen and starts its own duration.
class SnackBar : public QFrame
{
    Q_OBJECT

public:
    static constexpr int kDefaultDurationMs = 4000;

    // Shows the text at the bottom of the navigator holding `context` (or of
    // its window). The text is shown as plain text.
    static SnackBar *show(QWidget *context, const QString &text,
                          int durationMs = kDefaultDurationMs);
    // The message on screen over `context`'s window, or null.
    static SnackBar *current(const QWidget *context);

    QString text() const;
    int durationMs() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit SnackBar(QWidget *host);
    void place();

    QLabel *m_label = nullptr;
    QTimer *m_timer = nullptr;
};
