/*
 * Builds the day's study plan, times study sessions and records grades. loadStudyQueue reads the
 * plan from the store in two reads and copies each part it got into the provider's fields. It then
 * attaches mnemonics and raises a loading flag around the work so listeners see both start and
 * end. A session stamps its start time and day, and ending it writes the elapsed time and reloads
 * the queue. submitWordGrade turns a grade into a new progress record (a removal for 100, SM-2
 * otherwise), picks the daily counter it feeds, and rereads the familiarity counts.
 */
#include "services/app_provider.h"

#include "services/db_service.h"
#include "services/mnemonic_service.h"
#include "services/sm2_algorithm.h"
#include "utils/background_task.h"
#include "utils/clock.h"
#include "utils/date_time_text.h"
#include "utils/log.h"

#include <QSet>

#include <algorithm>
#include <exception>

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

int AppProvider::_pendingTopUpTarget(int dailyLimit)
{
    // Top-up target for the pending queue: five days' worth capped at 200, but never below one
    // day's limit. A limit of 20 gives max(20, min(100, 200)) = 100, and a limit of 300 gives
    // max(300, 200) = 300.
    return std::max(dailyLimit, std::min(5 * dailyLimit, 200));
}

QCoro::Task<> AppProvider::loadStudyQueue()
{
    // Without a current book nothing is read, and the loading flag is left untouched.
    if (!m_currentBook)
        co_return;
    const qint64 bookId = m_currentBook->id;
    m_isLoadingQueue = true;
    notifyListeners();

    std::exception_ptr failure;
    try {
        // The store's reads come in two jobs; the fields are still assigned
        // step by step, and a failed read keeps the fields read before it.
        const QString today = _getTodayDateStr();
        const int limit = m_dailyNewWordsLimit;
        StudyPlanSnapshot plan =
            co_await m_db.readStudyPlan(bookId, today, limit, _pendingTopUpTarget(limit));
        if (plan.reviewQueue) {
            m_reviewQueue = std::move(*plan.reviewQueue);
            // The queue date is stamped only when the review queue was read, and
            // checkMidnightRefresh compares against this date.
            m_queueDate = today;
        }
        if (plan.learnedCounts) {
            m_todayLearnedNewCount = plan.learnedCounts->newCount;
            m_todayLearnedReviewCount = plan.learnedCounts->reviewCount;
        }
        if (plan.learnedNewWords)
            m_todayLearnedNewWords = std::move(*plan.learnedNewWords);
        if (plan.newWordQueue)
            m_newWordQueue = std::move(*plan.newWordQueue);
        if (plan.failure)
            std::rethrow_exception(plan.failure);
        // From here on the snapshot is taken as complete, so learnedCounts and added are
        // dereferenced without checks.
        const TodayLearnedCounts learned = *plan.learnedCounts;
        const int added = *plan.added;
        // The remaining quota is only logged: a limit of 20 with 25 new words learned gives 0, not
        // -5.
        const int remaining = std::max(0, limit - learned.newCount);

        co_await _attachMnemonics(bookId);

        StudyPlanSnapshot counts = co_await m_db.readStudyPlanCounts(bookId);
        if (counts.unlearnedWordsCount)
            m_unlearnedWordsCount = *counts.unlearnedWordsCount;
        if (counts.familiarityGroup)
            m_familiarityGroup = *counts.familiarityGroup;
        if (counts.failure)
            std::rethrow_exception(counts.failure);

        logLine(QStringLiteral("[StudyProgress] loadStudyQueue 完成: todayStr=") + today +
                QStringLiteral(", bookId=") + QString::number(bookId) +
                QStringLiteral(", 每日上限=") + QString::number(limit) +
                QStringLiteral(", 今日已学新词=") + QString::number(learned.newCount) +
                QStringLiteral(", 今日已学复习=") + QString::number(learned.reviewCount) +
                QStringLiteral(", 剩余配额=") + QString::number(remaining) +
                QStringLiteral(", 本次自动补充=") + QString::number(added) +
                QStringLiteral(", 新词队列(今日)=") + QString::number(m_newWordQueue.size()) +
                QStringLiteral(", 复习队列=") + QString::number(m_reviewQueue.size()));
    } catch (...) {
        // Any exception is held, not only std::exception, so that the flag is cleared and
        // listeners are told before the exception propagates.
        failure = std::current_exception();
    }
    m_isLoadingQueue = false;
    notifyListeners();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> AppProvider::_attachMnemonics(qint64 bookId)
{
    // Every distinct word in both queues is requested here, unlike the network path, which asks
    // only for blank ones.
    QStringList texts;
    QSet<QString> seen;
    for (const QList<LocalWord> *queue : {&m_newWordQueue, &m_reviewQueue}) {
        for (const LocalWord &w : *queue) {
            if (!seen.contains(w.word)) {
                seen.insert(w.word);
                texts.append(w.word);
            }
        }
    }
    if (texts.isEmpty())
        co_return;
    MnemonicService &mnemonics = MnemonicService::instance();
    co_await mnemonics.ensureMnemonics(bookId, texts);
    for (QList<LocalWord> *queue : {&m_newWordQueue, &m_reviewQueue}) {
        for (LocalWord &w : *queue) {
            // Offline and in local mode the supplement is empty: the stored
            // text stays rather than every card losing its mnemonic.
            const QString fetched = mnemonics.getMnemonic(bookId, w.word);
            if (!fetched.trimmed().isEmpty())
                w = w.copyWith(fetched);
        }
    }
}

void AppProvider::startStudySession()
{
    m_sessionStartTime = Clock::now();
    m_sessionDate = _getTodayDateStr();
}

QCoro::Task<> AppProvider::endStudySessionDurationOnly()
{
    if (!m_sessionStartTime)
        co_return;
    const qint64 seconds = m_sessionStartTime->secsTo(Clock::now());
    // Cleared before the write so that a second call (the screen's disposal
    // right after its back action) cannot count the same time again.
    m_sessionStartTime.reset();
    m_sessionDate.reset();
    // Sessions of two seconds or less are not recorded, for example a screen opened and closed at
    // once.
    if (seconds > 2)
        co_await m_db.addStudyDuration(static_cast<int>(seconds));
}

QCoro::Task<> AppProvider::endStudySession()
{
    logLine(QStringLiteral("[StudyProgress] endStudySession 开始, sessionStartTime=") +
            (m_sessionStartTime ? DateTimeText::toLocalIso(*m_sessionStartTime)
                                : QStringLiteral("null")));
    // Duration is written first, so the session fields are already cleared when the reload runs. A
    // reload failure then skips the sync below.
    co_await endStudySessionDurationOnly();
    co_await loadStudyQueue();
    logLine(QStringLiteral("[StudyProgress] endStudySession 完成 (loadStudyQueue 已执行)"));
    if (!m_isLocalMode)
        runInBackground(syncWithServer(), this, QStringLiteral("静默同步失败: "));
}

QCoro::Task<> AppProvider::addToPendingQueue(QList<qint64> wordIds)
{
    if (!m_currentBook || wordIds.isEmpty())
        co_return;
    co_await m_db.addToPendingQueue(m_currentBook->id, std::move(wordIds));
    // The reload picks up the added words into the new-word queue's top-up.
    co_await loadStudyQueue();
}

QCoro::Task<> AppProvider::clearPendingQueue()
{
    if (!m_currentBook)
        co_return;
    co_await m_db.clearPendingQueue(m_currentBook->id);
    co_await loadStudyQueue();
}

QCoro::Task<> AppProvider::submitWordGrade(LocalWord word, int grade)
{
    const std::optional<WordProgress> old = co_await m_db.getProgress(word.id, word.bookId);
    // A word with no progress row, or one still marked Unlearned, counts as new.
    const bool isNewWord = !old || old->status == WordStatus::Unlearned;
    // A session that runs past midnight keeps attributing first learning to
    // the day it began.
    const QString day = m_sessionStartTime && m_sessionDate ? *m_sessionDate : _getTodayDateStr();
    const QDateTime now = Clock::now();
    const QString nowText = DateTimeText::toLocalIso(now);
    // The counter goes to the day of this grade (recordGrade writes it
    // there), so "already counted" is judged against that same day: judged
    // against the session's day, a word graded twice after midnight would
    // count twice on the new day.
    const bool alreadyLoggedToday =
        old && old->lastReviewed &&
        DateTimeText::dayText(*old->lastReviewed) == DateTimeText::dayText(now);

    QDateTime firstLearnedAt;
    if (old && old->firstLearnedAt) {
        firstLearnedAt = *old->firstLearnedAt;
    } else if (nowText.left(10) == day) {
        firstLearnedAt = now;
    } else {
        // The session's day at the current time of day.
        firstLearnedAt =
            DateTimeText::parse(day + QLatin1Char('T') + nowText.mid(11)).value_or(now);
    }

    WordProgress record;
    record.wordId = word.id;
    record.bookId = word.bookId;
    const int oldForget = old ? old->forgetCount : 0;
    const int oldVague = old ? old->vagueCount : 0;
    const int oldRecognized = old ? old->recognizedCount : 0;
    // Grade 100 removes the word: interval 99999 days, ease 5.0 and a next review about 99999 days
    // ahead, with the grade counters kept as they were.
    if (grade == 100) {
        record.repetitions = (old ? old->repetitions : 0) + 1;
        record.interval = 99999;
        record.easeFactor = 5.0;
        record.nextReview = now.addSecs(qint64(99999) * 24 * 3600);
        record.status = WordStatus::Removed;
        record.removedCount = 1;
        record.forgetCount = oldForget;
        record.vagueCount = oldVague;
        record.recognizedCount = oldRecognized;
    } else {
        // A word with no progress starts from interval 0, repetitions 0 and ease 2.5.
        const SM2Result result =
            SM2Algorithm::calculate(old ? old->interval : 0, old ? old->repetitions : 0, grade,
                                    old ? old->easeFactor : 2.5);
        record.repetitions = result.repetitions;
        record.interval = result.interval;
        record.easeFactor = result.easeFactor;
        record.nextReview = result.nextReview;
        // Grades 3 and up mark the word Mastered. Grade 1 adds to forgetCount, 2 to vagueCount and
        // 4 to recognizedCount, and other grades add to none.
        record.status = grade >= 3 ? WordStatus::Mastered : WordStatus::Learning;
        record.forgetCount = oldForget + (grade == 1 ? 1 : 0);
        record.vagueCount = oldVague + (grade == 2 ? 1 : 0);
        record.recognizedCount = oldRecognized + (grade == 4 ? 1 : 0);
        // A word removed earlier keeps removedCount at 1 when it is graded again.
        record.removedCount = old && old->removedCount > 0 ? 1 : 0;
    }
    record.isBookmarked = old ? old->isBookmarked : false;
    record.lastReviewed = now;
    record.firstLearnedAt = firstLearnedAt;
    record.updatedAt = now;

    // A word already graded earlier today feeds no counter; otherwise a new word feeds the
    // new-word counter and any other word feeds the review counter.
    const DbService::GradeLogCounter counter = alreadyLoggedToday ? DbService::GradeLogCounter::None
                                               : isNewWord ? DbService::GradeLogCounter::NewWord
                                                           : DbService::GradeLogCounter::Review;
    co_await m_db.recordGrade(record, counter);

    logLine(QStringLiteral("[StudyProgress] submitWordGrade: word=") + word.word +
            QStringLiteral(", quality=") + QString::number(grade) + QStringLiteral(", isNewWord=") +
            boolText(isNewWord) + QStringLiteral(", alreadyLoggedToday=") +
            boolText(alreadyLoggedToday) + QStringLiteral(", reps=") +
            QString::number(record.repetitions) + QStringLiteral(", status=") +
            QString::number(record.status) + QStringLiteral(", firstLearnedAt=") +
            DateTimeText::toLocalIso(firstLearnedAt));

    // The in-memory counters follow the same choice, so they match the store without a reload.
    if (counter == DbService::GradeLogCounter::NewWord)
        ++m_todayLearnedNewCount;
    else if (counter == DbService::GradeLogCounter::Review)
        ++m_todayLearnedReviewCount;

    if (m_currentBook) {
        const qint64 bookId = m_currentBook->id;
        // Familiarity and unlearned counts are reread after the write, but the queues themselves
        // are not reloaded here.
        const WordFamiliarityGroup group = co_await m_db.getFamiliarityGroup(bookId);
        m_familiarityGroup = group;
        m_unlearnedWordsCount = co_await m_db.getUnlearnedWordsCount(bookId);
        logLine(QStringLiteral("[StudyProgress] 提交评分后刷新: 认识=") +
                QString::number(group.recognized) + QStringLiteral(", 模糊=") +
                QString::number(group.vague) + QStringLiteral(", 未学=") +
                QString::number(group.unlearned));
    }
    notifyListeners();
}
