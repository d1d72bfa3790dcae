#pragma once

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Mnemonics of the words about to be studied, fetched on demand from the
// book's supplement and kept in memory per book. A new supplement version
// (added hash) drops the book's cache.
class MnemonicService
{
public:
    static MnemonicService &instance();

    QCoro::Task<> ensureMnemonics(qint64 bookId, QStringList words);
    void validateHash(qint64 bookId, const QString &hash);
    QString getMnemonic(qint64 bookId, const QString &word) const;

    void resetForTests();
    // Test hook: the book's supplement as if fetched (word -> entry).
    void cacheForTests(qint64 bookId, const QVariantMap &entries);

private:
    MnemonicService() = default; // _internal
    MnemonicService(const MnemonicService &) = delete;
    MnemonicService &operator=(const MnemonicService &) = delete;

    QHash<qint64, QVariantMap> m_bookCache;
    QHash<qint64, QString> m_knownHashes;
};
