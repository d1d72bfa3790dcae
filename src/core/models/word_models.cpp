/*
 * Implements the record models: status labels, the text clean-up for sentences, translations,
 * definitions and mnemonics, and the conversions of LocalWord, WordProgress, VocabularyBook and
 * DailyStudyLog to and from column maps. The readers go through MapReading, so rows and JSON read
 * alike and bad values throw DataError. The writers turn date-times into stored text through
 * DateTimeText, where an unset date throws instead of being written. Lists are stored joined by
 * '|' and read back with splitBars. Reading a word sends its sentence pairs through pairSentences,
 * which calls capitalizeFirst and cleanLine.
 */
#include "models/word_models.h"

#include "models/data_error.h"
#include "models/map_reading.h"
#include "utils/date_time_text.h"
#include "utils/sentence_highlighter.h"

#include <limits>
#include <stdexcept>
#include <tuple>

using namespace MapReading;

// Every value other than 1, 2 and 3, whether negative or unknown, gets the unlearned label.
QString WordStatus::label(int status)
{
    switch (status) {
    case Learning:
        return QStringLiteral("学习中");
    case Mastered:
        return QStringLiteral("已掌握");
    case Removed:
        return QStringLiteral("已移除");
    default:
        return QStringLiteral("未学习");
    }
}

namespace {

// The characters whose runs collapse: Unicode's white space as the regular
// expression engine sees it with Unicode properties. Unlike QChar::isSpace
// (used for trimming) it includes U+180E.
bool isRunSpace(char16_t c)
{
    // At or below 0x20, only the space and tab through CR (0x09 to 0x0D) count.
    if (c <= 0x20)
        return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x180E:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

// Whether cleanLine has anything to do beyond returning the text.
bool needsCleaning(QStringView text)
{
    // It returns true as soon as work is found: a space at either end, CR, LF, a backslash that
    // may start an escape, any surrogate so hasLoneSurrogate can decide, or two adjacent run
    // spaces. "a\tb" returns false and is kept as it is.
    if (text.isEmpty())
        return false;
    if (text.front().isSpace() || text.back().isSpace())
        return true;
    bool previousSpace = false;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        // Most characters: printable ASCII other than the backslash.
        if (c > 0x20 && c < 0x7F && c != u'\\') {
            previousSpace = false;
            continue;
        }
        if (c == u'\r' || c == u'\n' || c == u'\\' || QChar::isSurrogate(c))
            return true;
        const bool space = isRunSpace(c);
        if (space && previousSpace)
            return true;
        previousSpace = space;
    }
    return false;
}

// A high surrogate followed by a low one is skipped as a pair. A low one on its own, or a high one
// at the end or before a non-low, is lone.
bool hasLoneSurrogate(QStringView text)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode()))
            ++i;
        else if (QChar::isSurrogate(c))
            return true;
    }
    return false;
}

} // namespace

QString TextCleanup::cleanLine(const QString &text)
{
    // One pass, as it runs for every sentence of a book: CR/LF (a pair counts
    // once) and the written escapes backslash-n/backslash-r become spaces, a
    // run of two or more white-space characters (translations hold
    // full-width ones) becomes one space, a single one stays as it is, and
    // the ends are trimmed.
    if (!needsCleaning(text))
        return text;
    // Runs stay in a text with a broken surrogate pair: the regular
    // expression this used to be refused such texts, and stored words were
    // cleaned that way.
    const bool collapse = !hasLoneSurrogate(text);
    const qsizetype n = text.size();
    const char16_t *in = reinterpret_cast<const char16_t *>(text.constData());
    // The output can never be longer than the input, because each input unit writes at most one
    // unit. That is why n units are reserved and truncated afterwards.
    QString out(n, Qt::Uninitialized);
    char16_t *o = reinterpret_cast<char16_t *>(out.data());
    qsizetype w = 0;
    // This is the write index of the first space of the current run, or -1 outside a run.
    qsizetype runStart = -1;
    for (qsizetype i = 0; i < n; ++i) {
        char16_t c = in[i];
        if (c == u'\r' || c == u'\n') {
            // A CR followed by LF is consumed as one break, giving one space.
            if (c == u'\r' && i + 1 < n && in[i + 1] == u'\n')
                ++i;
            c = u' ';
        } else if (c == u'\\' && i + 1 < n && (in[i + 1] == u'n' || in[i + 1] == u'r')) {
            ++i;
            c = u' ';
        }
        if (collapse && isRunSpace(c)) {
            if (runStart >= 0) {
                o[runStart] = u' ';
                continue;
            }
            runStart = w;
        } else {
            runStart = -1;
        }
        o[w++] = c;
    }
    // Trimming uses QChar::isSpace. With collapse off, runs are kept but CR, LF and the escapes
    // are still replaced.
    out.truncate(w);
    return std::move(out).trimmed();
}

