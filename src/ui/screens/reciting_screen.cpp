/*
 * Runs one study session: it builds a queue from the provider's review and new-word lists and
 * shows each word as a flip card, a multiple-choice quiz or a spelling task. _nextWord takes words
 * off the front; an answer either passes a word into the completed set or puts it back a few
 * places on, and render switches a stacked layout between the loading, study and summary pages.
 * m_submitting blocks a second answer until the next word is shown, and m_leaving stops
 * submissions once _goBack has begun ending the session and popping the page.
 */
#include "screens/reciting_screen.h"

#include "app/haptics.h"
#include "app/post_frame.h"
#include "navigation/navigator.h"
#include "services/app_provider.h"
#include "services/db_service.h"
#include "services/study_order.h"
#include "services/tts_service.h"
#include "theme/theme.h"
#include "utils/background_task.h"
#include "utils/clock.h"
#include "utils/log.h"
#include "utils/sentence_highlighter.h"
#include "widgets/app_bar.h"
#include "widgets/quiz_view.h"
#include "widgets/spelling_view.h"
#include "widgets/spinner.h"
#include "widgets/tts_button.h"
#include "widgets/ui_kit.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <random>

namespace {

// One grade button: the grade it submits, its text, its object name, the key shown in its corner
// and its background colour as a colour string.
struct GradeButton
{
    int grade;
    const char *label;
    const char *objectName;
    const char *key;
    const char *colour;
};

// The order is the keyboard order: keyPressEvent turns keys 1 to 4 into an index by subtracting
// Qt::Key_1, so key 3 submits grade 4 and key 4 submits grade 100.
constexpr GradeButton kGrades[] = {
    {1, "忘光了", "gradeForgot", "1", "#E53935"},
    {2, "模糊", "gradeVague", "2", "#FB8C00"},
    {4, "认识", "gradeKnown", "3", "#1E88E5"},
    {100, "太简单/移除", "gradeRemove", "4", "#607D8B"},
};

// Turns an exception's UTF-8 message into a QString for the log lines.
QString errorText(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

// Drops empty strings and keeps the order; used to decide whether a card section has anything to
// show.
QStringList nonEmpty(const QStringList &texts)
{
    QStringList out;
    for (const QString &t : texts)
        if (!t.isEmpty())
            out.append(t);
    return out;
}

// A wrapping body-text label, optionally bold, whose text the learner can select by mouse or
// keyboard.
QLabel *bodyLabel(const QString &name, const QString &text, bool bold = false)
{
    QLabel *label = UiKit::label(name, text);
    UiKit::setTextStyle(label, UiKit::TextStyle::Body, bold);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

} // namespace

// _currentMode starts as the session mode and is reset to it for each word; m_msecSource reads the
// millisecond of the current clock time, which requeueWord uses to vary where a failed word goes
// back.
RecitingScreen::RecitingScreen(AppProvider *app, QString mode, QString scope, QString source,
                               QWidget *parent)
    : Page(parent)
    , _appProvider(app)
    , _studyMode(std::move(mode))
    , _currentMode(_studyMode)
    , m_scope(std::move(scope))
    , m_source(std::move(source))
    , m_msecSource([] { return Clock::now().time().msec(); })
{
    setObjectName(QStringLiteral("recitingScreen"));
    setAccessibleName(QStringLiteral("背词"));
    setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_appBar = new AppBar(title());
    m_appBar->setObjectName(QStringLiteral("recitingAppBar"));
    layout->addWidget(m_appBar);
    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("recitingProgress"));
    m_progress->setAccessibleName(QStringLiteral("进度"));
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(4);
    // A range of 0..1 with value 0 keeps the bar empty until render sets the range from the
    // session size.
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    layout->addWidget(m_progress);

    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("recitingBody"));
    // One stacked layout holds the loading, study and completed pages; render picks which one is
    // current.
    m_stack = new QStackedLayout(holder);
    layout->addWidget(holder, 1);

    m_loading = new QWidget;
    m_loading->setObjectName(QStringLiteral("recitingLoading"));
    auto *loadingLayout = new QVBoxLayout(m_loading);
    loadingLayout->addWidget(new Spinner, 0, Qt::AlignCenter);
    m_stack->addWidget(m_loading);

