#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <utility>

// Learning status of a word in a book. A word without a progress row is Unlearned.
namespace WordStatus {
inline constexpr int Unlearned = 0; // "未学习"
inline constexpr int Learning = 1;  // "学习中"
inline constexpr int Mastered = 2;  // "已掌握"
inline constexpr int Removed = 3;   // "已移除"
QString label(int status);
} // namespace WordStatus

// Text clean-up shared by the record reader and the book download.
namespace TextCleanup {
// CR/LF and literal "\n", "\r" become spaces, runs of whitespace collapse, ends trimmed.
QString cleanLine(const QString &text);
// cleanLine, then for a multi-word sentence: upper-case a leading a-z and
// repair the final punctuation.
QString capitalizeFirst(const QString &sentence);
// Literal "\r" removed, literal "\n" turned into a line break.
QString unescapeMultiline(const QString &text);
} // namespace TextCleanup

struct LocalWord
{
    qint64 id = 0;
    qint64 bookId = 0;
    QString word;
    QString pos;
    QString definition;
    QString phonetic;
    QStringList sentences;
    QStringList translations;
    QStringList synonyms;
    QStringList antonyms;
    QString mnemonic;
    std::optional<QString> source; // "manual" or "auto" when read through the pending queue
    qint64 orderIndex = 0;

    static LocalWord fromMap(const QVariantMap &map);
    // Cleans raw example sentences and keeps each one's translation beside
    // it; sentences that clean up to nothing are dropped with theirs.
    static std::pair<QStringList, QStringList> pairSentences(QStringList rawSentences,
                                                             QStringList rawTranslations);
    QVariantMap toMap() const;
    LocalWord copyWith(const QString &newMnemonic) const;

    bool operator==(const LocalWord &) const = default;
};

struct WordProgress
{
    qint64 wordId = 0;
    qint64 bookId = 0;
    double easeFactor = 2.5;
    int repetitions = 0;
    int interval = 0;
    QDateTime nextReview;
    int status = WordStatus::Unlearned;
    std::optional<QDateTime> lastReviewed;
    std::optional<QDateTime> firstLearnedAt;
    bool isBookmarked = false;
    int forgetCount = 0;
    int vagueCount = 0;
    int recognizedCount = 0;
    int removedCount = 0; // 0 or 1
    QDateTime updatedAt;

    // The map must hold an integer "id" (readers of progress rows set it to word_id).
    static WordProgress fromMap(const QVariantMap &map);
    QVariantMap toMap() const;

    bool operator==(const WordProgress &) const = default;
};

struct VocabularyBook
{
    qint64 id = 0;
    QString name;
    qint64 totalWords = 0;
    QString coverUrl;
    bool isDownloaded = false;
    QString contentHash;
    QString addedHash;
    QString category;

    // Reads a catalogue entry as well as a books row.
    static VocabularyBook fromJson(const QVariantMap &map);
    QVariantMap toMap() const;
    // A downloaded copy carrying the new content hash.
    VocabularyBook copyWith(const QString &newContentHash) const;
    bool isRootAffixBook() const;

    bool operator==(const VocabularyBook &) const = default;
};

struct DailyStudyLog
{
    QString date;
    int newWordsCount = 0;
    int reviewWordsCount = 0;
    int studyDurationSeconds = 0;

    static DailyStudyLog fromMap(const QVariantMap &map);
    QVariantMap toMap() const;

    bool operator==(const DailyStudyLog &) const = default;
};

// One day of the activity heatmap; built by the heatmap query only.
struct DailyStudyActivity
{
    QString date;
    int newWordsCount = 0;
    int reviewWordsCount = 0;
    int studyDurationSeconds = 0;

    bool operator==(const DailyStudyActivity &) const = default;
};
