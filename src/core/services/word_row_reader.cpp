#include "services/word_row_reader.h"

#include "services/crypto_service.h"
#include "services/db_rows.h"
#include "services/db_service.h"

#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

#include <cstring>
#include <utility>

namespace {

constexpr const char *kNames[] = {
    "id",           "book_id",  "word",     "pos",      "definition",  "phonetic", "sentences",
    "translations", "synonyms", "antonyms", "mnemonic", "order_index", "source"};

QStringList splitBars(const QString &text)
{
    if (text.isEmpty())
        return {};
    // Most lists hold one item: the text itself, shared rather than copied.
    if (!text.contains(QLatin1Char('|')))
        return QStringList{text};
    return text.split(QLatin1Char('|'));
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

// A column object reads whichever row the statement is on, so one per column
// serves every row; making them per value cost a shared pointer's count
// twice each time. The statement hands them out only once it is on a row.
void WordRowReader::takeColumns()
{
    for (int c = 0; c < ColumnCount; ++c) {
        if (m_index[c] >= 0)
            m_columns[c].emplace(m_query.getColumn(m_index[c]));
    }
}

int WordRowReader::kind(Column column) const
{
    return m_columns[column] ? m_columns[column]->getType() : SQLITE_NULL;
}

bool WordRowReader::hasUsualKinds() const
{
    if (kind(Id) != SQLITE_INTEGER || kind(BookId) != SQLITE_INTEGER)
        return false;
    if (kind(OrderIndex) != SQLITE_INTEGER && kind(OrderIndex) != SQLITE_NULL)
        return false;
    for (int c = Word; c < ColumnCount; ++c) {
        if (c == OrderIndex)
            continue;
        const int type = kind(static_cast<Column>(c));
        if (type != SQLITE_TEXT && type != SQLITE_NULL)
            return false;
    }
    return true;
}

QByteArrayView WordRowReader::bytes(Column column) const
{
    if (!m_columns[column])
        return {};
    // The text first: asking for the length first could measure another
    // form of the value.
    const char *text = m_columns[column]->getText(nullptr);
    if (!text)
        return {};
    return QByteArrayView(text, m_columns[column]->getBytes());
}

QString WordRowReader::text(Column column) const
{
    const QByteArrayView value = bytes(column);
    return value.isEmpty() ? QString() : QString::fromUtf8(value);
}

LocalWord WordRowReader::readRow()
{
    // The fields that may be stored encrypted; a value that does not
    // decrypt is clear text.
    const auto field = [this](Column column) {
        const QByteArrayView value = bytes(column);
        if (value.isEmpty())
            return QString();
        if (std::optional<QString> clear = m_opener.tryOpen(value))
            return std::move(*clear);
        return QString::fromUtf8(value);
    };

    LocalWord w;
    std::tie(w.sentences, w.translations) =
        LocalWord::pairSentences(splitBars(field(Sentences)), splitBars(field(Translations)));
    w.id = m_columns[Id]->getInt64();
    w.bookId = m_columns[BookId]->getInt64();
    w.word = text(Word);
    w.pos = field(Pos);
    w.phonetic = field(Phonetic);
    w.definition = TextCleanup::unescapeMultiline(field(Definition));
    w.mnemonic = TextCleanup::unescapeMultiline(text(Mnemonic));
    w.synonyms = splitBars(field(Synonyms));
    w.antonyms = splitBars(field(Antonyms));
    if (kind(Source) == SQLITE_TEXT)
        w.source = sourceText();
    if (m_columns[OrderIndex])
        w.orderIndex = m_columns[OrderIndex]->getInt64();
    return w;
}

// The queue's two sources, shared instead of made again for every entry.
QString WordRowReader::sourceText() const
{
    static const QString manual = QStringLiteral("manual");
    static const QString automatic = QStringLiteral("auto");
    const QByteArrayView value = bytes(Source);
    if (value == "manual")
        return manual;
    if (value == "auto")
        return automatic;
    return QString::fromUtf8(value);
}

QList<LocalWord> WordRowReader::readAll()
{
    QList<LocalWord> words;
    bool onRows = false;
    while (m_query.executeStep()) {
        if (!std::exchange(onRows, true))
            takeColumns();
        if (hasUsualKinds())
            words.append(readRow());
        else
            words.append(DbService::_wordFromRow(DbRows::toMap(m_query)));
    }
    return words;
}
