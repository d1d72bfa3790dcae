#pragma once

#include "models/word_models.h"

#include <QFrame>

class DownloadProgressView;
class QHBoxLayout;
class QLabel;

// One book of the catalogue: its cover, name (one line, elided), the "当前"
// tag, the word count with the downloaded tag, and at the end either the
// download progress, a forward arrow, or nothing for the current book.
// A click, or Enter/Space while focused, emits clicked().
class BookRow : public QFrame
{
    Q_OBJECT

public:
    BookRow(const VocabularyBook &book, const QColor &color, bool isCurrent,
            QWidget *parent = nullptr);

    qint64 bookId() const { return m_book.id; }
    const VocabularyBook &book() const { return m_book; }
    // Shows the progress indicator at the end of the row (or hides it).
    void setDownloading(bool downloading);
    void setProgress(double fraction);
    DownloadProgressView *progressView() const { return m_progress; }
    QLabel *nameLabel() const { return m_name; }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void elideName();

    VocabularyBook m_book;
    bool m_isCurrent;
    QLabel *m_name = nullptr;
    QLabel *m_arrow = nullptr;
    DownloadProgressView *m_progress = nullptr;
    bool m_pressed = false;
};
