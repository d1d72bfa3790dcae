/*
 * Keeps a process-wide, per-book cache in memory of word entries fetched through ApiService, and
 * serves each entry's "mnemonic" field. ensureMnemonics requests only non-blank words absent from
 * the book's cache and merges the returned "data" map into it. An "added_hash" in the reply first
 * goes through validateHash, which drops the book's cache when the hash differs from the one last
 * seen. After a hash change, the book therefore holds only the newly fetched entries.
 */
#include "services/mnemonic_service.h"

#include "models/map_reading.h"
#include "services/api_service.h"
#include "utils/log.h"

MnemonicService &MnemonicService::instance()
{
    static MnemonicService service;
    return service;
}

void MnemonicService::resetForTests()
{
    m_bookCache.clear();
    m_knownHashes.clear();
}

void MnemonicService::cacheForTests(qint64 bookId, const QVariantMap &entries)
{
    QVariantMap &bookMap = m_bookCache[bookId];
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        bookMap.insert(it.key(), it.value());
}

QCoro::Task<> MnemonicService::ensureMnemonics(qint64 bookId, QStringList words)
{
    if (words.isEmpty())
        co_return;
    // operator[] creates an empty map for a new book. This reference is only read before the
    // co_await below.
    const QVariantMap &cache = m_bookCache[bookId];

    QStringList missing;
    for (const QString &word : words) {
        // Blank or whitespace-only words are never requested, but other words are matched against
        // cache keys exactly as given, untrimmed.
        if (!word.trimmed().isEmpty() && !cache.contains(word))
            missing.append(word);
    }
    if (missing.isEmpty())
        co_return;

    logLine(QStringLiteral("[MnemonicService] 正在为词书 %1 按需拉取 %2 个单词的助记数据...")
                .arg(bookId)
                .arg(missing.size()));
    const QVariantMap result = co_await ApiService::instance().fetchBookAddedData(bookId, missing);

    if (result.contains(QStringLiteral("added_hash"))) {
        const QString hash = MapReading::anyAsText(result.value(QStringLiteral("added_hash")));
        if (!hash.isEmpty())
            validateHash(bookId, hash);
    }
    const QVariant data = result.value(QStringLiteral("data"));
    // If data is not a map, the cache is left unchanged.
    if (data.typeId() == QMetaType::QVariantMap) {
        const QVariantMap entries = data.toMap();
        // The cache is indexed again here because validateHash may have removed this book during
        // the step above.
        QVariantMap &bookMap = m_bookCache[bookId];
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            bookMap.insert(it.key(), it.value());
        logLine(QStringLiteral("[MnemonicService] 成功注入 %1 条助记到内存缓存 (bookId: %2)")
                    .arg(entries.size())
                    .arg(bookId));
    }
}

void MnemonicService::validateHash(qint64 bookId, const QString &hash)
{
    if (hash.isEmpty())
        return;
    const auto known = m_knownHashes.constFind(bookId);
    // The first hash seen for a book is recorded without clearing anything.
    if (known != m_knownHashes.cend() && *known != hash) {
        logLine(QStringLiteral(
                    "[MnemonicService] 词书 %1 的 added_hash 发生变动 (%2 -> %3)，清空内存助记缓存")
                    .arg(bookId)
                    .arg(*known, hash));
        m_bookCache.remove(bookId);
    }
    m_knownHashes.insert(bookId, hash);
}

QString MnemonicService::getMnemonic(qint64 bookId, const QString &word) const
{
    const auto book = m_bookCache.constFind(bookId);
    if (book == m_bookCache.cend())
        return {};
    const QVariant entry = book->value(word);
    // An entry that is not a map, or a map without "mnemonic", gives an empty string.
    if (entry.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariantMap map = entry.toMap();
    const auto mnemonic = map.constFind(QStringLiteral("mnemonic"));
    if (mnemonic == map.cend())
        return {};
    return MapReading::anyAsText(*mnemonic);
}