QString TextCleanup::capitalizeFirst(const QString &sentence)
{
    QString s = cleanLine(sentence);
    // Text without a space is returned cleaned but not capitalized, so "apple" stays "apple" while
    // "the cat sat" becomes "The cat sat". Only ASCII a to z is upper-cased.
    if (s.isEmpty() || !s.contains(QLatin1Char(' ')))
        return s;
    const QChar first = s.at(0);
    if (first >= QLatin1Char('a') && first <= QLatin1Char('z'))
        s[0] = first.toUpper();
    return SentenceHighlighter::fixSentencePunctuation(s);
}

QString TextCleanup::unescapeMultiline(const QString &text)
{
    // "\r" is removed before "\n" is replaced, so "a\r\nb" becomes "a", a line break, then "b".
    if (!text.contains(QLatin1Char('\\')))
        return text;
    QString s = text;
    s.remove(QLatin1String("\\r"));
    s.replace(QLatin1String("\\n"), QLatin1String("\n"));
    return s;
}

namespace {

// Only a text value splits. A non-text or "" gives an empty list rather than one empty item, while
// "a||b" gives three items with an empty middle one.
QStringList splitBars(const QVariant &value)
{
    if (value.typeId() != QMetaType::QString)
        return {};
    const QString text = value.toString();
    if (text.isEmpty())
        return {};
    return text.split(QLatin1Char('|'));
}

// An integer that the record keeps as int: a value outside its range is
// refused rather than cut to its low 32 bits.
int requireInt32(const QVariantMap &map, const QString &key)
{
    // For example, 3000000000 throws here instead of turning negative in the int field.
    const qint64 value = requireInt(map, key);
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw DataError(QStringLiteral("'%1' is out of range: %2").arg(key).arg(value));
    return static_cast<int>(value);
}

int int32OrZero(const QVariantMap &map, const QString &key)
{
    return isNull(map.value(key)) ? 0 : requireInt32(map, key);
}

// The stored text of a date-time; an unset one, or one that has no
// four-digit-year text, is refused instead of being written as "".
QString requiredIso(const QDateTime &dt, const QString &key)
{
    // Only std::invalid_argument from toLocalIso is turned into a DataError naming the key.
    try {
        return DateTimeText::toLocalIso(dt);
    } catch (const std::invalid_argument &e) {
        throw DataError(
            QStringLiteral("'%1' cannot be stored: %2").arg(key, QString::fromUtf8(e.what())));
    }
}

QVariant optionalIso(const std::optional<QDateTime> &dt, const QString &key)
{
    // An unset date becomes a null variant, so the column is stored as NULL.
    return dt ? QVariant(requiredIso(*dt, key)) : QVariant();
}

} // namespace

std::pair<QStringList, QStringList> LocalWord::pairSentences(QStringList sentences,
                                                             QStringList translations)
{
    // Cleaned where they lie: a plan reads hundreds of words, and two new
    // lists for each one showed in its time.
    const qsizetype count = sentences.size();
    // Surplus translations are cut and missing ones become "". The lists are taken by value, so
    // the caller's lists stay as they were.
    translations.resize(count); // a sentence without a translation gets an empty one
    qsizetype kept = 0;
    // Entries are compacted in place. kept never passes i, so a write never overwrites an entry
    // not yet read. For example, sentences ["  ", "hi there"] with translations ["x"] give (["Hi
    // there"], [""]), and "x" is dropped with its blank sentence.
    for (qsizetype i = 0; i < count; ++i) {
        QString s = TextCleanup::capitalizeFirst(sentences.at(i));
        if (s.isEmpty())
            continue;
        sentences[kept] = std::move(s);
        translations[kept] = TextCleanup::cleanLine(translations.at(i));
        ++kept;
    }
    sentences.resize(kept);
    translations.resize(kept);
    return {std::move(sentences), std::move(translations)};
}

