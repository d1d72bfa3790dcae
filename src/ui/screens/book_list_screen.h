#pragma once

#include "models/word_models.h"
#include "navigation/page.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QSet>

#include <optional>

class AppProvider;
class BookCategoryGroup;
class BookRow;
class QScrollArea;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

// The catalogue grouped by category: the learner picks the book to study.
// A book whose words are not on the device is downloaded first, with its
// progress on its row; the page closes once a book has been chosen.
class BookListScreen : public Page
{
    Q_OBJECT

public:
    explicit BookListScreen(AppProvider *app, QWidget *parent = nullptr);

    // The book whose download this page started and still waits for.
    std::optional<qint64> downloadingBookId() const { return _downloadingBookId; }
    // The choice flow for one book; the rows run it on a tap.
    QCoro::Task<> choose(VocabularyBook book);

    QList<BookCategoryGroup *> groups() const { return m_groups; }
    const QList<BookRow *> &rows() const { return m_rows; }
    BookRow *rowFor(qint64 bookId) const;

signals:
    // After a choice flow ended, whatever its outcome.
    void choiceFinished();

private:
    void rebuild();
    void rebuildList();
    void updateProgress();
    QString structureKey() const;

    QPointer<AppProvider> m_app;
    std::optional<qint64> _downloadingBookId;

    QStackedLayout *m_stack = nullptr;
    QWidget *m_loading = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    QList<BookCategoryGroup *> m_groups;
    QList<BookRow *> m_rows;
    QSet<QString> m_expanded;
    QString m_builtKey;
};
