// lexdrill-test: time-zones
// Date-time expectations are instants or round trips, so they hold in any zone.
#include "models/data_error.h"
#include "models/word_models.h"
#include "utils/date_time_text.h"
#include "utils/sentence_highlighter.h"

#include <QTimeZone>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Decodes the literal as UTF-8, so the curly quotes, CJK text and accented letters in the tables
// compare as the same characters the code under test produces.
QString str(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// A complete, valid progress row. Tests change one key with with() or without(), so each case
// varies or fails for that key alone. The null first_learned_at and vague_count check how nulls
// are read, and last_reviewed equals updated_at so the two read back as equal.
QVariantMap progressMap()
{
    return {
        {QStringLiteral("id"), qint64(5)},
        {QStringLiteral("word_id"), qint64(5)},
        {QStringLiteral("book_id"), qint64(2)},
        {QStringLiteral("ease_factor"), 2.36},
        {QStringLiteral("repetitions"), qint64(3)},
        {QStringLiteral("interval"), qint64(6)},
        {QStringLiteral("next_review"), QStringLiteral("2025-03-13T14:05:09.123")},
        {QStringLiteral("status"), qint64(2)},
        {QStringLiteral("last_reviewed"), QStringLiteral("2025-03-07T14:05:09.123")},
        {QStringLiteral("first_learned_at"), QVariant()},
        {QStringLiteral("is_bookmarked"), qint64(0)},
        {QStringLiteral("forget_count"), qint64(1)},
        {QStringLiteral("vague_count"), QVariant()},
        {QStringLiteral("recognized_count"), qint64(4)},
        {QStringLiteral("removed_count"), qint64(0)},
        {QStringLiteral("updated_at"), QStringLiteral("2025-03-07T14:05:09.123")},
    };
}

// The map is taken by value, so the shared base map is never changed. insert replaces an existing
// key rather than adding a second one.
QVariantMap with(QVariantMap map, const QString &key, const QVariant &value)
{
    map.insert(key, value);
    return map;
}

// Works on a copy, like with(). Removing a key that is absent returns the map unchanged.
QVariantMap without(QVariantMap map, const QString &key)
{
    map.remove(key);
    return map;
}

// Builds an instant in UTC, so expectations compare the same moment whatever zone the suite runs
// in. Seconds and milliseconds default to zero.
QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

} // namespace

// Each expected output shows a rule of capitalizeFirst: trailing commas become one period, a
// period goes inside a closing straight, curly or single quote, existing end marks such as ! ? ; …
// and ... are kept, and a single word is left alone. Full-width ；： at the end are replaced by one
// period. The "élan" case expects a non-ASCII first letter to stay lower case. In the C source,
// "\\n" is a backslash and an n, which the clean-up reads as a line break.
TEST(SentenceText, PunctuationRepairAndCapitalisation)
{
    // Through the sentence clean-up, as example sentences are read.
    const struct
    {
        const char *input;
        const char *output;
    } cases[] = {
        {"i like it", "I like it."},
        {"Hello, world,", "Hello, world."},
        {"Hello, world,,", "Hello, world."},
        {"Wait;", "Wait;"},
        {"hello", "hello"},
        {"He said 'yes'", "He said 'yes.'"},
        {"He said 'yes '", "He said 'yes.'"},
        {"She cried “Run！”", "She cried “Run！”"},
        {"He asked 'why?'", "He asked 'why?'"},
        {"He shouted “Go!”", "He shouted “Go!”"},
        {"He said “fine”", "He said “fine.”"},
        {"He said \"fine\"", "He said \"fine.\""},
        {"It’s ‘mine’", "It’s ‘mine.’"},
        {"He left (quietly)", "He left (quietly)."},
        {"他走了 （悄悄地）", "他走了 （悄悄地）."},
        {"To be continued…", "To be continued…"},
        {"wait for it...", "Wait for it..."},
        {"Really?", "Really?"},
        {"so it ends ；：", "So it ends."},
        {"  two\\n  lines \r\n here  ", "Two lines here."},
        {"élan is french", "élan is french."},
        {"", ""},
        {"   ", ""},
    };
    // Streaming c.input into the expectation prints the failing input, so a failure in the table
    // points to its row.
    for (const auto &c : cases) {
        EXPECT_EQ(TextCleanup::capitalizeFirst(str(c.input)), str(c.output)) << c.input;
    }
}

