/*
 * Builds one catalogue row from a book record. From left to right it holds a cover in the category
 * colour, the name with an optional "当前" tag, and the word count with a downloaded or
 * not-downloaded tag. At the end sit an arrow and a download progress view. setDownloading decides
 * which of those two end widgets shows, and setProgress passes fractions on to the view. The name
 * is re-elided whenever its label resizes or changes font, and both mouse and keyboard activation
 * end in clicked().
 */
#include "widgets/book_row.h"

#include "widgets/book_category_style.h"
#include "widgets/download_progress_view.h"
#include "widgets/ui_kit.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// A small caption tag: the text in the given colour, on a rounded background of the same colour at
// alpha 36 out of 255.
QLabel *tag(const QString &objectName, const QString &text, const QColor &color)
{
    QLabel *label = UiKit::label(objectName, text, UiKit::TextStyle::Caption);
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 4px;"
                                        " padding: 1px 6px; }")
                             .arg(color.name(), QStringLiteral("rgba(%1, %2, %3, 36)")
                                                    .arg(color.red())
                                                    .arg(color.green())
                                                    .arg(color.blue())));
    return label;
}

} // namespace

BookRow::BookRow(const VocabularyBook &book, const QColor &color, bool isCurrent, QWidget *parent)
    : QFrame(parent)
    , m_book(book)
    , m_isCurrent(isCurrent)
{
    setObjectName(QStringLiteral("bookRow_%1").arg(book.id));
    setProperty("bookRow", true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    const QString downloadedText =
        book.isDownloaded ? QStringLiteral("已下载") : QStringLiteral("未下载");
    const QString countText = QString::number(book.totalWords) + QStringLiteral(" 词");
    setAccessibleName(book.name);
    // For a current, downloaded book of 1200 words this reads "当前，1200 词，已下载"; for any other book
    // the "当前，" prefix is left out.
    setAccessibleDescription((isCurrent ? QStringLiteral("当前，") : QString()) + countText +
                             QStringLiteral("，") + downloadedText);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(12);
    layout->addWidget(new BookCover(color));

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *first = new QHBoxLayout;
    first->setSpacing(6);
    m_name = UiKit::label(QStringLiteral("bookName"), book.name);
    m_name->setTextFormat(Qt::PlainText);
    UiKit::setTextStyle(m_name, UiKit::TextStyle::Body, true);
    m_name->setToolTip(book.name);
    m_name->setMinimumWidth(40);
    // The Ignored horizontal policy keeps a long name from widening the row. The label takes
    // whatever width the layout gives it, at least 40, and the event filter lets elideName fit the
    // text to that width.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_name->installEventFilter(this);
    first->addWidget(m_name, 1);
    if (isCurrent)
        first->addWidget(tag(QStringLiteral("bookCurrentTag"), QStringLiteral("当前"),
                             QColor(0x1E, 0x88, 0xE5)));
    texts->addLayout(first);

    auto *second = new QHBoxLayout;
    second->setSpacing(8);
    QLabel *count =
        UiKit::label(QStringLiteral("bookWordCount"), countText, UiKit::TextStyle::Caption);
    UiKit::setTextRole(count, UiKit::TextRole::Secondary);
    second->addWidget(count);
    second->addWidget(tag(QStringLiteral("bookDownloadTag"), downloadedText,
                          book.isDownloaded ? QColor(0x43, 0xA0, 0x47) : QColor(0xFB, 0x8C, 0x00)));
    second->addStretch();
    texts->addLayout(second);
    layout->addLayout(texts, 1);

    m_arrow =
        UiKit::label(QStringLiteral("bookArrow"), QStringLiteral("›"), UiKit::TextStyle::Title);
    UiKit::setTextRole(m_arrow, UiKit::TextRole::Secondary);
    m_arrow->setAccessibleName(QStringLiteral("选择"));
    layout->addWidget(m_arrow);
    m_progress = new DownloadProgressView;
    layout->addWidget(m_progress);
    // Called once here, so a new row starts with the progress view hidden and the arrow shown
    // unless the book is current.
    setDownloading(false);
}

void BookRow::setDownloading(bool downloading)
{
    m_progress->setVisible(downloading);
    // The arrow shows only while neither downloading nor current. A current book therefore has
    // nothing at the end of its row while idle.
    m_arrow->setVisible(!downloading && !m_isCurrent);
}

void BookRow::setProgress(double fraction)
{
    m_progress->setProgress(fraction);
}

// Only a left press arms the row; the event still goes on to QFrame.
void BookRow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
    QFrame::mousePressEvent(event);
}

void BookRow::mouseReleaseEvent(QMouseEvent *event)
{
    const bool wasPressed = m_pressed;
    m_pressed = false;
    // clicked() needs a left press followed by a left release inside the row, so dragging off
    // before releasing cancels it. m_pressed is cleared on every release, whatever the button.
    if (wasPressed && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint()))
        emit clicked();
    QFrame::mouseReleaseEvent(event);
}

void BookRow::keyPressEvent(QKeyEvent *event)
{
    // Only Return, Enter or Space with no modifiers activate the row, and those keys are consumed
    // here. Every other key goes on to QFrame.
    if (event->modifiers() == Qt::NoModifier &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
         event->key() == Qt::Key_Space)) {
        emit clicked();
        return;
    }
    QFrame::keyPressEvent(event);
}

bool BookRow::eventFilter(QObject *watched, QEvent *event)
{
    // Resizes and font changes of the name label are the two events that change either the
    // available width or the measured width of the text.
    if (watched == m_name &&
        (event->type() == QEvent::Resize || event->type() == QEvent::FontChange))
        elideName();
    return QFrame::eventFilter(watched, event);
}

void BookRow::elideName()
{
    const QFontMetrics metrics(m_name->font());
    // Elides from the stored full name, never from the label's current text, so widening the row
    // brings back characters cut earlier. A negative width is clamped to 0.
    m_name->setText(metrics.elidedText(m_book.name, Qt::ElideRight, qMax(0, m_name->width())));
}

// The ring is drawn over the frame only while the row has focus. The 2-pixel inset keeps the
// 2-pixel pen inside the row.
void BookRow::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    if (!hasFocus())
        return;
    // The keyboard focus ring.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 8, 8);
}
