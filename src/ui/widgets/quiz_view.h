#pragma once

#include "models/word_models.h"

#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QTimer;
class QVBoxLayout;
class QuizOptionCard;

// Asks for the Chinese definition of an English word among four options.
// The verdict is reported once per word through `onAnswer` (and
// `answered`); `pauseElapsed` follows after the pause in which the verdict
// stays on screen. Keys A–D or 1–4 pick an option.
class QuizView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kPauseMs = 1200;

    explicit QuizView(QWidget *parent = nullptr);

    // Options are built again for a word with another id, and for the same
    // word when its candidate list changes from empty to non-empty. Only the
    // candidates' ids and definitions are used.
    void setWord(const LocalWord &word, const QList<LocalWord> &candidateWords);
    void setOnAnswer(std::function<void(bool)> onAnswer) { m_onAnswer = std::move(onAnswer); }

    const LocalWord &word() const { return m_word; }
    const QStringList &options() const { return _options; }
    std::optional<int> selectedIndex() const { return _selectedIndex; }
    bool isAnswered() const { return _isAnswered; }

    // The pause between the verdict and `pauseElapsed`.
    void setPauseInterval(int milliseconds);
    int pauseInterval() const;

    // The option a key picks (A–D or 1–4, no Ctrl/Alt), or none; a screen
    // holding the focus itself can pass its keys on through this.
    static std::optional<int> optionForKey(int key, Qt::KeyboardModifiers modifiers);

    // Wrong options used when the book cannot supply three.
    static const QStringList &fallbackDefinitions();

public slots:
    // Picks option `index`; ignored once answered or out of range.
    void _handleSelect(int index);

signals:
    void answered(bool correct);
    void pauseElapsed(bool correct);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void _generateOptions();
    void rebuildOptions();
    void refreshVerdict();
    void fitWord();

    LocalWord m_word;
    QList<LocalWord> m_candidates;
    bool m_hasWord = false;
    std::function<void(bool)> m_onAnswer;

    QStringList _options;
    std::optional<int> _selectedIndex;
    bool _isAnswered = false;
    bool m_lastCorrect = false;

    QLabel *m_wordLabel = nullptr;
    QLabel *m_posLabel = nullptr;
    QVBoxLayout *m_optionsBox = nullptr;
    QList<QuizOptionCard *> m_cards;
    QTimer *m_pause = nullptr;
};
