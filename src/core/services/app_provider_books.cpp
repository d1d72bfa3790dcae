/*
 * Keeps the book list and the current book in step with the local store and the server catalogue.
 * _refreshCatalogue saves the catalogue, rereads the stored rows, orders them by catalogue
 * position, checks the mnemonic hashes, and re-downloads the current book when its server content
 * hash differs from the local one. fetchBooksFromServer wraps it and falls back to the stored
 * books on failure. _restoreSelectedBook reconciles the stored selection with the server profile,
 * and _ensureBookContentReady downloads the contents when they are missing before loading the
 * study queue. downloadBook streams and stores the contents, reports progress through
 * m_downloadProgress, and updates the hash in both m_books and currentBook.
 */
#include "services/app_provider.h"

#include "models/data_error.h"
#include "models/map_reading.h"
#include "services/api_service.h"
#include "services/book_content_stream.h"
#include "services/crypto_service.h"
#include "services/db_service.h"
#include "services/mnemonic_service.h"
#include "services/preferences.h"
#include "utils/background_task.h"
#include "utils/log.h"

#include <QCoroTask>
#include <QPointer>

#include <algorithm>

namespace {

// Used only in log lines: the first eight characters, or the whole hash when it is shorter.
QString shortHash(const QString &hash)
{
    return hash.size() >= 8 ? hash.left(8) : hash;
}

QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

QCoro::Task<> AppProvider::loadLocalBooks()
{
    // Replaces the whole list with the stored rows. Any order known from an earlier catalogue is
    // then reapplied.
    m_books = co_await m_db.getBooks();
    _applyBookOrder();
    notifyListeners();
}

void AppProvider::_applyBookOrder()
{
    // With no catalogue order yet, the store's own order stands.
    if (m_bookOrder.isEmpty())
        return;
    // Books missing from the catalogue get 999999 and sort last. Stable sorting keeps equal
    // positions in their current order. For the order {7:0, 3:1} and books [3, 5, 7], the
    // positions are 1, 999999 and 0, giving [7, 3, 5].
    const auto position = [this](const VocabularyBook &b) {
        return m_bookOrder.value(b.id, 999999);
    };
    std::stable_sort(m_books.begin(), m_books.end(),
                     [&](const VocabularyBook &a, const VocabularyBook &b) {
                         return position(a) < position(b);
                     });
}

QCoro::Task<> AppProvider::fetchBooksFromServer()
{
    // The flag moves the fallback out of the handler, because co_await is not allowed inside a
    // catch block.
    bool failed = false;
    try {
        co_await _refreshCatalogue();
    } catch (const std::exception &e) {
        logLine(QStringLiteral("[BookSync] 获取云端词书或检查更新失败 (网络离线或服务异常): ") +
                errorText(e));
        failed = true;
    }
    // Offline or a server fault: the local books still show, in catalogue order.
    if (failed)
        co_await loadLocalBooks();
}

QCoro::Task<> AppProvider::_refreshCatalogue()
{
    {
        logLine(QStringLiteral("[BookSync] 开始获取云端最新词书列表..."));
        const QList<VocabularyBook> catalogue = co_await ApiService::instance().fetchBooks();
        logLine(QStringLiteral("[BookSync] 成功获取云端词书列表，共 %1 本。正在保存到本地元数据...")
                    .arg(catalogue.size()));
        co_await m_db.saveBooks(catalogue);
        // m_books is taken from the store after the save, not from the fetched catalogue itself.
        QList<VocabularyBook> local = co_await m_db.getBooks();

        // Each book's index is its catalogue position. It replaces the previous order entirely.
        QHash<qint64, int> order;
        for (int i = 0; i < catalogue.size(); ++i)
            order.insert(catalogue.at(i).id, i);
        m_bookOrder = order;
        m_books = local;
        _applyBookOrder();

        for (const VocabularyBook &book : catalogue) {
            if (!book.addedHash.isEmpty())
                MnemonicService::instance().validateHash(book.id, book.addedHash);
        }
        // Listeners get the new list before the content check, which may start a long download.
        notifyListeners();

        if (!m_currentBook) {
            logLine(QStringLiteral("[BookSync] 当前未选定任何词书，跳过内容更新检查。"));
            co_return;
        }
        // This is a copy, because downloadBook replaces m_currentBook with an updated value.
        const VocabularyBook current = *m_currentBook;
        logLine(
            QStringLiteral("[BookSync] 开始检查当前已选词书【%1】的内容更新...").arg(current.name));
        const auto entry =
            std::find_if(catalogue.cbegin(), catalogue.cend(),
                         [&](const VocabularyBook &b) { return b.id == current.id; });
        // There is no check for a current book that the catalogue does not list, or one with no
        // stored content hash.
        if (entry == catalogue.cend())
            co_return;
        const QString localHash = co_await m_db.getLocalBookContentHash(current.id);
        if (localHash.isEmpty())
            co_return;
        const QString remoteHash = entry->contentHash;
        // An empty remote hash never triggers a download. A download failure propagates to
        // fetchBooksFromServer, which logs it and reloads the local books.
        if (!remoteHash.isEmpty() && remoteHash != localHash) {
            logLine(
                QStringLiteral("[BookSync] ⚡ 检测到当前已选词书【%1】内容更新！Local Hash: %2 -> "
                               "Remote Hash: %3。自动重新下载中...")
                    .arg(current.name, shortHash(localHash), shortHash(remoteHash)));
            co_await downloadBook(current.id, remoteHash);
            logLine(
                QStringLiteral("[BookSync] ✅ 当前已选词书【%1】更新下载完成！").arg(current.name));
            co_return;
        }
        logLine(QStringLiteral("[BookSync] 当前已选词书【%1】已是最新状态 (Hash: %2).")
                    .arg(current.name, shortHash(localHash)));
    }
}

QCoro::Task<> AppProvider::selectBook(VocabularyBook book)
{
    m_currentBook = book;
    // The choice is stored before the queue loads, so a restart restores it even if loading fails.
    Preferences::instance().setInt(PrefKey::selectedBookId, book.id);
    co_await loadStudyQueue();
    notifyListeners();

    // Only an account sign-in reports the choice to the server, and it is not awaited. The
    // catalogue check afterwards also runs in the background.
    if (m_isAuthenticated && !m_isLocalMode) {
        runInBackground(ApiService::instance().setCurrentBook(book.id), this,
                        QStringLiteral("[BookSync] 同步当前词书到云端失败: "));
    }
    runInBackground(fetchBooksFromServer(), this,
                    QStringLiteral("[BookSync] 切换词书后自动更新检查失败: "));
}

std::optional<VocabularyBook> AppProvider::_bookById(qint64 id) const
{
    // Linear search; the first book with the id wins.
    for (const VocabularyBook &book : m_books) {
        if (book.id == id)
            return book;
    }
    return std::nullopt;
}

QCoro::Task<> AppProvider::_restoreSelectedBook()
{
    if (m_books.isEmpty())
        co_return;
    Preferences &prefs = Preferences::instance();
    // A stored id that is not in m_books clears currentBook.
    if (const auto selected = prefs.optionalInt64(PrefKey::selectedBookId))
        m_currentBook = _bookById(*selected);

    if (m_isAuthenticated && !m_isLocalMode) {
        std::optional<qint64> serverChoice;
        bool profileFailed = false;
        try {
            const QVariantMap profile = co_await ApiService::instance().getUserProfile();
            // Only an integer value counts (8.6 is no book id); anything
            // else reads as no choice, like a missing value.
            const QString key = QStringLiteral("current_book_id");
            // A missing or null value, a non-integer value, or a value of zero or less all leave
            // serverChoice empty.
            if (profile.contains(key) && !MapReading::isNull(profile.value(key))) {
                try {
                    const qint64 value = MapReading::requireInt(profile, key);
                    if (value > 0)
                        serverChoice = value;
                } catch (const DataError &) {
                }
            }
        } catch (const std::exception &e) {
            logLine(QStringLiteral("[BookSync] 从云端同步当前词书失败: ") + errorText(e));
            profileFailed = true;
        }
        // When the profile could not be fetched, the local choice stands and nothing is uploaded.
        if (!profileFailed) {
            if (serverChoice) {
                // The server's choice wins only when that book is in m_books. Without a server
                // choice, the local one is sent up in the background.
                if (const auto book = _bookById(*serverChoice)) {
                    if (!m_currentBook || m_currentBook->id != book->id) {
                        m_currentBook = book;
                        prefs.setInt(PrefKey::selectedBookId, book->id);
                        logLine(QStringLiteral("[BookSync] 从云端同步当前词书: ") + book->name);
                    }
                }
            } else if (m_currentBook) {
                runInBackground(ApiService::instance().setCurrentBook(m_currentBook->id), this,
                                QStringLiteral("[BookSync] 本地词书上行同步到云端失败: "));
            }
        }
    }
    if (m_currentBook)
        co_await _ensureBookContentReady();
}

QCoro::Task<> AppProvider::_ensureBookContentReady()
{
    if (!m_currentBook)
        co_return;
    const VocabularyBook book = *m_currentBook;
    // A book flagged as downloaded but with no stored words is downloaded again instead of being
    // trusted.
    if (book.isDownloaded) {
        if (co_await m_db.getBookWordsCount(book.id) != 0) {
            co_await loadStudyQueue();
            co_return;
        }
        logLine(QStringLiteral("[BookSync] 词书已标记下载但 words 表为空，触发重新下载 (bookId=%1)")
                    .arg(book.id));
    }
    // After a failed download the queue still loads. The co_await is outside the handler, because
    // it is not allowed inside one.
    bool failed = false;
    try {
        co_await downloadBook(book.id, book.contentHash);
    } catch (const std::exception &e) {
        logLine(QStringLiteral("[BookSync] 自动下载已选词书失败: ") + errorText(e));
        failed = true;
    }
    if (failed)
        co_await loadStudyQueue();
}

QCoro::Task<> AppProvider::downloadBook(qint64 bookId, QString contentHash)
{
    m_isDownloading = true;
    // -1 means the progress is unknown until the first callback arrives with a total.
    m_downloadProgress = -1;
    notifyListeners();

    std::exception_ptr failure;
    try {
        QPointer<AppProvider> self(this);
        // The guarded pointer ignores callbacks that arrive after the provider is destroyed.
        ApiService::ProgressCallback onProgress = [self](qint64 received, qint64 total) {
            if (!self)
                return;
            // For 512 of 1024 bytes, the progress is 0.5. A total below 1 gives -1, and a count
            // beyond the total is clamped to 1.0.
            self->m_downloadProgress =
                total < 1 ? -1.0
                          : std::clamp(static_cast<double>(received) / static_cast<double>(total),
                                       0.0, 1.0);
            self->notifyListeners();
        };
        QByteArray contents = co_await ApiService::instance().downloadBookContents(
            bookId, contentHash, std::move(onProgress));
        // The contents are read through BookContentStream, bounded by the crypto service's maximum
        // inflated size.
        DbService::WordSource nextWord = BookContentStream::readAhead(
            std::move(contents), CryptoService::instance().maxInflatedBytes());
        co_await m_db.storeDownloadedBookFrom(bookId, std::move(nextWord), contentHash);
        // The new hash is set in the list entry and in currentBook. Only the current book reloads
        // its queue.
        for (VocabularyBook &book : m_books) {
            if (book.id == bookId)
                book = book.copyWith(contentHash);
        }
        if (m_currentBook && m_currentBook->id == bookId) {
            m_currentBook = m_currentBook->copyWith(contentHash);
            co_await loadStudyQueue();
        }
    } catch (const std::exception &e) {
        logLine(QStringLiteral("下载词书失败: ") + errorText(e));
        // The error is kept so the download flags are reset and listeners told before it is
        // rethrown to the caller.
        failure = std::current_exception();
    }
    m_isDownloading = false;
    m_downloadProgress = -1;
    notifyListeners();
    if (failure)
        std::rethrow_exception(failure);
}