    m_study = new QWidget;
    m_study->setObjectName(QStringLiteral("recitingStudy"));
    auto *studyLayout = new QVBoxLayout(m_study);
    studyLayout->setContentsMargins(0, 0, 0, 0);
    studyLayout->setSpacing(0);
    m_cardScroll = new QScrollArea;
    m_cardScroll->setObjectName(QStringLiteral("recitingCardScroll"));
    m_cardScroll->setWidgetResizable(true);
    m_cardScroll->setFrameShape(QFrame::NoFrame);
    m_cardScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_cardScroll->setFocusPolicy(Qt::NoFocus);
    studyLayout->addWidget(m_cardScroll, 1);
    m_quiz = new QuizView;
    m_quiz->setObjectName(QStringLiteral("recitingQuiz"));
    // The quiz and spelling views report an answer twice: at once through the answer callback,
    // which updates the queue and progress, and again through pauseElapsed after their pause,
    // which submits the grade and moves on.
    m_quiz->setOnAnswer([this](bool correct) { _handleQuizAnswer(correct); });
    connect(m_quiz, &QuizView::pauseElapsed, this, [this](bool correct) {
        runInBackground(submitAnswer(correct), this, QStringLiteral("[RecitingScreen] "));
    });
    m_quiz->setContentsMargins(16, 8, 16, 16);
    studyLayout->addWidget(m_quiz, 1);
    m_spelling = new SpellingView;
    m_spelling->setObjectName(QStringLiteral("recitingSpelling"));
    m_spelling->setOnAnswer([this](bool correct) { _handleSpellingAnswer(correct); });
    connect(m_spelling, &SpellingView::pauseElapsed, this, [this](bool correct) {
        runInBackground(submitAnswer(correct), this, QStringLiteral("[RecitingScreen] "));
    });
    m_spelling->setContentsMargins(16, 8, 16, 16);
    studyLayout->addWidget(m_spelling, 1);
    m_gradeBar = _buildGradeButtons();
    studyLayout->addWidget(m_gradeBar);
    m_stack->addWidget(m_study);

    m_completed = new QWidget;
    m_completed->setObjectName(QStringLiteral("recitingCompleted"));
    auto *doneLayout = new QVBoxLayout(m_completed);
    doneLayout->setContentsMargins(32, 24, 32, 24);
    doneLayout->setSpacing(14);
    doneLayout->addStretch();
    m_doneIcon = UiKit::label(QStringLiteral("recitingDoneIcon"), {}, UiKit::TextStyle::Display);
    QFont large = m_doneIcon->font();
    large.setPointSizeF(large.pointSizeF() * 2.4);
    m_doneIcon->setFont(large);
    m_doneTitle = UiKit::label(QStringLiteral("recitingDoneTitle"), {}, UiKit::TextStyle::Title);
    UiKit::setTextStyle(m_doneTitle, UiKit::TextStyle::Headline, true);
    m_doneMessage = UiKit::label(QStringLiteral("recitingDoneMessage"));
    UiKit::setTextRole(m_doneMessage, UiKit::TextRole::Secondary);
    m_doneMessage->setWordWrap(true);
    for (QLabel *label : {m_doneIcon, m_doneTitle, m_doneMessage}) {
        label->setAlignment(Qt::AlignCenter);
        doneLayout->addWidget(label);
    }
    QPushButton *home =
        UiKit::button(QStringLiteral("recitingHomeButton"), QStringLiteral("返回主页"));
    home->setMinimumWidth(180);
    {
        // The key that does the same, small at the side.
        auto *keyRow = new QHBoxLayout(home);
        keyRow->setContentsMargins(0, 0, 10, 0);
        keyRow->addStretch();
        m_homeKey = UiKit::label(QStringLiteral("recitingHomeKey"), QStringLiteral("Enter"),
                                 UiKit::TextStyle::Caption);
        // Mouse events pass through the key hint, so a click on it still presses the button.
        m_homeKey->setAttribute(Qt::WA_TransparentForMouseEvents);
        keyRow->addWidget(m_homeKey, 0, Qt::AlignVCenter);
    }
    connect(home, &QPushButton::clicked, this,
            [this] { runInBackground(_goBack(), this, QStringLiteral("[RecitingScreen] ")); });
    doneLayout->addSpacing(8);
    doneLayout->addWidget(home, 0, Qt::AlignCenter);
    doneLayout->addStretch();
    m_stack->addWidget(m_completed);

    // The first render shows the loading page; _initializeSession then fills the queue and renders
    // again.
    render();
    runInBackground(_initializeSession(), this, QStringLiteral("[RecitingScreen] "));
}

// The duration-only end runs with the provider as the task's context, since this page is being
// destroyed.
RecitingScreen::~RecitingScreen()
{
    // Records the time even when the page went away without _goBack; after
    // _goBack it finds the session already ended and records nothing.
    if (_appProvider)
        runInBackground(_appProvider->endStudySessionDurationOnly(), _appProvider,
                        QStringLiteral("[RecitingScreen] "));
}

// A refused pop is turned into _goBack, which ends the study session before popping this page
// itself.
void RecitingScreen::onPopRefused()
{
    runInBackground(_goBack(), this, QStringLiteral("[RecitingScreen] "));
}

// Where a failed word goes back into a queue of n words: with fewer than 4 it goes to the end
// (index n); otherwise to index 3 or 4 depending on whether the millisecond is even or odd, so
// three or four other words come first. Example: n = 10 with millisecond 457 gives 3 + 1 = 4; n =
// 2 gives 2.
int RecitingScreen::requeuePosition(int n, int millisecond)
{
    if (n < 4)
        return n;
    return std::clamp(3 + millisecond % 2, 0, n);
}

