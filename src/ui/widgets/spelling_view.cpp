/*
 * Runs one spelling question: the learner sees a definition, types the word and submits with Enter
 * or the button, both routed to _submit(). A submission compares the trimmed, lower-cased input
 * with the word, locks the field, and reports the verdict through the callback and the answered
 * signal. It then starts a single-shot pause whose timeout emits pauseElapsed with the same
 * verdict. setWord() resets this state only when the word's id changes, and refresh() derives
 * every visible part from the word, the flags and the current theme, so each state change ends by
 * calling it.
 */
#include "widgets/spelling_view.h"

#include "theme/answer_colors.h"
#include "theme/theme.h"
#include "theme/theme_controller.h"
#include "widgets/ui_kit.h"

#include <QAction>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Drawn on a 40 × 40 pixel buffer with a device pixel ratio of 2, so the coordinates below are in
// a 20 × 20 logical box and the strokes stay sharp on high-density screens.
QIcon verdictIcon(bool correct, const QColor &color)
{
    const qreal ratio = 2.0;
    QPixmap pixmap(QSize(20, 20) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (correct) {
        p.drawPolyline(QPolygonF{QPointF(4, 10.5), QPointF(8.5, 15), QPointF(16, 5.5)});
    } else {
        p.drawLine(QPointF(5, 5), QPointF(15, 15));
        p.drawLine(QPointF(15, 5), QPointF(5, 15));
    }
    // The input is disabled once answered; the verdict keeps its colour.
    QIcon icon;
    icon.addPixmap(pixmap, QIcon::Normal);
    icon.addPixmap(pixmap, QIcon::Disabled);
    return icon;
}

} // namespace

SpellingView::SpellingView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("spellingView"));
    setAccessibleName(QStringLiteral("根据释义拼写英文单词"));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *prompt = UiKit::label(QStringLiteral("spellingPrompt"),
                                QStringLiteral("根据释义拼写英文单词"), UiKit::TextStyle::Label);
    UiKit::setTextRole(prompt, UiKit::TextRole::Secondary);
    prompt->setAlignment(Qt::AlignCenter);
    m_definition = UiKit::label(QStringLiteral("spellingDefinition"), {}, UiKit::TextStyle::Title);
    m_definition->setWordWrap(true);
    m_definition->setAlignment(Qt::AlignCenter);
    m_definition->setMargin(16);

    m_input = new QLineEdit;
    m_input->setObjectName(QStringLiteral("spellingInput"));
    m_input->setAccessibleName(QStringLiteral("单词拼写"));
    m_input->setPlaceholderText(QStringLiteral("在此输入单词拼写..."));
    m_input->setMinimumHeight(44);
    m_input->setTextMargins(10, 0, 6, 0);
    UiKit::setTextStyle(m_input, UiKit::TextStyle::Title);
    // A hint to switch a Chinese input method to Latin letters; composing
    // still works, and only committed text counts.
    m_input->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText |
                                 Qt::ImhPreferLatin);
    m_input->installEventFilter(this);
    // The verdict mark sits inside the field's trailing edge. It starts hidden, and refresh() sets
    // its icon and visibility.
    m_verdictIcon = m_input->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_verdictIcon->setObjectName(QStringLiteral("spellingVerdictIcon"));
    m_verdictIcon->setVisible(false);
    // Enter in the field and the button share one slot, whose own guards stop a second submission.
    connect(m_input, &QLineEdit::returnPressed, this, &SpellingView::_submit);

    m_submit = UiKit::button(QStringLiteral("spellingSubmit"), QStringLiteral("提交答案"));
    m_submit->setMinimumHeight(44);
    m_submit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    {
        // The key that does the same, small and to the side.
        auto *row = new QHBoxLayout(m_submit);
        row->setContentsMargins(12, 0, 12, 0);
        row->addStretch(1);
        m_submitKey = UiKit::label(QStringLiteral("spellingSubmitKey"), QStringLiteral("Enter"),
                                   UiKit::TextStyle::Caption);
        // Clicks on the key label fall through to the button beneath it.
        m_submitKey->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(m_submitKey);
    }
    connect(m_submit, &QPushButton::clicked, this, &SpellingView::_submit);

    m_result = new QWidget;
    m_result->setObjectName(QStringLiteral("spellingResult"));
    auto *result = new QVBoxLayout(m_result);
    result->setContentsMargins(0, 4, 0, 0);
    result->setSpacing(4);
    m_resultText = UiKit::label(QStringLiteral("spellingVerdict"), {}, UiKit::TextStyle::Title);
    UiKit::setTextStyle(m_resultText, UiKit::TextStyle::Title, true);
    m_resultText->setAlignment(Qt::AlignCenter);
    m_resultWord =
        UiKit::label(QStringLiteral("spellingAnswerWord"), {}, UiKit::TextStyle::Display);
    UiKit::setTextStyle(m_resultWord, UiKit::TextStyle::Display, true);
    m_resultWord->setAlignment(Qt::AlignCenter);
    m_resultWord->setWordWrap(true);
    m_resultPos = UiKit::label(QStringLiteral("spellingAnswerPos"));
    UiKit::setTextRole(m_resultPos, UiKit::TextRole::Secondary);
    m_resultPos->setAlignment(Qt::AlignCenter);
    result->addWidget(m_resultText);
    result->addWidget(m_resultWord);
    result->addWidget(m_resultPos);

    column->addWidget(prompt);
    column->addWidget(m_definition);
    column->addSpacing(4);
    column->addWidget(m_input);
    column->addWidget(m_submit);
    column->addWidget(m_result);
    column->addStretch(1);

    m_pause = new QTimer(this);
    m_pause->setObjectName(QStringLiteral("spellingPauseTimer"));
    m_pause->setSingleShot(true);
    m_pause->setInterval(kPauseMs);
    // Reads the flag when the timer fires, which gives the verdict of the last submission.
    connect(m_pause, &QTimer::timeout, this, [this] { emit pauseElapsed(_isCorrect); });
    connect(&ThemeController::instance(), &ThemeController::themeChanged, this,
            [this] { refresh(); });
    refresh();
}

