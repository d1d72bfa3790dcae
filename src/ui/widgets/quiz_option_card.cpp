/*
 * A button card for one quiz option: a letter badge, the wrapped option text and a key hint in a
 * row whose labels pass mouse events through to the card. setState stores verdict, selection and
 * answered flag; restyle recolours the labels with style sheets, while paintEvent draws
 * background, border, shadow and focus ring from that same state and the current theme. A click
 * anywhere in its rect or Return/Enter clicks it, and Space falls to the base button.
 */
#include "widgets/quiz_option_card.h"

#include "theme/answer_colors.h"
#include "theme/theme.h"
#include "widgets/ui_kit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>

QuizOptionCard::QuizOptionCard(int index, const QString &text, QWidget *parent)
    : QAbstractButton(parent)
    , m_index(index)
{
    // Index 0 gives "A" and the hint "A / 1"; index 2 gives "C" and "C / 3".
    const QString letter = QChar(QLatin1Char('A').unicode() + index);
    setObjectName(QStringLiteral("quizOption%1").arg(index));
    setCursor(Qt::PointingHandCursor);
    // Reached by Tab and picked with Space or Enter; a click leaves the
    // focus where it was, so the letter and number keys keep working.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    m_badge = UiKit::label(QStringLiteral("quizOptionBadge"), letter);
    m_badge->setAlignment(Qt::AlignCenter);
    m_badge->setFixedSize(30, 30);
    UiKit::setTextStyle(m_badge, UiKit::TextStyle::Body, true);
    m_text = UiKit::label(QStringLiteral("quizOptionText"), text);
    m_text->setWordWrap(true);
    m_text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_keys = UiKit::label(QStringLiteral("quizOptionKeys"),
                          letter + QStringLiteral(" / ") + QString::number(index + 1),
                          UiKit::TextStyle::Caption);
    m_keys->setToolTip(QStringLiteral("按 %1 或 %2 选择").arg(letter).arg(index + 1));
    for (QLabel *label : {m_badge, m_text, m_keys})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_badge, 0, Qt::AlignVCenter);
    row->addWidget(m_text, 1);
    row->addWidget(m_keys, 0, Qt::AlignVCenter);
    // Takes the form "B. text"; setOptionText rebuilds it from the badge letter.
    setAccessibleName(letter + QStringLiteral(". ") + text);
    restyle();
}

QString QuizOptionCard::optionText() const
{
    return m_text->text();
}

void QuizOptionCard::setOptionText(const QString &text)
{
    m_text->setText(text);
    setAccessibleName(m_badge->text() + QStringLiteral(". ") + text);
}

void QuizOptionCard::setState(Verdict verdict, bool selected, bool answered)
{
    m_verdict = verdict;
    m_selected = selected;
    m_answered = answered;
    // Only the cursor changes once answered; the card can still emit clicked, and QuizView drops
    // picks after the first.
    setCursor(answered ? Qt::ArrowCursor : Qt::PointingHandCursor);
    restyle();
}

void QuizOptionCard::keyPressEvent(QKeyEvent *event)
{
    // Auto-repeats are skipped so holding Enter clicks once; returning bypasses the base key
    // handling.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !event->isAutoRepeat()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void QuizOptionCard::focusInEvent(QFocusEvent *event)
{
    QAbstractButton::focusInEvent(event);
    // A repaint is needed because paintEvent draws a primary-coloured border only while the card
    // has focus and is unanswered.
    update();
}

void QuizOptionCard::focusOutEvent(QFocusEvent *event)
{
    QAbstractButton::focusOutEvent(event);
    update();
}

bool QuizOptionCard::hitButton(const QPoint &pos) const
{
    // The whole rect counts as a hit, including the strip below the card left for its shadow.
    return rect().contains(pos);
}

void QuizOptionCard::restyle()
{
    const ColorRoles &roles = Theme::current();
    const AnswerColors answer = AnswerColors::forTheme(roles.brightness);
    QColor text = roles.onSurface;
    bool bold = false;
    // Correct text is bold, wrong text only changes colour, and Verdict::None keeps onSurface.
    if (m_verdict == Verdict::Correct) {
        text = answer.correctText;
        bold = true;
    } else if (m_verdict == Verdict::Wrong) {
        text = answer.wrongText;
    }
    m_text->setStyleSheet(
        QStringLiteral("color: %1; font-weight: %2; background: transparent;")
            .arg(text.name(), bold ? QStringLiteral("bold") : QStringLiteral("normal")));
    // A selected badge becomes a filled primary circle with onPrimary text; radius 15 on the 30×30
    // badge makes it round.
    const QColor badgeFill = m_selected ? roles.primary : roles.primaryContainer;
    const QColor badgeText = m_selected ? roles.onPrimary : roles.primary;
    m_badge->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 15px;")
                               .arg(badgeText.name(), badgeFill.name()));
    m_keys->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(roles.onSurfaceVariant.name()));
    update();
}

void QuizOptionCard::paintEvent(QPaintEvent *)
{
    const ColorRoles &roles = Theme::current();
    const AnswerColors answer = AnswerColors::forTheme(roles.brightness);
    QColor fill = roles.surface;
    QColor border = roles.outline;
    qreal width = 1;
    if (m_verdict == Verdict::Correct) {
        fill = answer.correctFill;
        border = answer.correctBorder;
        width = 2;
    } else if (m_verdict == Verdict::Wrong) {
        fill = answer.wrongFill;
        border = answer.wrongBorder;
        width = 2;
    }

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Unanswered cards keep 3 pixels free at the bottom for the shadow drawn 2 pixels lower;
    // answered cards are inset 1 pixel on every side.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, m_answered ? -1 : -3);
    if (!m_answered) {
        // A soft raised edge until the quiz is answered.
        QColor shadow = roles.onSurface;
        // The shadow is stronger on dark themes, alpha 70 against 28.
        shadow.setAlpha(roles.brightness == ThemeBrightness::Dark ? 70 : 28);
        p.setPen(Qt::NoPen);
        p.setBrush(shadow);
        p.drawRoundedRect(box.translated(0, 2), 12, 12);
    }
    // The focus ring overrides the border only while unanswered, so after an answer the verdict
    // border stays visible.
    if (hasFocus() && !m_answered) {
        border = roles.primary;
        width = 2;
    }
    p.setPen(QPen(border, width));
    p.setBrush(fill);
    p.drawRoundedRect(box, 12, 12);
}