// A word that is not a review and has no progress with status above 0 gets the single new-word
// badge. Otherwise the first badge gives the age since firstLearnedAt, or since lastReviewed when
// that is unset, and the second gives the repetition number, one more than the stored repetitions.
// Example: learned two calendar days ago with repetitions 2 gives "2天前" and "第 3 次重复".
QStringList RecitingScreen::badgeTexts(bool isReview, const std::optional<WordProgress> &progress,
                                       const QDate &today)
{
    if (!isReview && !(progress && progress->status > 0))
        return {QStringLiteral("新词")};
    std::optional<QDateTime> reference;
    if (progress)
        reference = progress->firstLearnedAt ? progress->firstLearnedAt : progress->lastReviewed;
    QString age = QStringLiteral("今天");
    if (reference) {
        // Calendar days between the two local dates, so a word learned late
        // yesterday is "1天前" this morning.
        const qint64 days = reference->date().daysTo(today);
        // A same-day or future reference keeps the today label.
        if (days > 0)
            age = QString::number(days) + QStringLiteral("天前");
    }
    // Without progress, or with zero repetitions, the count is 1.
    const int k = progress && progress->repetitions > 0 ? progress->repetitions + 1 : 1;
    return {QStringLiteral("首次 ") + age,
            QStringLiteral("第 ") + QString::number(k) + QStringLiteral(" 次重复")};
}

// Prefixes the definition with the part of speech unless the definition already starts with it,
// ignoring leading spaces and case, as a whole token: the character after the match must not be a
// letter. Example: pos "adj." with "  adj. 抽象的" matches at 2..6 and a space follows, so the
// definition is returned unchanged; pos "n" with "noun" fails because "o" follows, giving "n
// noun".
QString RecitingScreen::definitionLine(const QString &pos, const QString &definition)
{
    if (pos.isEmpty())
        return definition;
    // Many books write the part of speech into the definition as well
    // ("adj. 抽象的"); it is shown once.
    const QString trimmed = pos.trimmed();
    qsizetype start = 0;
    while (start < definition.size() && definition.at(start).isSpace())
        ++start;
    const qsizetype end = start + trimmed.size();
    const bool repeated =
        !trimmed.isEmpty() && end <= definition.size() &&
        QStringView(definition).mid(start, trimmed.size()).compare(trimmed, Qt::CaseInsensitive) ==
            0 &&
        (end == definition.size() || !definition.at(end).isLetter());
    return repeated ? definition : pos + QStringLiteral(" ") + definition;
}

// Session words not yet passed, clamped to 0..session size, so a completed set larger than the
// session still gives 0.
int RecitingScreen::remaining() const
{
    const int total = int(_sessionWordIds.size());
    return std::clamp(total - int(_completedWordIds.size()), 0, total);
}

// The mode name, a suffix for the new or review scope, and the remaining count; any mode other
// than quiz or spelling gets the plain learning title without the scope suffix.
QString RecitingScreen::title() const
{
    QString suffix;
    if (m_scope == QStringLiteral("new"))
        suffix = QStringLiteral(" · 新词");
    else if (m_scope == QStringLiteral("review"))
        suffix = QStringLiteral(" · 复习");
    const QString count =
        QStringLiteral(" (") + QString::number(remaining()) + QStringLiteral(" 剩余)");
    if (_studyMode == QStringLiteral("quiz"))
        return QStringLiteral("智能速测") + suffix + count;
    if (_studyMode == QStringLiteral("spelling"))
        return QStringLiteral("默写拼写") + suffix + count;
    return QStringLiteral("正在学习") + count;
}

// Starts the session, reloads the study queue and builds this screen's queue from it, then loads
// distractor definitions and shows the first word. Self and app are guarded pointers because each
// await can outlive this page or the provider.
QCoro::Task<> RecitingScreen::_initializeSession()
{
    QPointer<RecitingScreen> self(this);
    QPointer<AppProvider> app(_appProvider);
    app->startStudySession();
    try {
        co_await app->loadStudyQueue();
    } catch (const std::exception &error) {
        // The lists keep what they held; the session runs over those.
        logLine(QStringLiteral("[RecitingScreen] loadStudyQueue 失败: ") + errorText(error));
    }
    if (!self || !app)
        co_return;
    // The review id set is filled whatever the scope; badgeTexts uses it to tell reviews from new
    // words.
    _reviewWordIds.clear();
    for (const LocalWord &w : app->reviewQueue())
        _reviewWordIds.insert(w.id);
    QList<LocalWord> reviews;
    if (m_scope != QStringLiteral("new")) {
        reviews = app->reviewQueue();
        // Reviews come in a fresh random order each session, seeded from the random device.
        std::shuffle(reviews.begin(), reviews.end(), std::mt19937(std::random_device{}()));
    }
    QList<LocalWord> newWords;
    if (m_scope != QStringLiteral("review"))
        newWords =
            m_source == QStringLiteral("test") ? app->todayLearnedNewWords() : app->newWordQueue();
    _queue = StudyOrder::arrange(newWords, reviews, app->studyOrder());
    // The session and completed id sets are rebuilt from the arranged queue; remaining and the
    // progress bar count against them.
    _sessionWordIds.clear();
    for (const LocalWord &w : std::as_const(_queue))
        _sessionWordIds.insert(w.id);
    _completedWordIds.clear();

    // Definitions of the current book's words become the quiz's wrong options; a failed load
    // leaves the list as it was.
    if (const std::optional<VocabularyBook> &book = app->currentBook()) {
        const qint64 bookId = book->id;
        try {
            QList<LocalWord> definitions =
                co_await DbService::instance().getWordDefinitions(bookId);
            if (!self)
                co_return;
            _distractorWords = std::move(definitions);
        } catch (const std::exception &error) {
            logLine(QStringLiteral("[RecitingScreen] 加载词书混淆释义失败: ") + errorText(error));
        }
        if (!self)
            co_return;
    }
    // With fewer than four candidates the session's own words are added, each id once, so the quiz
    // has more options to draw from.
    if (_distractorWords.size() < 4) {
        QSet<qint64> known;
        for (const LocalWord &w : std::as_const(_distractorWords))
            known.insert(w.id);
        for (const LocalWord &w : std::as_const(_queue)) {
            if (!known.contains(w.id)) {
                known.insert(w.id);
                _distractorWords.append(w);
            }
        }
    }
    // _isLoading is cleared only after the first word is in place, so render goes straight from
    // the loading page to the card or the summary.
    co_await _nextWord();
    if (!self)
        co_return;
    _isLoading = false;
    render();
    emit wordShown();
}

