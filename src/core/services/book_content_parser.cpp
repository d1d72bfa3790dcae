/*
 * Reads a book's JSON word array into word records and splits list-valued fields. parseWords hands
 * the whole byte array to BookWordReader through a callback, so the same cleaning and ceilings
 * apply as when streaming. The reader also uses parseListText for list fields given as text.
 */
#include "services/book_content_parser.h"

#include "models/map_reading.h"
#include "services/book_word_reader.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <optional>

namespace BookContentParser {

QStringList parseListText(const QString &text)
{
    // Quoted runs are captured once \" has become a plain quote, and empty ones are dropped, so
    // ["a","","b"] gives a, b.
    if (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']'))) {
        static const QRegularExpression quoted(QStringLiteral("\"([^\"]*)\""));
        QString unescaped = text;
        unescaped.replace(QLatin1String("\\\""), QLatin1String("\""));
        QStringList items;
        for (auto it = quoted.globalMatch(unescaped); it.hasNext();) {
            const QString item = it.next().captured(1);
            if (!item.isEmpty())
                items.append(item);
        }
        return items;
    }
    // Any other text is split on "|": "a|b" gives a, b, and an empty text gives one empty item.
    return text.split(QLatin1Char('|'));
}

QStringList parseList(const QVariant &value)
{
    if (MapReading::isNull(value))
        return {};
    if (value.typeId() == QMetaType::QVariantList) {
        QStringList items;
        for (const QVariant &element : value.toList())
            items.append(MapReading::anyAsText(element));
        return items;
    }
    if (value.typeId() == QMetaType::QString)
        return parseListText(value.toString());
    return {};
}

QList<LocalWord> parseWords(const QByteArray &json)
{
    qsizetype offset = 0;
    // Copies up to room bytes from where the last call stopped, and returns 0 once every byte has
    // been handed out.
    BookWordReader reader([&json, &offset](char *out, qsizetype room) {
        const qsizetype n = std::min(room, json.size() - offset);
        std::memcpy(out, json.constData() + offset, static_cast<size_t>(n));
        offset += n;
        return n;
    });
    QList<LocalWord> words;
    while (std::optional<LocalWord> word = reader.next())
        words.append(std::move(*word));
    return words;
}

} // namespace BookContentParser
