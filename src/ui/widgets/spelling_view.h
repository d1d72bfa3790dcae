#pragma once

#include "models/word_models.h"

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QAction;

// Shows a word's definition and asks for its English spelling. Enter (or
// the button) submits; the verdict is reported once per word through
// `onAnswer` (and `answered`), and `pauseElapsed` follows after the pause in
// which the verdict stays on screen. Text still being composed in an input
// method is never taken as the answer.
class SpellingView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kPauseMs = 2000;

    explicit SpellingView(QWidget *parent = nullptr);

    // A word with another id clears the input and asks again.
    void setWord(const LocalWord &word);
    void setOnAnswer(std::function<void(bool)> onAnswer) { m_onAnswer = std::move(onAnswer); }

    const LocalWord &word() const { return m_word; }
    bool isSubmitted() const { return _isSubmitted; }
    bool isCorrect() const { return _isCorrect; }
    QLineEdit *input() const { return m_input; }

    // The pause between the verdict and `pauseElapsed`.
    void setPauseInterval(int milliseconds);
    int pauseInterval() const;

public slots:
    void _submit();

signals:
    void answered(bool correct);
    void pauseElapsed(bool correct);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    LocalWord m_word;
    bool m_hasWord = false;
    std::function<void(bool)> m_onAnswer;
    bool _isSubmitted = false;
    bool _isCorrect = false;
    // An input method is composing text that is not in the field yet.
    bool m_composing = false;

    QLabel *m_definition = nullptr;
    QLineEdit *m_input = nullptr;
    QAction *m_verdictIcon = nullptr;
    QPushButton *m_submit = nullptr;
    QLabel *m_submitKey = nullptr;
    QWidget *m_result = nullptr;
    QLabel *m_resultText = nullptr;
    QLabel *m_resultWord = nullptr;
    QLabel *m_resultPos = nullptr;
    QTimer *m_pause = nullptr;
};