QCoro::Task<> RecitingScreen::_nextWord()
{
    QPointer<RecitingScreen> self(this);
    // An empty queue ends the session: clearing the current word makes render show the summary.
    if (_queue.isEmpty()) {
        _currentWord.reset();
        _currentProgress.reset();
        m_submitting = false;
        render();
        co_return;
    }
    // Taken off the front before the progress lookup, so the queue no longer holds it while the
    // await runs.
    const LocalWord word = _queue.takeFirst();
    std::optional<WordProgress> progress;
    try {
        progress = co_await DbService::instance().getProgress(word.id, word.bookId);
    } catch (const std::exception &error) {
        // Shown as a word without stored progress.
        logLine(QStringLiteral("[RecitingScreen] getProgress 失败: ") + errorText(error));
    }
    if (!self)
        co_return;
    _currentWord = word;
    // Each word starts unrevealed in the session's mode, and clearing m_submitting lets it be
    // answered.
    _currentProgress = std::move(progress);
    _currentMode = _studyMode;
    _isRevealed = false;
    m_submitting = false;
    render();
    if (_appProvider->autoPlayWord() && !word.word.isEmpty()) {
        const QString text = word.word;
        // Speech starts after the next frame, once the new word is drawn; the text is copied into
        // the callback so it does not depend on _currentWord.
        PostFrame::addPostFrameCallback(this, [text] {
            runInBackground(TtsService::instance().speak(text, false), &TtsService::instance(),
                            QStringLiteral("[RecitingScreen] "));
        });
    }
}

void RecitingScreen::_revealCard()
{
    // Only an unrevealed card word outside loading can be revealed; clicks and keys in any other
    // state do nothing here.
    if (!_currentWord || _currentMode != QStringLiteral("card") || _isRevealed || _isLoading)
        return;
    Haptics::lightImpact();
    _isRevealed = true;
    render();
}

// Marks the word done and removes every queued copy of it.
void RecitingScreen::passWord(qint64 wordId)
{
    _completedWordIds.insert(wordId);
    _queue.removeIf([wordId](const LocalWord &w) { return w.id == wordId; });
}

// Puts a failed word back at requeuePosition for the current queue length.
void RecitingScreen::requeueWord(const LocalWord &word)
{
    const int n = int(_queue.size());
    _queue.insert(requeuePosition(n, m_msecSource()), word);
}

void RecitingScreen::startGrade(int grade)
{
    runInBackground(_handleFeedbackGrade(grade), this, QStringLiteral("[RecitingScreen] "));
}

// Submits a card grade once: m_submitting and m_leaving stop repeats and any grading while
// leaving. The word is copied before the await, since _currentWord can change while the grade is
// stored.
QCoro::Task<> RecitingScreen::_handleFeedbackGrade(int grade)
{
    if (!_currentWord || m_submitting || m_leaving)
        co_return;
    m_submitting = true;
    QPointer<RecitingScreen> self(this);
    Haptics::mediumImpact();
    const LocalWord word = *_currentWord;
    try {
        co_await _appProvider->submitWordGrade(word, grade);
    } catch (const std::exception &error) {
        // Not shown: the word stays on screen and can be graded again.
        logLine(QStringLiteral("[RecitingScreen] submitWordGrade 失败: ") + errorText(error));
        if (self)
            m_submitting = false;
        co_return;
    }
    if (!self)
        co_return;
    // Grades 3, 4 and 100 pass the word; any other grade puts it back in the queue to be seen
    // again.
    if (grade == 3 || grade == 4 || grade == 100)
        passWord(word.id);
    else
        requeueWord(word);
    co_await _nextWord();
    if (self)
        emit wordShown();
}

// Applies a quiz or spelling answer at once without leaving the word: the queue, title and
// progress change now, and the next word comes only when the view's pause ends and submitAnswer
// runs. m_submitting stays set until _nextWord clears it.
void RecitingScreen::_handleQuizAnswer(bool correct)
{
    if (!_currentWord || m_submitting)
        return;
    m_submitting = true;
    correct ? Haptics::lightImpact() : Haptics::heavyImpact();
    if (correct)
        passWord(_currentWord->id);
    else
        requeueWord(*_currentWord);
    // render is not called, so the answered view stays on screen during the pause.
    m_appBar->setTitle(title());
    m_progress->setValue(int(_completedWordIds.size()));
}

