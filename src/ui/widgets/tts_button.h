#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QMargins>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QTimer;

// The small speaker button beside a word or an example sentence. It shows a
// stop icon while any visible speech runs (a tap then stops it), and a
// progress ring while its own utterance is being spoken.
class TtsButton : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr qreal kDefaultSize = 22.0;
    static constexpr int kDefaultInset = 8;

    // No colour: the theme's primary (teal). No insets: kDefaultInset on
    // every side.
    explicit TtsButton(QString text, qreal size = kDefaultSize,
                       std::optional<QColor> color = std::nullopt,
                       std::optional<QMargins> insets = std::nullopt, QWidget *parent = nullptr);

    const QString &speechText() const { return m_text; }
    void setSpeechText(const QString &text) { m_text = text; }
    // A keyboard shortcut shown after the tooltip, which changes with the
    // speech state and would otherwise lose it.
    void setKeyHint(const QString &key);
    bool isBusy() const { return _isBusy; }
    // What the button shows now: "busy", "stop" or "speaker".
    QString iconState() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The tap has been handled (the speech it started has ended).
    void tapHandled();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<> _onTap();
    void refresh();

    QString m_text;
    QString m_keyHint;
    qreal m_size;
    std::optional<QColor> m_color;
    QMargins m_insets;
    bool _isBusy = false;
    int m_angle = 0;
    QTimer *m_spin = nullptr;
};