void SpellingView::setWord(const LocalWord &word)
{
    // A first word or a different id starts a new question. The same id only updates the shown
    // data and leaves any answer and pause in place.
    const bool fresh = !m_hasWord || word.id != m_word.id;
    m_hasWord = true;
    m_word = word;
    if (fresh) {
        // Stopping the pause keeps the previous word's pauseElapsed from firing during the new
        // question.
        m_pause->stop();
        m_input->clear();
        _isSubmitted = false;
        _isCorrect = false;
        m_composing = false;
        m_input->setEnabled(true);
        // Focusing a hidden widget is left to showEvent().
        if (isVisible())
            m_input->setFocus(Qt::OtherFocusReason);
    }
    refresh();
}

void SpellingView::setPauseInterval(int milliseconds)
{
    m_pause->setInterval(milliseconds);
}

int SpellingView::pauseInterval() const
{
    return m_pause->interval();
}

void SpellingView::_submit()
{
    // One verdict per word: repeated Enter presses or clicks after submission, or before any word
    // is set, do nothing.
    if (_isSubmitted || !m_hasWord)
        return;
    // Text still in composition is not the learner's answer yet; the input
    // method takes Enter to commit it.
    if (m_composing)
        return;
    // Case and surrounding spaces are ignored: " Apple " against "apple" counts as correct, while
    // "aple" does not.
    const bool isCorrect = m_input->text().trimmed().toLower() == m_word.word.trimmed().toLower();
    _isSubmitted = true;
    _isCorrect = isCorrect;
    m_input->clearFocus();
    m_input->setEnabled(false);
    refresh();
    // Started before the callbacks run. A callback that moves on with setWord() and a new id stops
    // it again, because setWord() stops the pause for a fresh word.
    m_pause->start();
    if (m_onAnswer)
        m_onAnswer(isCorrect);
    emit answered(isCorrect);
}

bool SpellingView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_input) {
        if (event->type() == QEvent::InputMethod) {
            const auto *im = static_cast<QInputMethodEvent *>(event);
            // Any pre-edit text means composing is under way. A commit arrives with an empty
            // pre-edit, which clears the flag.
            m_composing = !im->preeditString().isEmpty();
        } else if (event->type() == QEvent::FocusOut) {
            // Losing focus ends composition, so the flag cannot stay set and block submission.
            m_composing = false;
        }
    }
    // The filter only observes; every event still reaches the field.
    return QWidget::eventFilter(watched, event);
}

void SpellingView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Covers a word set while the view was hidden, and the first showing. An answered question
    // keeps focus off the locked field.
    if (!_isSubmitted)
        m_input->setFocus(Qt::OtherFocusReason);
}

void SpellingView::refresh()
{
    const ColorRoles &roles = Theme::current();
    // Answer colours depend on the theme's brightness, so a theme change recomputes them through
    // this method.
    const AnswerColors answer = AnswerColors::forTheme(roles.brightness);
    m_definition->setText(m_word.definition);
    m_definition->setStyleSheet(
        QStringLiteral("background: %1; color: %2; border-radius: 12px;")
            .arg(roles.primaryContainer.name(), roles.onPrimaryContainer.name()));

    QColor keyColor = roles.onPrimary;
    // A translucent shade of the button's text colour, written with its alpha as a #AARRGGBB name.
    keyColor.setAlpha(170);
    m_submitKey->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(keyColor.name(QColor::HexArgb)));
    // The button and the result swap places on submission. Before submission, the verdict parts
    // keep their old contents and stay hidden.
    m_submit->setVisible(!_isSubmitted);
    m_result->setVisible(_isSubmitted);
    m_verdictIcon->setVisible(_isSubmitted);
    if (!_isSubmitted)
        return;
    const QColor verdict = _isCorrect ? answer.correctIcon : answer.wrongIcon;
    m_verdictIcon->setIcon(verdictIcon(_isCorrect, verdict));
    m_verdictIcon->setToolTip(_isCorrect ? QStringLiteral("正确") : QStringLiteral("错误"));
    m_resultText->setText(_isCorrect ? QStringLiteral("拼写正确！")
                                     : QStringLiteral("拼写错误，正确答案是："));
    m_resultText->setStyleSheet(QStringLiteral("color: %1;").arg(verdict.name()));
    m_resultWord->setText(m_word.word);
    m_resultPos->setText(m_word.pos);
    // An empty part of speech leaves no blank line.
    m_resultPos->setVisible(!m_word.pos.isEmpty());
}
