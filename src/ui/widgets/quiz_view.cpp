/*
 * Runs one multiple-choice question. setWord stores the word and candidates and, for a new word,
 * builds four option strings (three wrong, one correct, shuffled) and one QuizOptionCard per
 * string. A card click or key goes to _handleSelect, which accepts only the first pick, marks
 * verdicts on all cards, starts the pause timer and reports through the callback and answered; the
 * timeout then emits pauseElapsed with the stored result. Theme changes restyle the cards from the
 * stored state, and resizing refits the word's font.
 */
#include "widgets/quiz_view.h"

#include "theme/theme.h"
#include "theme/theme_controller.h"
#include "widgets/quiz_option_card.h"
#include "widgets/ui_kit.h"

#include <QKeyEvent>
#include <QLabel>
#include <QRandomGenerator>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <random>

QuizView::QuizView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("quizView"));
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("请选择正确的中文释义"));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto *prompt = UiKit::label(QStringLiteral("quizPrompt"),
                                QStringLiteral("请选择正确的中文释义"), UiKit::TextStyle::Label);
    UiKit::setTextRole(prompt, UiKit::TextRole::Secondary);
    prompt->setAlignment(Qt::AlignCenter);
    m_wordLabel = UiKit::label(QStringLiteral("quizWord"), {}, UiKit::TextStyle::Display);
    UiKit::setTextStyle(m_wordLabel, UiKit::TextStyle::Display, true);
    m_wordLabel->setAlignment(Qt::AlignCenter);
    m_wordLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_posLabel = UiKit::label(QStringLiteral("quizPos"), {}, UiKit::TextStyle::Body);
    UiKit::setTextRole(m_posLabel, UiKit::TextRole::Secondary);
    m_posLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(prompt);
    column->addWidget(m_wordLabel);
    column->addWidget(m_posLabel);
    column->addSpacing(8);
    m_optionsBox = new QVBoxLayout;
    m_optionsBox->setSpacing(10);
    column->addLayout(m_optionsBox);
    column->addStretch(1);

    m_pause = new QTimer(this);
    m_pause->setObjectName(QStringLiteral("quizPauseTimer"));
    m_pause->setSingleShot(true);
    m_pause->setInterval(kPauseMs);
    // Reports m_lastCorrect, the result of the most recent pick.
    connect(m_pause, &QTimer::timeout, this, [this] { emit pauseElapsed(m_lastCorrect); });
    // Cards colour themselves from Theme::current(), so each is restyled through setState when the
    // theme changes.
    connect(&ThemeController::instance(), &ThemeController::themeChanged, this,
            [this] { refreshVerdict(); });
}

const QStringList &QuizView::fallbackDefinitions()
{
    static const QStringList definitions = {
        QStringLiteral("n. 机会，时机；良机"),
        QStringLiteral("v. 提高，增加；加强"),
        QStringLiteral("adj. 重要的，重大的；有影响力的"),
        QStringLiteral("n. 结果，后果；成绩"),
        QStringLiteral("v. 决定，决意；裁决"),
        QStringLiteral("adj. 复杂的，难懂的"),
        QStringLiteral("n. 发展，发育；演变"),
        QStringLiteral("v. 提供，供给；装备"),
        QStringLiteral("adj. 传统的，惯例的"),
        QStringLiteral("n. 影响，效果；作用"),
        QStringLiteral("v. 解释，说明；阐明"),
        QStringLiteral("adj. 不同的，有差异的"),
        QStringLiteral("n. 目标，目的；靶子"),
        QStringLiteral("v. 保护，防护；保卫"),
        QStringLiteral("adj. 积极的，主动的；乐观的"),
    };
    return definitions;
}

void QuizView::setWord(const LocalWord &word, const QList<LocalWord> &candidateWords)
{
    // When nothing is regenerated, the labels still update but the options, the selection and a
    // running pause are kept.
    const bool regenerate =
        !m_hasWord || word.id != m_word.id || (m_candidates.isEmpty() && !candidateWords.isEmpty());
    m_hasWord = true;
    m_word = word;
    m_candidates = candidateWords;
    m_wordLabel->setText(word.word);
    m_posLabel->setText(word.pos);
    m_posLabel->setVisible(!word.pos.isEmpty());
    fitWord();
    if (regenerate) {
        // Stopping the pause keeps the previous word's timer from emitting pauseElapsed for the
        // new word.
        m_pause->stop();
        _generateOptions();
        rebuildOptions();
    }
}

void QuizView::setPauseInterval(int milliseconds)
{
    m_pause->setInterval(milliseconds);
}

int QuizView::pauseInterval() const
{
    return m_pause->interval();
}