// Unlike capitalizeFirst, fixSentencePunctuation never capitalises, as "lower case start" shows. A
// text made only of separators, such as ", ,", becomes empty, and a dangling quote after a space,
// as in "x '", still gets its period inside.
TEST(SentenceText, PunctuationRepairEdges)
{
    const struct
    {
        const char *input;
        const char *output;
    } cases[] = {
        {"", ""},
        {"  word  ", "word"},
        // The space test is made before the separators go.
        {"a ,", "a."},
        {", ,", ""},
        {"x '", "x.'"},
        {"lower case start", "lower case start."},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(SentenceHighlighter::fixSentencePunctuation(str(c.input)), str(c.output))
            << c.input;
    }
}

// Expects cleanLine to collapse any run of two or more white-space characters into one space: CR,
// LF, tab, spaces and U+3000 all count. Literal backslash-n and backslash-r pairs count as breaks,
// and the result is trimmed. In "x\\\\ny", only the last backslash pairs with n, so one backslash
// remains before the space.
TEST(SentenceText, LineCleanUp)
{
    const struct
    {
        const char *input;
        const char *output;
    } cases[] = {
        {"a\r\nb", "a b"},
        {"a\n\nb\rc", "a b c"},
        {"  一\\n二\\r三  ", "一 二 三"},
        {"a \t  b", "a b"},
        {"你好\u3000\u3000世界", "你好 世界"},
        // A single white-space character is not a run and stays as it is.
        {"a\tb", "a\tb"},
        {"a\u3000b", "a\u3000b"},
        {"x\\\\ny", "x\\ y"},
        {"a \\n b", "a b"},
        // U+180E forms runs but, not being a space to Qt, is not trimmed.
        {"a\u180E\u180Eb", "a b"},
        {"\u180Ea", "\u180Ea"},
        {"\r\n", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TextCleanup::cleanLine(str(c.input)), str(c.output)) << c.input;
    }
}

// Sentences and translations are split on '|' and paired by position. A blank sentence is dropped
// together with the translation at the same index. Missing translations are filled with empty
// strings, so both lists always have the same length. A one-word sentence skips the punctuation
// repair, but escaped breaks in its translation still become spaces.
TEST(LocalWordRecord, PairsSentencesWithTranslations)
{
    const struct
    {
        const char *name;
        QVariant sentences;
        QVariant translations;
        QStringList expectedSentences;
        QStringList expectedTranslations;
    } cases[] = {
        {"blank middle sentence drops its translation",
         str("first one| \t |third one"),
         str("一|二|三"),
         {str("First one."), str("Third one.")},
         {str("一"), str("三")}},
        {"missing translations read as empty",
         str("a cat|the dog"),
         str("猫"),
         {str("A cat."), str("The dog.")},
         {str("猫"), QString()}},
        {"one word stays as it is",
         str("hello"),
         str("你好\\n啊"),
         {str("hello")},
         {str("你好 啊")}},
        {"line breaks in a sentence become spaces",
         str("line one\\nline two"),
         QVariant(),
         {str("Line one line two.")},
         {QString()}},
        {"null and empty read as no sentences", QVariant(), str(""), {}, {}},
    };
    for (const auto &c : cases) {
        // Adds the case name to every failure raised in this iteration, because both expectations
        // share one loop.
        SCOPED_TRACE(c.name);
        // Only id and book_id are given besides the two fields under test, so every other field
        // takes its default.
        const LocalWord w = LocalWord::fromMap({{QStringLiteral("id"), qint64(1)},
                                                {QStringLiteral("book_id"), qint64(2)},
                                                {QStringLiteral("sentences"), c.sentences},
                                                {QStringLiteral("translations"), c.translations}});
        EXPECT_EQ(w.sentences, c.expectedSentences);
        EXPECT_EQ(w.translations, c.expectedTranslations);
    }
}