void RecitingScreen::_handleSpellingAnswer(bool correct)
{
    // The input gave up the focus; the session's keys (Esc, P) work on.
    setFocus(Qt::OtherFocusReason);
    _handleQuizAnswer(correct);
}

// Stores grade 4 for a correct answer and 1 for a wrong one, then shows the next word; the queue
// was already updated by _handleQuizAnswer.
QCoro::Task<> RecitingScreen::submitAnswer(bool correct)
{
    // The pause has ended; a screen that is being left submits nothing.
    if (!_currentWord || m_leaving)
        co_return;
    QPointer<RecitingScreen> self(this);
    const LocalWord word = *_currentWord;
    try {
        co_await _appProvider->submitWordGrade(word, correct ? 4 : 1);
    } catch (const std::exception &error) {
        // The answered view stays; the learner can leave.
        logLine(QStringLiteral("[RecitingScreen] submitWordGrade 失败: ") + errorText(error));
        co_return;
    }
    // m_leaving is checked again, since _goBack may have started during the await.
    if (!self || m_leaving)
        co_return;
    co_await _nextWord();
    if (self)
        emit wordShown();
}

// Ends the session once and pops the page; m_leaving turns a repeated Escape, Enter or refused pop
// into a no-op and stops pending submissions. A failed end is logged and the page still pops.
QCoro::Task<> RecitingScreen::_goBack()
{
    if (m_leaving)
        co_return;
    m_leaving = true;
    QPointer<RecitingScreen> self(this);
    QPointer<AppProvider> app(_appProvider);
    try {
        co_await app->endStudySession();
    } catch (const std::exception &error) {
        logLine(QStringLiteral("[RecitingScreen] endStudySession 失败: ") + errorText(error));
    }
    if (!self)
        co_return;
    if (Navigator *nav = navigator())
        nav->pop();
}

// Speaks the current word when P is pressed; an empty word is not spoken.
void RecitingScreen::speakWord()
{
    if (!_currentWord || _currentWord->word.isEmpty())
        return;
    runInBackground(TtsService::instance().speak(_currentWord->word), &TtsService::instance(),
                    QStringLiteral("[RecitingScreen] "));
}

