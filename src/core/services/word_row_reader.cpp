#include "services/word_row_reader.h"

#include "services/crypto_service.h"
#include "services/db_rows.h"
#include "services/db_service.h"

#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

#include <cstring>

namespace {

constexpr const char *kNames[] = {
    "id",           "book_id",  "word",     "pos",      "definition",  "phonetic", "sentences",
    "translations", "synonyms", "antonyms", "mnemonic", "order_index", "source"};

QStringList splitBars(const QString &text)
{
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('|'));
}

} // namespace

WordRowReader::WordRowReader(SQLite::Statement &query)
    : m_query(query)
{
    m_index.fill(-1);
    const int count = query.getColumnCount();
    for (int i = 0; i < count; ++i) {
        const char *name = query.getColumnName(i);
        for (int c = 0; c < ColumnCount; ++c) {
            // The first column of a name wins, as in the row's map the
            // last one would: both only meet with duplicate names, which
            // these reads never select.
            if (m_index[c] < 0 && std::strcmp(name, kNames[c]) == 0)
                m_index[c] = i;
        }
    }
}

bool WordRowReader::hasUsualKinds() const
{
    const auto kind = [this](int index) {
        return m_query.getColumn(index).getType();
    };
    if (m_index[Id] < 0 || m_index[BookId] < 0)
        return false;
    if (kind(m_index[Id]) != SQLITE_INTEGER || kind(m_index[BookId]) != SQLITE_INTEGER)
        return false;
    if (m_index[OrderIndex] >= 0 && kind(m_index[OrderIndex]) != SQLITE_INTEGER &&
        kind(m_index[OrderIndex]) != SQLITE_NULL)
        return false;
    for (int c = Word; c < ColumnCount; ++c) {
        if (c == OrderIndex || m_index[c] < 0)
            continue;
        const int type = kind(m_index[c]);
        if (type != SQLITE_TEXT && type != SQLITE_NULL)
            return false;
    }
    return true;
}

QString WordRowReader::text(Column column) const
{
    if (m_index[column] < 0)
        return {};
    const SQLite::Column value = m_query.getColumn(m_index[column]);
    if (value.isNull())
        return {};
    const char *bytes = value.getText();
    return QString::fromUtf8(bytes, value.getBytes());
}

LocalWord WordRowReader::readRow() const
{
    const CryptoService &crypto = CryptoService::instance();
    // The fields that may be stored encrypted; a value that does not
    // decrypt is clear text.
    const auto field = [this, &crypto](Column column) {
        QString value = text(column);
        if (!value.isEmpty()) {
            if (std::optional<QString> clear = crypto.tryDecryptText(value))
                value = std::move(*clear);
        }
        return value;
    };

    LocalWord w;
    std::tie(w.sentences, w.translations) =
        LocalWord::pairSentences(splitBars(field(Sentences)), splitBars(field(Translations)));
    w.id = m_query.getColumn(m_index[Id]).getInt64();
    w.bookId = m_query.getColumn(m_index[BookId]).getInt64();
    w.word = text(Word);
    w.pos = field(Pos);
    w.phonetic = field(Phonetic);
    w.definition = TextCleanup::unescapeMultiline(field(Definition));
    w.mnemonic = TextCleanup::unescapeMultiline(text(Mnemonic));
    w.synonyms = splitBars(field(Synonyms));
    w.antonyms = splitBars(field(Antonyms));
    if (m_index[Source] >= 0 && m_query.getColumn(m_index[Source]).isText())
        w.source = text(Source);
    if (m_index[OrderIndex] >= 0)
        w.orderIndex = m_query.getColumn(m_index[OrderIndex]).getInt64();
    return w;
}

QList<LocalWord> WordRowReader::readAll()
{
    QList<LocalWord> words;
    while (m_query.executeStep()) {
        if (hasUsualKinds())
            words.append(readRow());
        else
            words.append(DbService::_wordFromRow(DbRows::toMap(m_query)));
    }
    return words;
}