LocalWord LocalWord::fromMap(const QVariantMap &map)
{
    LocalWord w;
    std::tie(w.sentences, w.translations) =
        pairSentences(splitBars(map.value(QStringLiteral("sentences"))),
                      splitBars(map.value(QStringLiteral("translations"))));
    // id and book_id are required and throw when missing. word, pos and phonetic read a missing
    // key as "", but a non-text value throws.
    w.id = requireInt(map, QStringLiteral("id"));
    w.bookId = requireInt(map, QStringLiteral("book_id"));
    w.word = textOrEmpty(map, QStringLiteral("word"));
    w.pos = textOrEmpty(map, QStringLiteral("pos"));
    w.phonetic = textOrEmpty(map, QStringLiteral("phonetic"));
    // definition and mnemonic accept any kind of value: a number becomes its decimal text, and
    // null becomes "".
    w.definition =
        TextCleanup::unescapeMultiline(anyAsText(map.value(QStringLiteral("definition"))));
    w.mnemonic = TextCleanup::unescapeMultiline(anyAsText(map.value(QStringLiteral("mnemonic"))));
    w.synonyms = splitBars(map.value(QStringLiteral("synonyms")));
    w.antonyms = splitBars(map.value(QStringLiteral("antonyms")));
    const QVariant source = map.value(QStringLiteral("source"));
    // source is set only for a text value; otherwise it stays none. toMap never writes it.
    if (source.typeId() == QMetaType::QString)
        w.source = source.toString();
    w.orderIndex = truncatedNumber(map, QStringLiteral("order_index"));
    return w;
}

// An empty list is written as "", which splitBars reads back as an empty list.
QVariantMap LocalWord::toMap() const
{
    // QVariantMap sorts its keys; the column order matters only to the
    // insert, which names its columns explicitly.
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("book_id"), bookId},
        {QStringLiteral("word"), word},
        {QStringLiteral("pos"), pos},
        {QStringLiteral("definition"), definition},
        {QStringLiteral("phonetic"), phonetic},
        {QStringLiteral("sentences"), sentences.join(QLatin1Char('|'))},
        {QStringLiteral("translations"), translations.join(QLatin1Char('|'))},
        {QStringLiteral("synonyms"), synonyms.join(QLatin1Char('|'))},
        {QStringLiteral("antonyms"), antonyms.join(QLatin1Char('|'))},
        {QStringLiteral("mnemonic"), mnemonic},
        {QStringLiteral("order_index"), orderIndex},
    };
}

LocalWord LocalWord::copyWith(const QString &newMnemonic) const
{
    LocalWord copy = *this;
    copy.mnemonic = newMnemonic;
    return copy;
}

WordProgress WordProgress::fromMap(const QVariantMap &map)
{
    // The id is checked but not stored, so a map without an integer "id" throws even when word_id
    // is present.
    requireInt(map, QStringLiteral("id"));
    WordProgress p;
    p.wordId = requireInt(map, QStringLiteral("word_id"));
    p.bookId = requireInt(map, QStringLiteral("book_id"));
    p.easeFactor = requireNumber(map, QStringLiteral("ease_factor"));
    p.repetitions = requireInt32(map, QStringLiteral("repetitions"));
    p.interval = requireInt32(map, QStringLiteral("interval"));
    p.status = requireInt32(map, QStringLiteral("status"));
    // Both dates are required texts that must parse; last_reviewed and first_learned_at may be
    // null.
    p.nextReview = requireDateTime(map, QStringLiteral("next_review"));
    p.updatedAt = requireDateTime(map, QStringLiteral("updated_at"));
    p.lastReviewed = optionalDateTime(map, QStringLiteral("last_reviewed"));
    p.firstLearnedAt = optionalDateTime(map, QStringLiteral("first_learned_at"));
    p.isBookmarked = isTrueOrOne(map.value(QStringLiteral("is_bookmarked")));
    p.forgetCount = int32OrZero(map, QStringLiteral("forget_count"));
    p.vagueCount = int32OrZero(map, QStringLiteral("vague_count"));
    p.recognizedCount = int32OrZero(map, QStringLiteral("recognized_count"));
    // intOrZero, not the 32-bit reader, is used, and the result collapses to 0 or 1: 5 gives 1,
    // while null and -2 give 0.
    p.removedCount = intOrZero(map, QStringLiteral("removed_count")) > 0 ? 1 : 0;
    return p;
}

