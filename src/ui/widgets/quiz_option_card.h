#pragma once

#include <QAbstractButton>

class QLabel;

// One option of the quiz: a round letter badge, the option text and the
// keys that pick it. How it looks follows its verdict.
class QuizOptionCard : public QAbstractButton
{
    Q_OBJECT

public:
    enum class Verdict { None, Correct, Wrong };

    QuizOptionCard(int index, const QString &text, QWidget *parent = nullptr);

    QString optionText() const;
    void setOptionText(const QString &text);
    // After an answer: the verdict of this card, whether the learner picked
    // it, and whether the quiz is answered (no raised look then).
    void setState(Verdict verdict, bool selected, bool answered);
    Verdict verdict() const { return m_verdict; }
    bool isSelected() const { return m_selected; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    void restyle();

    int m_index;
    QLabel *m_badge = nullptr;
    QLabel *m_text = nullptr;
    QLabel *m_keys = nullptr;
    Verdict m_verdict = Verdict::None;
    bool m_selected = false;
    bool m_answered = false;
};
