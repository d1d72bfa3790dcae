#include "services/crypto_service.h"
#include "services/db_service.h"

#include "models/map_reading.h"

#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <span>

namespace {

std::atomic<int> backgroundRuns{0};

const QString &key(int index)
{
    static const QString keys[] = {
        QStringLiteral("pos"),       QStringLiteral("definition"),   QStringLiteral("phonetic"),
        QStringLiteral("sentences"), QStringLiteral("translations"), QStringLiteral("synonyms"),
        QStringLiteral("antonyms"),
    };
    return keys[index];
}

// Indexes into key(): every encryptable field, and the two the word list shows.
constexpr int kAllFields[] = {0, 1, 2, 3, 4, 5, 6};
constexpr int kListFields[] = {2, 1}; // phonetic, then definition

// Decrypts the listed fields in place. Nothing marks an encrypted value, so
// a value that does not decrypt is clear text and stays as it is.
void decryptFields(QVariantMap &map, std::span<const int> fields)
{
    const CryptoService &crypto = CryptoService::instance();
    for (const int index : fields) {
        const QString &name = key(index);
        const auto it = map.constFind(name);
        if (it == map.constEnd())
            continue;
        const QString text =
            it->typeId() == QMetaType::QString ? it->toString() : MapReading::anyAsText(*it);
        if (text.isEmpty())
            continue;
        if (std::optional<QString> clear = crypto.tryDecryptText(text))
            map.insert(name, std::move(*clear));
    }
}

} // namespace

QVariantMap DbService::_decryptWordMap(const QVariantMap &map)
{
    QVariantMap copy = map;
    decryptFields(copy, kAllFields);
    return copy;
}

QVariantMap DbService::_decryptSingleWordMap(const QVariantMap &map)
{
    QVariantMap copy = map;
    decryptFields(copy, kListFields);
    return copy;
}

QList<QVariantMap> _decryptWordMapsBulk(QList<QVariantMap> maps)
{
    // Taken by value: a list moved in is edited in place, one shared with
    // the caller detaches here and the caller's maps stay as they were.
    for (QVariantMap &map : maps)
        decryptFields(map, kListFields);
    return maps;
}

QCoro::Task<QList<QVariantMap>> DbService::decryptWordListRows(QList<QVariantMap> rows)
{
    if (rows.size() <= kInlineDecryptMaxRows)
        co_return _decryptWordMapsBulk(std::move(rows));
    _countBackgroundDecryptRun();
    // A named future: GCC 12 destroys temporaries of a co_await expression
    // twice, which here released the caller's shared rows.
    QFuture<QList<QVariantMap>> future = QtConcurrent::run(
        [rows = std::move(rows)]() mutable { return _decryptWordMapsBulk(std::move(rows)); });
    co_return co_await future;
}

int DbService::backgroundDecryptRuns()
{
    return backgroundRuns.load(std::memory_order_relaxed);
}

void DbService::_countBackgroundDecryptRun()
{
    backgroundRuns.fetch_add(1, std::memory_order_relaxed);
}