void RecitingScreen::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Keypad and Shift are masked out, so keypad Enter and shifted keys still count as unmodified.
    const Qt::KeyboardModifiers mods =
        event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    // Escape leaves from any state, loading included.
    if (key == Qt::Key_Escape && mods == Qt::NoModifier) {
        runInBackground(_goBack(), this, QStringLiteral("[RecitingScreen] "));
        return;
    }
    if (!_isLoading && !_currentWord && mods == Qt::NoModifier &&
        (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        // The summary's one action: "返回主页".
        runInBackground(_goBack(), this, QStringLiteral("[RecitingScreen] "));
        return;
    }
    // While loading, on the summary, or with a modifier held, the keys go to the base page.
    if (_isLoading || !_currentWord || mods != Qt::NoModifier) {
        Page::keyPressEvent(event);
        return;
    }
    if (_currentMode == QStringLiteral("card")) {
        if (!_isRevealed &&
            (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
            _revealCard();
            return;
        }
        // Keys 1 to 4 map onto kGrades in order; auto-repeat is ignored, so a held key does not
        // grade the next word as well.
        if (_isRevealed && key >= Qt::Key_1 && key <= Qt::Key_4) {
            if (!event->isAutoRepeat())
                startGrade(kGrades[key - Qt::Key_1].grade);
            return;
        }
    } else if (_currentMode == QStringLiteral("quiz")) {
        // The quiz gets the unmasked modifiers and decides itself which option a key picks.
        if (const std::optional<int> option = QuizView::optionForKey(key, event->modifiers())) {
            m_quiz->_handleSelect(*option);
            return;
        }
    } else if (_currentMode == QStringLiteral("spelling") && !m_spelling->isSubmitted()) {
        // Typing always spells, wherever the focus went (a click on the
        // page, Tab): the keys go on to the field.
        const QString text = event->text();
        const bool typing = (!text.isEmpty() && text.at(0).isPrint()) || key == Qt::Key_Return ||
                            key == Qt::Key_Enter || key == Qt::Key_Backspace;
        if (typing && m_spelling->input()->isEnabled()) {
            m_spelling->input()->setFocus(Qt::OtherFocusReason);
            // A copy carrying the key, text, modifiers, repeat flag and count is sent to the
            // field, and this event stays with the page.
            QKeyEvent copy(event->type(), key, event->modifiers(), text, event->isAutoRepeat(),
                           ushort(event->count()));
            QCoreApplication::sendEvent(m_spelling->input(), &copy);
            return;
        }
    }
    // P reaches here only when it was not taken as typing, so during an unsubmitted spelling task
    // it spells instead of speaking.
    if (key == Qt::Key_P) {
        speakWord();
        return;
    }
    Page::keyPressEvent(event);
}

void RecitingScreen::mousePressEvent(QMouseEvent *event)
{
    // A press anywhere on the body area, whatever page is showing, tries to reveal; the position
    // is mapped from this page into the body's coordinates first.
    const QPoint inBody = m_stack->parentWidget()->mapFrom(this, event->position().toPoint());
    if (m_stack->parentWidget()->rect().contains(inBody))
        _revealCard();
    Page::mousePressEvent(event);
}

void RecitingScreen::render()
{
    m_appBar->setTitle(title());
    // A minimum of 1 keeps the range valid for an empty session.
    m_progress->setRange(0, std::max(1, int(_sessionWordIds.size())));
    m_progress->setValue(int(_completedWordIds.size()));
    if (_isLoading && !_currentWord) {
        m_stack->setCurrentWidget(m_loading);
        return;
    }
    if (!_currentWord) {
        _buildCompletedView();
        m_stack->setCurrentWidget(m_completed);
        // Focus moves to the page so that Enter or Space on the summary reaches keyPressEvent.
        setFocus(Qt::OtherFocusReason);
        return;
    }
    _buildStudyView();
    m_stack->setCurrentWidget(m_study);
}

void RecitingScreen::_buildStudyView()
{
    const bool card = _currentMode == QStringLiteral("card");
    const bool quiz = _currentMode == QStringLiteral("quiz");
    const bool spelling = _currentMode == QStringLiteral("spelling");
    m_cardScroll->setVisible(card);
    // The grade bar appears only under a revealed card.
    m_gradeBar->setVisible(card && _isRevealed);
    m_quiz->setVisible(quiz);
    m_spelling->setVisible(spelling);
    if (card) {
        buildCard();
        // Card and quiz focus the page so keyPressEvent gets the keys; spelling focuses its input
        // instead.
        setFocus(Qt::OtherFocusReason);
    } else if (quiz) {
        m_quiz->setWord(*_currentWord, _distractorWords);
        setFocus(Qt::OtherFocusReason);
    } else if (spelling) {
        m_spelling->setWord(*_currentWord);
        m_spelling->input()->setFocus(Qt::OtherFocusReason);
    }
}

// Rebuilds the whole card in a new host widget on each render, front only or front and back
// depending on _isRevealed, then swaps it into the scroll area.
void RecitingScreen::buildCard()
{
    const LocalWord &word = *_currentWord;
    auto *host = new QWidget;
    host->setObjectName(QStringLiteral("recitingCardHost"));
    auto *hostLayout = new QVBoxLayout(host);
    hostLayout->setContentsMargins(16, 12, 16, 16);
    hostLayout->setSpacing(8);
    const ColorRoles &roles = Theme::current();
    if (!_isRevealed) {
        auto *hintRow = new QHBoxLayout;
        hintRow->setSpacing(8);
        QLabel *hint = UiKit::label(QStringLiteral("recitingRevealHint"),
                                    QStringLiteral("点击屏幕显示释义"), UiKit::TextStyle::Caption);
        UiKit::setTextRole(hint, UiKit::TextRole::Secondary);
        QLabel *keys = UiKit::label(QStringLiteral("recitingRevealKeys"),
                                    QStringLiteral("空格 / Enter"), UiKit::TextStyle::Caption);
        keys->setStyleSheet(QStringLiteral("color: %1; border: 1px solid %2; border-radius: 4px; "
                                           "padding: 0px 4px;")
                                .arg(roles.onSurfaceVariant.name(), roles.outline.name()));
        hintRow->addStretch();
        hintRow->addWidget(hint);
        hintRow->addWidget(keys);
        hintRow->addStretch();
        hostLayout->addLayout(hintRow);
    }
    QFrame *card = UiKit::card(QStringLiteral("recitingCard"));
    card->setMinimumHeight(260);
    const bool dark = roles.brightness == ThemeBrightness::Dark;
    const QString fill = _isRevealed
                             ? (dark ? QStringLiteral("#1F3A38") : QStringLiteral("#E0F2F1"))
                             : roles.surface.name();
    card->setStyleSheet(
        QStringLiteral("QFrame#recitingCard { background: %1; border-radius: 14px; }").arg(fill));
    card->setProperty("revealed", _isRevealed);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(20, 16, 20, 20);
    cardLayout->setSpacing(10);
    cardLayout->addWidget(_buildWordBadges());

    auto *wordRow = new QHBoxLayout;
    QLabel *wordLabel =
        UiKit::label(QStringLiteral("recitingWord"), word.word, UiKit::TextStyle::Display);
    UiKit::setTextStyle(wordLabel, UiKit::TextStyle::Display, true);
    // Long words shrink to stay on one line: the card's width less its
    // margins and the speaker button.
    QFont font = wordLabel->font();
    // Example: a 400-pixel viewport leaves 280 pixels; the font then loses one point per step
    // until the word fits or reaches 12 points. Narrow viewports still allow 160.
    const int available = std::max(160, m_cardScroll->viewport()->width() - 120);
    while (font.pointSizeF() > 12 && QFontMetrics(font).horizontalAdvance(word.word) > available)
        font.setPointSizeF(font.pointSizeF() - 1);
    wordLabel->setFont(font);
    wordRow->addWidget(wordLabel, 1);
    auto *speaker = new TtsButton(word.word, 26);
    speaker->setObjectName(QStringLiteral("recitingWordSpeaker"));
    speaker->setKeyHint(QStringLiteral("P"));
    wordRow->addWidget(speaker, 0, Qt::AlignVCenter);
    cardLayout->addLayout(wordRow);

    QString line;
    if (!word.pos.isEmpty())
        line = word.pos + QStringLiteral("  ");
    // Without a phonetic, a fixed placeholder is shown in the brackets.
    line += word.phonetic.isEmpty() ? QStringLiteral("[美/英音]")
                                    : QStringLiteral("[") + word.phonetic + QStringLiteral("]");
    QLabel *phonetic = UiKit::label(QStringLiteral("recitingPhonetic"), line);
    UiKit::setTextRole(phonetic, UiKit::TextRole::Secondary);
    cardLayout->addWidget(phonetic);

    if (_isRevealed) {
        auto *back = new QWidget;
        back->setObjectName(QStringLiteral("recitingBack"));
        auto *backLayout = new QVBoxLayout(back);
        backLayout->setContentsMargins(0, 0, 0, 0);
        backLayout->setSpacing(8);
        backLayout->addWidget(UiKit::divider());
        // The definition is bold and carries the part of speech once, through definitionLine.
        backLayout->addWidget(bodyLabel(QStringLiteral("recitingDefinition"),
                                        definitionLine(word.pos, word.definition), true));
        const QString mnemonic = word.mnemonic.trimmed();
        if (!mnemonic.isEmpty()) {
            QLabel *head = UiKit::label(QStringLiteral("recitingMnemonicHead"),
                                        QStringLiteral("解析："), UiKit::TextStyle::Label);
            UiKit::setTextRole(head, UiKit::TextRole::Primary);
            backLayout->addWidget(head);
            backLayout->addWidget(bodyLabel(QStringLiteral("recitingMnemonic"), mnemonic));
        }
        if (!nonEmpty(word.sentences).isEmpty()) {
            QLabel *head = UiKit::label(QStringLiteral("recitingExamplesHead"),
                                        QStringLiteral("例："), UiKit::TextStyle::Label);
            UiKit::setTextRole(head, UiKit::TextRole::Primary);
            backLayout->addWidget(head);
            // Indices are kept, so each sentence pairs with the translation at the same index.
            for (int i = 0; i < word.sentences.size(); ++i)
                if (!word.sentences.at(i).isEmpty())
                    backLayout->addWidget(_highlightSentence(i));
        }
        const QStringList synonyms = nonEmpty(word.synonyms);
        if (!synonyms.isEmpty())
            backLayout->addWidget(bodyLabel(QStringLiteral("recitingSynonyms"),
                                            QStringLiteral("近义词：") +
                                                synonyms.mid(0, 5).join(QStringLiteral(", "))));
        const QStringList antonyms = nonEmpty(word.antonyms);
        if (!antonyms.isEmpty())
            backLayout->addWidget(
                bodyLabel(QStringLiteral("recitingAntonyms"),
                          QStringLiteral("反义词：") + antonyms.join(QStringLiteral(", "))));
        cardLayout->addWidget(back);
    }
    cardLayout->addStretch();
    hostLayout->addWidget(card);
    hostLayout->addStretch();
    // deleteLater defers deleting the old card to the event loop, so its widgets stay valid until
    // the current event finishes.
    QWidget *old = m_cardScroll->takeWidget();
    m_cardScroll->setWidget(host);
    m_cardHost = host;
    if (old)
        old->deleteLater();
}

// Builds one example row: the sentence with the runs that SentenceHighlighter marks shown bold in
// the primary colour, its translation when there is one at the same index, and a speaker that
// reads the sentence.
QWidget *RecitingScreen::_highlightSentence(int index)
{
    const LocalWord &word = *_currentWord;
    const QString sentence = word.sentences.at(index);
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("recitingExample%1").arg(index));
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(6);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Book text is escaped; only the emphasis is markup.
    QString html;
    for (const StyledRun &run : SentenceHighlighter::highlight(sentence, word.word)) {
        const QString escaped = run.text.toHtmlEscaped();
        html += run.emphasised ? QStringLiteral("<b><span style=\"color:%1\">%2</span></b>")
                                     .arg(Theme::current().primary.name(), escaped)
                               : escaped;
    }
    QLabel *sentenceLabel = UiKit::label(QStringLiteral("recitingSentence%1").arg(index), html,
                                         UiKit::TextStyle::Body, Qt::RichText);
    sentenceLabel->setWordWrap(true);
    sentenceLabel->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                           Qt::TextSelectableByKeyboard);
    texts->addWidget(sentenceLabel);
    // The translations list may be shorter than the sentences; the bounds check skips a missing
    // entry.
    if (index < word.translations.size() && !word.translations.at(index).isEmpty()) {
        QLabel *translation = bodyLabel(QStringLiteral("recitingTranslation%1").arg(index),
                                        word.translations.at(index));
        UiKit::setTextRole(translation, UiKit::TextRole::Secondary);
        texts->addWidget(translation);
    }
    rowLayout->addLayout(texts, 1);
    auto *speaker = new TtsButton(sentence, 14, std::nullopt, QMargins());
    speaker->setObjectName(QStringLiteral("recitingSentenceSpeaker%1").arg(index));
    speaker->setAccessibleName(QStringLiteral("朗读例句"));
    rowLayout->addWidget(speaker, 0, Qt::AlignTop);
    return row;
}

