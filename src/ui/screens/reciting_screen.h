#pragma once

#include "models/word_models.h"
#include "navigation/page.h"

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class AppBar;
class AppProvider;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
class QuizView;
class SpellingView;

// One study or test session over a fixed queue of words, shown one at a
// time as a flash card, a four-choice quiz or a spelling exercise. Every
// answer becomes a grade; failed words come back a few places later; the
// session ends with a summary. The page refuses a plain back and leaves
// through _goBack, which ends the study session first.
//
// Keys: Space/Enter reveal the card, 1–4 grade it, A–D/1–4 pick a quiz
// option, P speaks the word, Esc leaves; on the summary Enter or Space goes
// home.
class RecitingScreen : public Page
{
    Q_OBJECT

public:
    // mode "card", "quiz" or "spelling"; scope "all", "new" or "review";
    // source "study" or "test" (a test takes today's first-learned words as
    // its new part).
    RecitingScreen(AppProvider *app, QString mode, QString scope, QString source,
                   QWidget *parent = nullptr);
    ~RecitingScreen() override;

    bool canPop() const override { return false; }
    void onPopRefused() override;

    // The milliseconds of the current time that pick the re-queue place
    // (3 or 4 words later); tests fix it.
    void setMillisecondSource(std::function<int()> source) { m_msecSource = std::move(source); }

    // Where a failed word goes back into a queue holding n other words.
    static int requeuePosition(int n, int millisecond);
    // The bold line of the revealed card: the part of speech and the
    // definition, the part of speech left out when the definition already
    // begins with it.
    static QString definitionLine(const QString &pos, const QString &definition);
    // The badges of a word: "新词", or the first-learned age and the
    // repetition number when it is a review or has been learned.
    static QStringList badgeTexts(bool isReview, const std::optional<WordProgress> &progress,
                                  const QDate &today);

    // --- State (read by tests) ----------------------------------------
    bool isLoading() const { return _isLoading; }
    bool isRevealed() const { return _isRevealed; }
    bool isSubmitting() const { return m_submitting; }
    const std::optional<LocalWord> &currentWord() const { return _currentWord; }
    const QList<LocalWord> &queue() const { return _queue; }
    int remaining() const;
    QString title() const;
    QuizView *quizView() const { return m_quiz; }
    SpellingView *spellingView() const { return m_spelling; }

    void _revealCard();
    QCoro::Task<> _handleFeedbackGrade(int grade);
    void _handleQuizAnswer(bool correct);
    void _handleSpellingAnswer(bool correct);
    QCoro::Task<> _goBack();

signals:
    // A word (or the completed view) is on show after a change.
    void wordShown();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QCoro::Task<> _initializeSession();
    QCoro::Task<> _nextWord();
    void passWord(qint64 wordId);
    void requeueWord(const LocalWord &word);
    QCoro::Task<> submitAnswer(bool correct);
    void startGrade(int grade);
    void speakWord();

    void render();
    void _buildStudyView();
    void buildCard();
    QWidget *_buildWordBadges();
    QWidget *_buildGradeButtons();
    void _buildCompletedView();
    QWidget *_highlightSentence(int index);

    AppProvider *_appProvider;
    QString _studyMode;
    QString _currentMode;
    QString m_scope;
    QString m_source;
    QList<LocalWord> _queue;
    QSet<qint64> _reviewWordIds;
    QSet<qint64> _sessionWordIds;
    QSet<qint64> _completedWordIds;
    QList<LocalWord> _distractorWords;
    std::optional<LocalWord> _currentWord;
    std::optional<WordProgress> _currentProgress;
    bool _isRevealed = false;
    bool _isLoading = true;
    // A grade or answer is being handled; further ones are ignored until the
    // next word is on show.
    bool m_submitting = false;
    // _goBack has begun: pauses that end now submit nothing.
    bool m_leaving = false;
    std::function<int()> m_msecSource;

    AppBar *m_appBar = nullptr;
    QProgressBar *m_progress = nullptr;
    QStackedLayout *m_stack = nullptr;
    QWidget *m_loading = nullptr;
    QWidget *m_study = nullptr;
    QWidget *m_completed = nullptr;
    QScrollArea *m_cardScroll = nullptr;
    QWidget *m_cardHost = nullptr;
    QuizView *m_quiz = nullptr;
    SpellingView *m_spelling = nullptr;
    QWidget *m_gradeBar = nullptr;
    QLabel *m_doneIcon = nullptr;
    QLabel *m_doneTitle = nullptr;
    QLabel *m_doneMessage = nullptr;
    QLabel *m_homeKey = nullptr;
};