// id arrives as the real 11.0 and is read as the integer 11. order_index 3.7 is cut to 3, although
// a non-integral book_id is refused in WrongTypesFail. The escaped \r\n in definition and mnemonic
// becomes a real newline, while in sentences breaks become spaces.
TEST(LocalWordRecord, ReadsFieldsAndWritesThemBack)
{
    const LocalWord w = LocalWord::fromMap({
        {QStringLiteral("id"), 11.0}, // JSON numbers arrive as reals
        {QStringLiteral("book_id"), qint64(2)},
        {QStringLiteral("word"), QStringLiteral("apple")},
        {QStringLiteral("pos"), QVariant()},
        {QStringLiteral("definition"), str("n. 苹果\\r\\nv. 吃")},
        {QStringLiteral("phonetic"), str("ˈæpl")},
        {QStringLiteral("synonyms"), QStringLiteral("fruit|pome")},
        {QStringLiteral("antonyms"), QVariant()},
        {QStringLiteral("mnemonic"), str("ap + ple\\n联想")},
        {QStringLiteral("source"), QStringLiteral("auto")},
        {QStringLiteral("order_index"), 3.7},
    });
    EXPECT_EQ(w.id, 11);
    EXPECT_EQ(w.word, QStringLiteral("apple"));
    EXPECT_EQ(w.pos, QString());
    EXPECT_EQ(w.definition, str("n. 苹果\nv. 吃"));
    EXPECT_EQ(w.mnemonic, str("ap + ple\n联想"));
    EXPECT_EQ(w.synonyms, (QStringList{QStringLiteral("fruit"), QStringLiteral("pome")}));
    EXPECT_TRUE(w.antonyms.isEmpty());
    EXPECT_EQ(w.source, QStringLiteral("auto"));
    EXPECT_EQ(w.orderIndex, 3);

    // toMap leaves out source entirely. Lists are joined with '|', and an empty list is written as
    // an empty string rather than left out.
    const QVariantMap map = w.toMap();
    EXPECT_FALSE(map.contains(QStringLiteral("source")));
    EXPECT_EQ(map.value(QStringLiteral("synonyms")), QStringLiteral("fruit|pome"));
    EXPECT_EQ(map.value(QStringLiteral("antonyms")), QString());
    EXPECT_EQ(map.value(QStringLiteral("order_index")).toLongLong(), 3);

    // A map with only the two ids reads with defaults: empty definition, no source and orderIndex
    // 0. copyWith with a single string sets mnemonic.
    const LocalWord plain = LocalWord::fromMap(
        {{QStringLiteral("id"), qint64(1)}, {QStringLiteral("book_id"), qint64(2)}});
    EXPECT_EQ(plain.definition, QString());
    EXPECT_EQ(plain.source, std::nullopt);
    EXPECT_EQ(plain.orderIndex, 0);
    EXPECT_EQ(plain.copyWith(QStringLiteral("m")).mnemonic, QStringLiteral("m"));
}

// Each map breaks one rule, and each is expected to throw DataError: a missing id, an id as text,
// a non-integral book_id, a number where word text belongs, and order_index as text. Integral
// reals are accepted elsewhere, so only the type or the fraction makes these fail.
TEST(LocalWordRecord, WrongTypesFail)
{
    const QVariantMap base{{QStringLiteral("id"), qint64(1)},
                           {QStringLiteral("book_id"), qint64(2)}};
    const QVariantMap cases[] = {
        without(base, QStringLiteral("id")),
        with(base, QStringLiteral("id"), QStringLiteral("1")),
        with(base, QStringLiteral("book_id"), 2.5),
        with(base, QStringLiteral("word"), qint64(7)),
        with(base, QStringLiteral("order_index"), QStringLiteral("3")),
    };
    // The message lists the keys present, which marks the case without id; the other cases share
    // their key set.
    for (const QVariantMap &map : cases)
        EXPECT_THROW(LocalWord::fromMap(map), DataError)
            << map.keys().join(QLatin1Char(',')).toStdString();
}