// Builds the badge row from badgeTexts, using membership in the review set and today's date from
// Clock; labels are named recitingBadge0, recitingBadge1 and so on in order.
QWidget *RecitingScreen::_buildWordBadges()
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("recitingBadges"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    const QStringList texts = badgeTexts(_reviewWordIds.contains(_currentWord->id),
                                         _currentProgress, Clock::now().date());
    const ColorRoles &roles = Theme::current();
    int i = 0;
    for (const QString &text : texts) {
        QLabel *badge = UiKit::label(QStringLiteral("recitingBadge%1").arg(i++), text,
                                     UiKit::TextStyle::Caption);
        badge->setStyleSheet(
            QStringLiteral("background: %1; color: %2; border-radius: 8px; "
                           "padding: 2px 8px;")
                .arg(roles.primaryContainer.name(), roles.onPrimaryContainer.name()));
        layout->addWidget(badge);
    }
    layout->addStretch();
    return row;
}

// Builds one button per kGrades entry, coloured from its entry, with a darker shade when pressed
// and its key in the corner; each click calls startGrade with that entry's grade.
QWidget *RecitingScreen::_buildGradeButtons()
{
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("recitingGradeBar"));
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(12, 10, 12, 12);
    layout->setSpacing(8);
    for (const GradeButton &g : kGrades) {
        const QString label = QString::fromUtf8(g.label);
        auto *button = new QPushButton(label);
        button->setObjectName(QString::fromLatin1(g.objectName));
        button->setAccessibleName(label);
        button->setToolTip(label + QStringLiteral(" (") + QString::fromLatin1(g.key) +
                           QStringLiteral(")"));
        // Tab focus only: a click does not take the focus, so the page keeps receiving the
        // session's keys.
        button->setFocusPolicy(Qt::TabFocus);
        button->setMinimumHeight(48);
        button->setProperty("grade", g.grade);
        button->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                           "border-radius: 10px; font-weight: bold; padding: 6px 4px; }"
                           "QPushButton:pressed { background: %2; }"
                           "QPushButton:focus { border: 2px solid white; }")
                .arg(QString::fromLatin1(g.colour), QColor(g.colour).darker(120).name()));
        // The key that does the same, small in the corner.
        auto *keyLayout = new QHBoxLayout(button);
        keyLayout->setContentsMargins(0, 2, 6, 2);
        keyLayout->addStretch();
        QLabel *key = UiKit::label(QString::fromLatin1(g.objectName) + QStringLiteral("Key"),
                                   QString::fromLatin1(g.key), UiKit::TextStyle::Caption);
        key->setStyleSheet(
            QStringLiteral("color: rgba(255,255,255,170); background: transparent;"));
        key->setAttribute(Qt::WA_TransparentForMouseEvents);
        keyLayout->addWidget(key, 0, Qt::AlignBottom);
        const int grade = g.grade;
        connect(button, &QPushButton::clicked, this, [this, grade] { startGrade(grade); });
        layout->addWidget(button, 1);
    }
    return bar;
}

