/*
 * Shows the vocabulary catalogue from AppProvider, grouped by category into collapsible groups of
 * rows, and lets the learner choose a book. Every AppProvider change runs rebuild, which compares
 * a structure key with the last one built and recreates the row widgets only when that key
 * differs; otherwise it only pushes the download progress into the existing rows. A tap runs the
 * choose coroutine, which marks the book in _downloadingBookId while downloading it if needed,
 * then selects it, emits choiceFinished and closes the page. The mark and the built key are the
 * state shared between the coroutine and the rebuild path. A catalogue fetch starts after
 * construction and again on each refresh tap.
 */
#include "screens/book_list_screen.h"

#include "navigation/navigator.h"
#include "services/app_provider.h"
#include "utils/background_task.h"
#include "widgets/app_bar.h"
#include "widgets/book_category_group.h"
#include "widgets/book_row.h"
#include "widgets/snack_bar.h"
#include "widgets/spinner.h"
#include "widgets/ui_kit.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace {

const QString kFetchFailurePrefix =
    QStringLiteral("[BookSync] 获取云端词书或检查更新失败 (网络离线或服务异常): ");

// Every bar button gets the same name as both its accessible name and its tooltip, strong keyboard
// focus and a hand cursor.
QToolButton *barButton(const QString &objectName, const QString &text, const QString &name)
{
    auto *button = new QToolButton;
    button->setObjectName(objectName);
    button->setText(text);
    button->setAccessibleName(name);
    button->setToolTip(name);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

BookListScreen::BookListScreen(AppProvider *app, QWidget *parent)
    : Page(parent)
    , m_app(app)
{
    setObjectName(QStringLiteral("bookListScreen"));
    setAccessibleName(QStringLiteral("选择词书"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new AppBar(QStringLiteral("选择词书"), false);
    UiKit::setTextStyle(bar->titleLabel(), UiKit::TextStyle::Title, true);
    QToolButton *refresh =
        barButton(QStringLiteral("bookListRefresh"), QStringLiteral("↻"), QStringLiteral("刷新"));
    QToolButton *close =
        barButton(QStringLiteral("bookListClose"), QStringLiteral("✕"), QStringLiteral("关闭"));
    bar->addAction(refresh);
    bar->addAction(close);
    layout->addWidget(bar);
    connect(refresh, &QToolButton::clicked, this, [this] {
        // The provider is held by QPointer, so a tap after it was destroyed does nothing.
        if (m_app)
            runInBackground(m_app->fetchBooksFromServer(), m_app, kFetchFailurePrefix);
    });
    connect(close, &QToolButton::clicked, this, [this] {
        // Pops only while this page is on top, so a late tap cannot close some other page pushed
        // above it.
        if (Navigator *navigator = Navigator::of(this); navigator && navigator->top() == this)
            navigator->pop();
    });

    auto *bodyHolder = new QWidget;
    m_stack = new QStackedLayout(bodyHolder);
    layout->addWidget(bodyHolder, 1);

    m_loading = new QWidget;
    m_loading->setObjectName(QStringLiteral("bookListLoading"));
    auto *loadingLayout = new QVBoxLayout(m_loading);
    loadingLayout->setSpacing(12);
    loadingLayout->addStretch();
    auto *spinner = new Spinner;
    spinner->setAccessibleName(QStringLiteral("正在获取词书列表"));
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    QLabel *loadingText =
        UiKit::label(QStringLiteral("bookListLoadingText"), QStringLiteral("正在获取词书列表..."));
    UiKit::setTextRole(loadingText, UiKit::TextRole::Secondary);
    loadingText->setAlignment(Qt::AlignCenter);
    loadingLayout->addWidget(loadingText);
    loadingLayout->addStretch();
    m_stack->addWidget(m_loading);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("bookListScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_stack->addWidget(m_scroll);

    // Connected before the first rebuild so no change between the two is lost.
    if (m_app)
        connect(m_app, &AppProvider::changed, this, &BookListScreen::rebuild);
    // With no books yet this shows the loading view; the provider's change signal later switches
    // to the list.
    rebuild();

    // The catalogue refresh starts once the page exists, without waiting.
    QTimer::singleShot(0, this, [this] {
        // The provider may be gone by the time the deferred call runs, hence the check here as
        // well.
        if (m_app)
            runInBackground(m_app->fetchBooksFromServer(), m_app, kFetchFailurePrefix);
    });
}

// Linear search over the built rows; returns null for an unknown id, and the first match if an id
// appears twice.
BookRow *BookListScreen::rowFor(qint64 bookId) const
{
    for (BookRow *row : m_rows) {
        if (row->bookId() == bookId)
            return row;
    }
    return nullptr;
}

QString BookListScreen::structureKey() const
{
    // Everything a rebuild would draw differently; progress alone is updated
    // in place so a download does not rebuild the rows many times a second.
    QString key;
    // Fields are joined with separator characters so that neighbouring values cannot run together
    // and make two different catalogues produce the same key.
    for (const VocabularyBook &book : m_app->books()) {
        key += QString::number(book.id) + QLatin1Char('\x1f') + book.name + QLatin1Char('\x1f') +
               book.category + QLatin1Char('\x1f') + QString::number(book.totalWords) +
               (book.isDownloaded ? QLatin1Char('d') : QLatin1Char('n')) + QLatin1Char('\x1e');
    }
    // The current book and the downloading book are part of the key, so choosing a book or
    // starting or ending a download rebuilds the rows with their new highlighting.
    key += QStringLiteral("|c") +
           (m_app->currentBook() ? QString::number(m_app->currentBook()->id) : QString());
    key += QStringLiteral("|l") +
           (_downloadingBookId ? QString::number(*_downloadingBookId) : QString());
    return key;
}

void BookListScreen::rebuild()
{
    // A missing provider and an empty catalogue both show the loading view.
    if (!m_app || m_app->books().isEmpty()) {
        m_stack->setCurrentWidget(m_loading);
        return;
    }
    m_stack->setCurrentWidget(m_scroll);
    const QString key = structureKey();
    if (key != m_builtKey) {
        m_builtKey = key;
        rebuildList();
    }
    // Runs on every change, whether or not the rows were rebuilt, so progress reaches rows that
    // were just built and rows kept from before.
    updateProgress();
}

void BookListScreen::rebuildList()
{
    // Keep the keyboard focus on the same book across the rebuild.
    std::optional<qint64> focusedBook;
    for (BookRow *row : m_rows) {
        if (row->hasFocus())
            focusedBook = row->bookId();
    }
    // Read before the old content is replaced, so the position can be restored afterwards.
    const int scrollValue =
        m_scroll->verticalScrollBar() ? m_scroll->verticalScrollBar()->value() : 0;

    m_groups.clear();
    m_rows.clear();
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("bookListContent"));
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(16, 12, 16, 16);
    m_contentLayout->setSpacing(12);

    QStringList order;
    // Groups appear in the order their first book appears in the catalogue; books keep their
    // catalogue order within a group.
    QHash<QString, QList<VocabularyBook>> byCategory;
    for (const VocabularyBook &book : m_app->books()) {
        const QString key = BookCategoryStyle::groupKey(book.category);
        if (!byCategory.contains(key))
            order.append(key);
        byCategory[key].append(book);
    }
    const bool hasCurrent = m_app->currentBook().has_value();
    // hasCurrent is checked together with the id when marking rows, so a book with id 0 is not
    // taken as current when no book is chosen.
    const qint64 currentId = hasCurrent ? m_app->currentBook()->id : 0;
    BookRow *toFocus = nullptr;
    for (const QString &category : order) {
        const QList<VocabularyBook> &books = byCategory[category];
        auto *group = new BookCategoryGroup(category, books.size());
        for (const VocabularyBook &book : books) {
            auto *row = new BookRow(book, group->style().color, hasCurrent && currentId == book.id);
            const qint64 id = book.id;
            connect(row, &BookRow::clicked, this, [this, id] {
                if (!m_app)
                    return;
                // The book is looked up again at tap time so choose gets the provider's latest
                // fields rather than the copy from this rebuild; an id no longer listed does
                // nothing.
                for (const VocabularyBook &b : m_app->books()) {
                    if (b.id == id) {
                        runInBackground(choose(b), this, QStringLiteral("选择词书失败: "));
                        return;
                    }
                }
            });
            group->addRow(row);
            m_rows.append(row);
            if (focusedBook == id)
                toFocus = row;
        }
        // Expansion is remembered per category key in m_expanded, so it survives rebuilds.
        group->setExpanded(m_expanded.contains(category));
        connect(group, &BookCategoryGroup::expandedChanged, this, [this, category](bool expanded) {
            if (expanded)
                m_expanded.insert(category);
            else
                m_expanded.remove(category);
        });
        m_groups.append(group);
        m_contentLayout->addWidget(group);
    }
    m_contentLayout->addStretch();
    // A row's own click can lead here, so the old rows go once it returned.
    if (QWidget *old = m_scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    m_scroll->setWidget(m_content);
    if (toFocus)
        toFocus->setFocus(Qt::OtherFocusReason);
    // Deferred to the event loop so the new content can be laid out before the old value is
    // applied; the QPointer skips the call if the scroll area was destroyed first.
    QTimer::singleShot(0, m_scroll, [scroll = QPointer<QScrollArea>(m_scroll), scrollValue] {
        if (scroll)
            scroll->verticalScrollBar()->setValue(scrollValue);
    });
}

void BookListScreen::updateProgress()
{
    for (BookRow *row : m_rows) {
        // An empty mark equals no id, so with no download every row is reset to not downloading.
        const bool downloading = _downloadingBookId == row->bookId();
        row->setDownloading(downloading);
        if (downloading)
            row->setProgress(m_app->downloadProgress());
    }
}

QCoro::Task<> BookListScreen::choose(VocabularyBook book)
{
    // The coroutine suspends on the download and the selection, so the page and the provider are
    // re-checked through QPointers after each await.
    QPointer<BookListScreen> self(this);
    QPointer<AppProvider> app = m_app;
    if (!app)
        co_return;
    VocabularyBook chosen = book;
    if (!book.isDownloaded) {
        _downloadingBookId = book.id;
        // Stores the mark before the await so the rebuild shows this row as downloading.
        rebuild();
        QString error;
        bool failed = false;
        try {
            co_await app->downloadBook(book.id, book.contentHash);
        } catch (const std::exception &e) {
            failed = true;
            error = QString::fromUtf8(e.what());
        }
        // A later tap may have moved the indicator to another download; only
        // this download's own mark is cleared.
        if (self && self->_downloadingBookId == book.id)
            self->_downloadingBookId.reset();
        // A failed download ends the flow here with a snack bar and choiceFinished; it is not
        // rethrown, so runInBackground's error prefix is never used for it.
        if (failed) {
            if (self) {
                SnackBar::show(self, QStringLiteral("下载失败，请检查网络或后端服务: ") + error,
                               4000);
                self->rebuild();
                emit self->choiceFinished();
            }
            co_return;
        }
        if (self) {
            SnackBar::show(self, QStringLiteral("词书下载并导入成功！已开启离线学习"), 4000);
            self->rebuild();
        }
        if (!app)
            co_return;
        // Takes the provider's updated entry for the book after the download; if it is missing,
        // the copy passed in is selected.
        for (const VocabularyBook &refreshed : app->books()) {
            if (refreshed.id == book.id) {
                chosen = refreshed;
                break;
            }
        }
    }
    // A selection failure is kept until choiceFinished has been emitted, then rethrown so the
    // caller of runInBackground reports it.
    std::exception_ptr selectError;
    try {
        co_await app->selectBook(chosen);
    } catch (...) {
        selectError = std::current_exception();
    }
    if (self) {
        emit self->choiceFinished();
        Navigator *navigator = Navigator::of(self);
        // The page closes only after a successful selection, while it is still on top and is not
        // the navigator's home page.
        if (!selectError && navigator && navigator->home() != self && navigator->top() == self)
            navigator->pop(true);
    }
    if (selectError)
        std::rethrow_exception(selectError);
}