// Expects null vague_count to read as 0 and null first_learned_at to read as no value, not as an
// invalid date.
TEST(WordProgressRecord, ReadsStoreRowsAndServerObjects)
{
    const WordProgress p = WordProgress::fromMap(progressMap());
    EXPECT_EQ(p.wordId, 5);
    EXPECT_EQ(p.bookId, 2);
    EXPECT_DOUBLE_EQ(p.easeFactor, 2.36);
    EXPECT_EQ(p.status, 2);
    EXPECT_EQ(p.lastReviewed, p.updatedAt);
    EXPECT_EQ(p.firstLearnedAt, std::nullopt);
    EXPECT_EQ(p.vagueCount, 0);
    EXPECT_EQ(p.recognizedCount, 4);

    // progressMap has 16 keys. toMap writes every one except id, hence 15, and it writes an absent
    // optional date as a null variant.
    const QVariantMap written = p.toMap();
    EXPECT_EQ(written.size(), 15);
    EXPECT_FALSE(written.contains(QStringLiteral("id")));
    EXPECT_EQ(written.value(QStringLiteral("next_review")),
              QStringLiteral("2025-03-13T14:05:09.123"));
    EXPECT_TRUE(written.value(QStringLiteral("first_learned_at")).isNull());
    // Written back and read again, the record is the same.
    EXPECT_EQ(WordProgress::fromMap(with(written, QStringLiteral("id"), qint64(5))), p);

    // Only true, the integer 1 and the real 1.0 read as bookmarked. The text "1" and the integer 2
    // read as false instead of throwing. Every value is written back as 0 or 1.
    const struct
    {
        QVariant value;
        bool bookmarked;
    } bookmarks[] = {
        {true, true},
        {qint64(1), true},
        {1.0, true},
        {false, false},
        {qint64(0), false},
        {QVariant(), false},
        {QStringLiteral("1"), false},
        {qint64(2), false},
    };
    for (const auto &b : bookmarks) {
        const WordProgress r =
            WordProgress::fromMap(with(progressMap(), QStringLiteral("is_bookmarked"), b.value));
        EXPECT_EQ(r.isBookmarked, b.bookmarked) << b.value.toString().toStdString();
        EXPECT_EQ(r.toMap().value(QStringLiteral("is_bookmarked")).toInt(), b.bookmarked ? 1 : 0);
    }

    // removed_count is read as a flag: any positive value becomes 1 (5 gives 1), and zero, null or
    // negative values become 0 (-2 gives 0). The written value matches what was read.
    const struct
    {
        QVariant value;
        int removed;
    } removals[] = {
        {qint64(5), 1}, {qint64(1), 1}, {qint64(0), 0}, {QVariant(), 0}, {qint64(-2), 0}};
    for (const auto &r : removals) {
        const WordProgress read =
            WordProgress::fromMap(with(progressMap(), QStringLiteral("removed_count"), r.value));
        EXPECT_EQ(read.removedCount, r.removed) << r.value.toString().toStdString();
        EXPECT_EQ(read.toMap().value(QStringLiteral("removed_count")).toInt(), r.removed);
    }
}