void QuizView::_generateOptions()
{
    _selectedIndex.reset();
    _isAnswered = false;
    const QString correct = m_word.definition;
    // Seeded from the global generator on each call, so every rebuild gets a fresh order.
    QRandomGenerator random(QRandomGenerator::global()->generate());

    QList<LocalWord> candidates;
    for (const LocalWord &candidate : m_candidates) {
        // The word itself is dropped by id; other words sharing its definition are filtered below.
        if (candidate.id != m_word.id)
            candidates.append(candidate);
    }
    std::shuffle(candidates.begin(), candidates.end(), random);

    QStringList wrong;
    for (const LocalWord &candidate : candidates) {
        if (wrong.size() >= 3)
            break;
        const QString &definition = candidate.definition;
        // Empty, correct or already taken definitions are skipped, so the wrong options are
        // distinct and never equal the correct one.
        if (definition.isEmpty() || definition == correct || wrong.contains(definition))
            continue;
        wrong.append(definition);
    }
    // Example: if the candidates give only one usable definition, two more come from the shuffled
    // fallback list with the same filtering.
    if (wrong.size() < 3) {
        QStringList fallback = fallbackDefinitions();
        std::shuffle(fallback.begin(), fallback.end(), random);
        for (const QString &definition : fallback) {
            if (wrong.size() >= 3)
                break;
            if (definition != correct && !wrong.contains(definition))
                wrong.append(definition);
        }
    }
    _options = wrong;
    _options.append(correct);
    // Puts the correct definition at a random position among the four.
    std::shuffle(_options.begin(), _options.end(), random);
}

void QuizView::rebuildOptions()
{
    // The old cards are deleted outright, which also removes them from the layout, before new ones
    // are built for the current options.
    qDeleteAll(m_cards);
    m_cards.clear();
    for (int i = 0; i < _options.size(); ++i) {
        auto *card = new QuizOptionCard(i, _options.at(i), this);
        // Each connection captures its own index, so clicking the third card selects option 2.
        connect(card, &QAbstractButton::clicked, this, [this, i] { _handleSelect(i); });
        m_optionsBox->addWidget(card);
        m_cards.append(card);
    }
    refreshVerdict();
}

void QuizView::_handleSelect(int index)
{
    if (_isAnswered || index < 0 || index >= _options.size())
        return;
    _selectedIndex = index;
    _isAnswered = true;
    const bool isCorrect = _options.at(index) == m_word.definition;
    m_lastCorrect = isCorrect;
    // Verdicts are shown and the pause started before the callback and signal, so receivers
    // already see the marked cards.
    refreshVerdict();
    m_pause->start();
    if (m_onAnswer)
        m_onAnswer(isCorrect);
    emit answered(isCorrect);
}

void QuizView::refreshVerdict()
{
    for (int i = 0; i < m_cards.size(); ++i) {
        QuizOptionCard::Verdict verdict = QuizOptionCard::Verdict::None;
        // The correct card gets Correct, a picked wrong card gets Wrong and the rest None; before
        // an answer every card gets None and the raised look.
        const bool selected = _selectedIndex == i;
        if (_isAnswered) {
            if (_options.at(i) == m_word.definition)
                verdict = QuizOptionCard::Verdict::Correct;
            else if (selected)
                verdict = QuizOptionCard::Verdict::Wrong;
        }
        m_cards.at(i)->setState(verdict, selected, _isAnswered);
    }
}

std::optional<int> QuizView::optionForKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Shift is not checked, so Shift+A still picks option 0.
    if (modifiers.testAnyFlags(Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return std::nullopt;
    // Relies on Qt's consecutive key codes: A→0 through D→3, and 1→0 through 4→3; _handleSelect
    // drops indices beyond the option count.
    if (key >= Qt::Key_A && key <= Qt::Key_D)
        return key - Qt::Key_A;
    if (key >= Qt::Key_1 && key <= Qt::Key_4)
        return key - Qt::Key_1;
    return std::nullopt;
}

void QuizView::keyPressEvent(QKeyEvent *event)
{
    const std::optional<int> index = optionForKey(event->key(), event->modifiers());
    if (!index) {
        // Unmapped keys get the default handling, so they can reach the parent.
        QWidget::keyPressEvent(event);
        return;
    }
    _handleSelect(*index);
    // Accepted even when _handleSelect ignores it after an answer, so the key never reaches the
    // parent.
    event->accept();
}

void QuizView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitWord();
}

void QuizView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Taking focus on show lets letter and number keys work at once.
    setFocus(Qt::OtherFocusReason);
}

// The word stays on one line: its type shrinks until it fits the width.
void QuizView::fitWord()
{
    QFont font = m_wordLabel->font();
    // Starts at 2.2 times the widget font, e.g. 10 pt gives 22 pt, then drops 1 pt at a time while
    // the word is wider than the width less 8 (at least 40 pixels), stopping once the size is no
    // longer above 10.
    const qreal largest = QFont(QWidget::font()).pointSizeF() * 2.2;
    const int available = qMax(40, width() - 8);
    qreal size = largest;
    font.setPointSizeF(size);
    while (size > 10 && QFontMetrics(font).horizontalAdvance(m_word.word) > available) {
        size -= 1;
        font.setPointSizeF(size);
    }
    m_wordLabel->setFont(font);
}