// The goal counts as met when today's new words reached the daily limit, or when no unlearned
// words and no reviews remain. Example: 12 learned of a limit of 20 with words left gives the
// check mark, and the message offers the remaining 8 new words.
void RecitingScreen::_buildCompletedView()
{
    const int learned = _appProvider->todayLearnedNewCount();
    const int limit = _appProvider->dailyNewWordsLimit();
    const bool goalMet = learned >= limit || (_appProvider->unlearnedWordsCount() == 0 &&
                                              _appProvider->reviewQueue().isEmpty());
    m_doneIcon->setText(goalMet ? QStringLiteral("★") : QStringLiteral("✔"));
    m_doneIcon->setAccessibleName(goalMet ? QStringLiteral("任务达标") : QStringLiteral("完成"));
    m_doneIcon->setStyleSheet(
        QStringLiteral("color: %1;")
            .arg(goalMet ? QStringLiteral("#FFB300") : QStringLiteral("#009688")));
    m_doneIcon->setProperty("goalMet", goalMet);
    // The key hint sits on the home button, so it uses the on-primary colour at alpha 170, written
    // with its alpha as HexArgb.
    QColor keyColor = Theme::current().onPrimary;
    keyColor.setAlpha(170);
    m_homeKey->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(keyColor.name(QColor::HexArgb)));
    m_doneTitle->setText(goalMet ? QStringLiteral("太棒了！任务达标")
                                 : QStringLiteral("本轮词汇已背完"));
    m_doneMessage->setText(
        goalMet ? QStringLiteral("今日安排的新词和复习词汇已背诵完毕。\n您的学习进度已安全同步。")
                : QStringLiteral("您已完成当前组的词汇背诵（今日已学新词 ") +
                      QString::number(learned) + QStringLiteral("/") + QString::number(limit) +
                      QStringLiteral("）。\n返回主页可继续背诵剩余 ") +
                      QString::number(limit - learned) + QStringLiteral(" 个新词。"));
}