// Texts with Z or an offset are instants and are compared as milliseconds since the epoch. For
// example, midnight on the 8th at +08:00 equals 16:00 UTC on the 7th. Texts without a zone are
// local wall times and are written back as the same time, always with three fraction digits.
// Microseconds are cut to .123, no fraction gives .000, ".5" gives .500, and a space separator is
// written back as T.
TEST(WordProgressRecord, DateTimesWithAndWithoutZone)
{
    const struct
    {
        const char *text;
        QDateTime instant;    // for texts that name their zone
        const char *localIso; // for local texts: what is written back
    } cases[] = {
        {"2025-03-07T16:00:00.000Z", utc(2025, 3, 7, 16, 0), nullptr},
        {"2025-03-07T16:00:00.123456Z", utc(2025, 3, 7, 16, 0, 0, 123), nullptr},
        {"2025-03-07T16:00:00Z", utc(2025, 3, 7, 16, 0), nullptr},
        {"2025-03-08T00:00:00.000+08:00", utc(2025, 3, 7, 16, 0), nullptr},
        {"2025-03-07T14:05:09.123", {}, "2025-03-07T14:05:09.123"},
        {"2025-03-07T14:05:09.123456", {}, "2025-03-07T14:05:09.123"},
        {"2025-03-07T14:05:09", {}, "2025-03-07T14:05:09.000"},
        {"2025-03-07 14:05:09.5", {}, "2025-03-07T14:05:09.500"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const WordProgress p = WordProgress::fromMap(
            with(progressMap(), QStringLiteral("next_review"), QString::fromLatin1(c.text)));
        // A default QDateTime is invalid, which marks the cases that check the written text
        // instead of the instant.
        if (c.instant.isValid())
            EXPECT_EQ(p.nextReview.toMSecsSinceEpoch(), c.instant.toMSecsSinceEpoch());
        else
            EXPECT_EQ(p.toMap().value(QStringLiteral("next_review")),
                      QString::fromLatin1(c.localIso));
        // Stored texts are always local, without a zone.
        EXPECT_FALSE(
            p.toMap().value(QStringLiteral("next_review")).toString().endsWith(QLatin1Char('Z')));
    }
}

// Each map is expected to throw DataError. Integer epoch seconds are refused for a date-time, as
// is the impossible date of 30 February. An empty last_reviewed text is refused rather than read
// as no value, and a missing updated_at is refused.
TEST(WordProgressRecord, WrongTypesFail)
{
    const QVariantMap cases[] = {
        without(progressMap(), QStringLiteral("id")),
        with(progressMap(), QStringLiteral("id"), QStringLiteral("5")),
        with(progressMap(), QStringLiteral("word_id"), QVariant()),
        with(progressMap(), QStringLiteral("ease_factor"), QStringLiteral("2.5")),
        with(progressMap(), QStringLiteral("repetitions"), 1.5),
        with(progressMap(), QStringLiteral("status"), QStringLiteral("2")),
        with(progressMap(), QStringLiteral("next_review"), qint64(1741356309)),
        with(progressMap(), QStringLiteral("next_review"), QStringLiteral("tomorrow")),
        with(progressMap(), QStringLiteral("next_review"), QStringLiteral("2025-02-30T10:00:00")),
        without(progressMap(), QStringLiteral("updated_at")),
        with(progressMap(), QStringLiteral("last_reviewed"), QStringLiteral("")),
        with(progressMap(), QStringLiteral("forget_count"), QStringLiteral("1")),
    };
    for (const QVariantMap &map : cases)
        EXPECT_THROW(WordProgress::fromMap(map), DataError);
}

// Counters and intervals are ints: a larger stored or received value is
// refused, not cut to its low 32 bits; and a record never writes a date-time
// it cannot write properly ("" in a required column, or a five-digit year).
TEST(WordProgressRecord, OutOfRangeValuesAreRefusedBothWays)
{
    const qint64 tooLarge = qint64(1) << 32; // reads as 0 when cut to 32 bits
    // For each int field, 2^32 and -2^32 must throw, while the int maximum 2147483647 must
    // round-trip unchanged. Together these pin the accepted range at the int bounds.
    for (const char *key :
         {"repetitions", "interval", "status", "forget_count", "vague_count", "recognized_count"}) {
        SCOPED_TRACE(key);
        const QString k = QString::fromLatin1(key);
        EXPECT_THROW(WordProgress::fromMap(with(progressMap(), k, tooLarge)), DataError);
        EXPECT_THROW(WordProgress::fromMap(with(progressMap(), k, -tooLarge)), DataError);
        EXPECT_EQ(WordProgress::fromMap(with(progressMap(), k, qint64(2147483647)))
                      .toMap()
                      .value(k)
                      .toLongLong(),
                  2147483647);
    }
    // DailyStudyLog counts get the same range check.
    EXPECT_THROW(DailyStudyLog::fromMap({{QStringLiteral("date"), QStringLiteral("2025-03-07")},
                                         {QStringLiteral("new_words_count"), tooLarge}}),
                 DataError);

    // Each lambda breaks one date-time field of a valid record, and toMap must throw for each.
    // Setting firstLearnedAt to an invalid QDateTime is a different case from leaving it empty.
    // Adding 3,000,000 days is about 8213 years, which moves 2025 to year 10238, a five-digit
    // year.
    const WordProgress good = WordProgress::fromMap(progressMap());
    const std::function<void(WordProgress &)> breakers[] = {
        [](WordProgress &p) { p.nextReview = QDateTime(); },
        [](WordProgress &p) { p.updatedAt = QDateTime(); },
        [](WordProgress &p) { p.lastReviewed = QDateTime(); },
        [](WordProgress &p) { p.firstLearnedAt = QDateTime(); },
        [](WordProgress &p) { p.nextReview = p.nextReview.addDays(3000000); },
    };
    for (const auto &breakRecord : breakers) {
        // A fresh copy for each breaker, so the damage from one lambda never carries into the next
        // case.
        WordProgress p = good;
        breakRecord(p);
        EXPECT_THROW(p.toMap(), DataError);
    }
}

// fromJson accepts numeric text for integers ("42" gives 42) and stores hashes as text whatever
// their JSON type: 12345.0 gives "12345" and the integer 7 gives "7". A null cover_url and a
// missing category both read as empty strings.
TEST(VocabularyBookRecord, ReadsCatalogueEntriesAndRows)
{
    const VocabularyBook fromServer = VocabularyBook::fromJson({
        {QStringLiteral("id"), QStringLiteral("42")},
        {QStringLiteral("name"), str("四级词汇")},
        {QStringLiteral("total_words"), QStringLiteral("3500")},
        {QStringLiteral("cover_url"), QVariant()},
        {QStringLiteral("is_downloaded"), true},
        {QStringLiteral("content_hash"), 12345.0},
        {QStringLiteral("added_hash"), qint64(7)},
    });
    EXPECT_EQ(fromServer.id, 42);
    EXPECT_EQ(fromServer.totalWords, 3500);
    EXPECT_EQ(fromServer.coverUrl, QString());
    EXPECT_TRUE(fromServer.isDownloaded);
    EXPECT_EQ(fromServer.contentHash, QStringLiteral("12345"));
    EXPECT_EQ(fromServer.addedHash, QStringLiteral("7"));
    EXPECT_EQ(fromServer.category, QString());

    // toMap output read back through fromJson gives an equal book, so one reader serves both
    // server objects and stored rows.
    const VocabularyBook row = VocabularyBook::fromJson(fromServer.toMap());
    EXPECT_EQ(row, fromServer);

    // copyWith with one string sets the content hash and also marks the book downloaded, even
    // though is_downloaded was read as 0.
    const VocabularyBook downloaded =
        VocabularyBook::fromJson({{QStringLiteral("id"), qint64(1)},
                                  {QStringLiteral("total_words"), qint64(2)},
                                  {QStringLiteral("is_downloaded"), qint64(0)}})
            .copyWith(QStringLiteral("h2"));
    EXPECT_TRUE(downloaded.isDownloaded);
    EXPECT_EQ(downloaded.contentHash, QStringLiteral("h2"));

    const QVariantMap base{{QStringLiteral("id"), qint64(1)},
                           {QStringLiteral("total_words"), qint64(2)}};
    // Refused ids: "4x" is not wholly numeric, 1.5 has a fraction, and 1e20 is beyond the 64-bit
    // range (about 9.22e18). A null total_words and a missing id are also refused.
    const QVariantMap wrong[] = {
        with(base, QStringLiteral("id"), QStringLiteral("4x")),
        with(base, QStringLiteral("id"), 1.5),
        with(base, QStringLiteral("id"), 1e20),
        with(base, QStringLiteral("total_words"), QVariant()),
        without(base, QStringLiteral("id")),
    };
    for (const QVariantMap &map : wrong)
        EXPECT_THROW(VocabularyBook::fromJson(map), DataError);
}

// A match in either the name or the category is enough. "ROOT" and "Word Roots" show that the
// English match ignores case, and an empty name with an empty category is not a root-affix book.
TEST(VocabularyBookRecord, RootAffixBooks)
{
    const struct
    {
        const char *name;
        const char *category;
        bool rootAffix;
    } cases[] = {
        {"词根词缀速记", "", true}, {"CET-4", "词缀", true},       {"Word Roots", "", true},
        {"CET-4", "ROOT", true},    {"四级核心词", "考试", false}, {"", "", false},
    };
    for (const auto &c : cases) {
        VocabularyBook b;
        b.name = str(c.name);
        b.category = str(c.category);
        EXPECT_EQ(b.isRootAffixBook(), c.rootAffix) << c.name << " / " << c.category;
    }
}

// Expects a null count to read as 0 and the real 90.0 to read as 90. The date must be text: the
// integer 20250307 is refused, and so is an empty map, which has no date.
TEST(DailyStudyLogRecord, ReadsCountsAndRequiresADateText)
{
    const DailyStudyLog log =
        DailyStudyLog::fromMap({{QStringLiteral("date"), QStringLiteral("2025-03-07")},
                                {QStringLiteral("new_words_count"), qint64(3)},
                                {QStringLiteral("review_words_count"), QVariant()},
                                {QStringLiteral("study_duration_seconds"), 90.0}});
    EXPECT_EQ(log, (DailyStudyLog{QStringLiteral("2025-03-07"), 3, 0, 90}));
    // Writing the log and reading it back gives an equal log.
    EXPECT_EQ(DailyStudyLog::fromMap(log.toMap()), log);
    EXPECT_THROW(DailyStudyLog::fromMap({{QStringLiteral("date"), qint64(20250307)}}), DataError);
    EXPECT_THROW(DailyStudyLog::fromMap({}), DataError);
}

// dayText zero-pads to yyyy-MM-dd. toLocalIso writes local time with milliseconds and no zone,
// where 7 ms becomes .007, and parse reads that text back to an equal local QDateTime. parse
// refuses an empty text, a date with no time (the very form dayText writes), month 13, hour 25 and
// leading junk, returning no value for each.
TEST(DateTimeTexts, DayTextAndLocalForm)
{
    EXPECT_EQ(DateTimeText::dayText(QDate(2025, 3, 7)), QStringLiteral("2025-03-07"));
    EXPECT_EQ(DateTimeText::dayText(QDate(2025, 12, 31)), QStringLiteral("2025-12-31"));

    const QDateTime local(QDate(2025, 3, 7), QTime(4, 5, 9, 7), Qt::LocalTime);
    EXPECT_EQ(DateTimeText::toLocalIso(local), QStringLiteral("2025-03-07T04:05:09.007"));
    EXPECT_EQ(DateTimeText::parse(DateTimeText::toLocalIso(local)), local);
    EXPECT_EQ(DateTimeText::toUtcIso(utc(2025, 3, 7, 16, 0)),
              QStringLiteral("2025-03-07T16:00:00.000Z"));

    for (const char *bad :
         {"", "2025-03-07", "2025-13-01T00:00:00", "2025-03-07T25:00:00", "x2025-03-07T10:00:00"})
        EXPECT_EQ(DateTimeText::parse(QString::fromLatin1(bad)), std::nullopt) << bad;
}