// No "id" key is written. An unset nextReview or updatedAt throws DataError here, before any map
// is returned.
QVariantMap WordProgress::toMap() const
{
    return {
        {QStringLiteral("word_id"), wordId},
        {QStringLiteral("book_id"), bookId},
        {QStringLiteral("ease_factor"), easeFactor},
        {QStringLiteral("repetitions"), repetitions},
        {QStringLiteral("interval"), interval},
        {QStringLiteral("next_review"), requiredIso(nextReview, QStringLiteral("next_review"))},
        {QStringLiteral("status"), status},
        {QStringLiteral("last_reviewed"),
         optionalIso(lastReviewed, QStringLiteral("last_reviewed"))},
        {QStringLiteral("first_learned_at"),
         optionalIso(firstLearnedAt, QStringLiteral("first_learned_at"))},
        {QStringLiteral("is_bookmarked"), isBookmarked ? 1 : 0},
        {QStringLiteral("forget_count"), forgetCount},
        {QStringLiteral("vague_count"), vagueCount},
        {QStringLiteral("recognized_count"), recognizedCount},
        {QStringLiteral("removed_count"), removedCount > 0 ? 1 : 0},
        {QStringLiteral("updated_at"), requiredIso(updatedAt, QStringLiteral("updated_at"))},
    };
}

// id and total_words also accept numeric text such as "12". The other fields read any kind of
// value as text, and a missing key gives "".
VocabularyBook VocabularyBook::fromJson(const QVariantMap &map)
{
    VocabularyBook b;
    b.id = requireIntOrNumericText(map, QStringLiteral("id"));
    b.name = anyAsText(map.value(QStringLiteral("name")));
    b.totalWords = requireIntOrNumericText(map, QStringLiteral("total_words"));
    b.coverUrl = anyAsText(map.value(QStringLiteral("cover_url")));
    b.isDownloaded = isTrueOrOne(map.value(QStringLiteral("is_downloaded")));
    b.contentHash = anyAsText(map.value(QStringLiteral("content_hash")));
    b.addedHash = anyAsText(map.value(QStringLiteral("added_hash")));
    b.category = anyAsText(map.value(QStringLiteral("category")));
    return b;
}

QVariantMap VocabularyBook::toMap() const
{
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("total_words"), totalWords},
        {QStringLiteral("cover_url"), coverUrl},
        {QStringLiteral("is_downloaded"), isDownloaded ? 1 : 0},
        {QStringLiteral("content_hash"), contentHash},
        {QStringLiteral("added_hash"), addedHash},
        {QStringLiteral("category"), category},
    };
}

VocabularyBook VocabularyBook::copyWith(const QString &newContentHash) const
{
    // Setting isDownloaded is what separates this from a plain copy: a book from the catalogue
    // becomes a downloaded one.
    VocabularyBook copy = *this;
    copy.contentHash = newContentHash;
    copy.isDownloaded = true;
    return copy;
}

bool VocabularyBook::isRootAffixBook() const
{
    // Matches either Chinese term, or "root" in any letter case, in the name or the category:
    // "Roots Core" matches.
    const auto hasRootWords = [](const QString &s) {
        return s.contains(QStringLiteral("词根")) || s.contains(QStringLiteral("词缀"));
    };
    return hasRootWords(category) || hasRootWords(name) ||
           name.toLower().contains(QLatin1String("root")) ||
           category.toLower().contains(QLatin1String("root"));
}

DailyStudyLog DailyStudyLog::fromMap(const QVariantMap &map)
{
    DailyStudyLog log;
    // A date that is missing or not a text throws. The counts read null as 0 and throw when out of
    // int range.
    log.date = requireText(map, QStringLiteral("date"));
    log.newWordsCount = int32OrZero(map, QStringLiteral("new_words_count"));
    log.reviewWordsCount = int32OrZero(map, QStringLiteral("review_words_count"));
    log.studyDurationSeconds = int32OrZero(map, QStringLiteral("study_duration_seconds"));
    return log;
}

QVariantMap DailyStudyLog::toMap() const
{
    return {
        {QStringLiteral("date"), date},
        {QStringLiteral("new_words_count"), newWordsCount},
        {QStringLiteral("review_words_count"), reviewWordsCount},
        {QStringLiteral("study_duration_seconds"), studyDurationSeconds},
    };
}
