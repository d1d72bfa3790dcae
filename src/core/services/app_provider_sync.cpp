/*
 * Exchanges progress, study logs and settings with the server. syncWithServer does not start while
 * a sync is running, in local mode or without an access token. Otherwise it runs the progress
 * exchange, the log exchange, the settings restore and a queue reload in that order, under the
 * syncing flag. The progress exchange sends rows changed since a stored watermark and saves the
 * server's changes through a guard that keeps rows edited in the meantime. Settings move both
 * ways: a value present on the server replaces the local one, and an absent one is uploaded. A
 * five-minute timer drives the midnight check and periodic syncs.
 */
#include "services/app_provider.h"

#include "models/data_error.h"
#include "models/map_reading.h"
#include "services/api_service.h"
#include "services/db_service.h"
#include "services/preferences.h"
#include "services/tts_service.h"
#include "utils/background_task.h"
#include "utils/clock.h"
#include "utils/date_time_text.h"
#include "utils/log.h"

#include <exception>

namespace {

constexpr int kAutoSyncIntervalMs = 300 * 1000;

// Keys of the server-side settings map, each read on restore and written through _uploadSetting.
const QString kLimitKey = QStringLiteral("daily_new_words_limit");
const QString kAutoPlayKey = QStringLiteral("auto_play_word");
const QString kAccentKey = QStringLiteral("tts_accent");
const QString kOrderKey = QStringLiteral("study_order");

QDateTime epoch()
{
    // The UTC epoch serves as the from-the-beginning instant for syncs.
    return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// A stored instant, or the epoch when it is absent or unreadable (which
// only makes the next run send more).
QDateTime storedInstant(const QString &key)
{
    const std::optional<QString> text = Preferences::instance().optionalText(key);
    if (!text || text->isEmpty())
        return epoch();
    return DateTimeText::parse(*text).value_or(epoch());
}

// The server's changes as records, all read before any is stored.
QList<WordProgress> changesFromReply(const QVariantMap &reply)
{
    const QVariant raw = reply.value(QStringLiteral("changes"));
    // A missing or null 'changes' value means no changes. Any other non-array value, or any
    // non-object element, throws DataError.
    if (MapReading::isNull(raw))
        return {};
    if (raw.typeId() != QMetaType::QVariantList)
        throw DataError(QStringLiteral("'changes' must be a JSON array"));
    QList<WordProgress> changes;
    const QVariantList list = raw.toList();
    changes.reserve(list.size());
    for (const QVariant &element : list) {
        if (element.typeId() != QMetaType::QVariantMap)
            throw DataError(QStringLiteral("every element of 'changes' must be a JSON object"));
        QVariantMap object = element.toMap();
        // The server's word_id is also stored under id before the record is built from the map.
        object.insert(QStringLiteral("id"), object.value(QStringLiteral("word_id")));
        changes.append(WordProgress::fromMap(object));
    }
    return changes;
}

// "a decimal integer of at least 1"; anything else is not a limit.
std::optional<int> parseLimit(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    // Only ASCII digits pass, so signs, spaces and '1.5' are refused. toInt then refuses overflow,
    // and the check below refuses zero, so '0' and '00' give nullopt.
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 1)
        return std::nullopt;
    return value;
}

} // namespace

QCoro::Task<> AppProvider::syncWithServer()
{
    // A call made during a sync returns at once, without waiting for the sync or repeating it.
    if (m_isSyncing)
        co_return;
    if (m_isLocalMode) {
        logLine(QStringLiteral("[Sync] 本地模式下跳过云端同步"));
        co_return;
    }
    const std::optional<QString> token = Preferences::instance().optionalText(PrefKey::accessToken);
    if (!token || token->isEmpty()) {
        logLine(QStringLiteral("[Sync] 无有效 token，跳过云端同步"));
        co_return;
    }

    m_isSyncing = true;
    notifyListeners();
    std::exception_ptr failure;
    try {
        // The steps run in sequence, and an error thrown by the progress exchange skips the rest.
        // The log and settings steps catch their own errors and only log them.
        co_await _exchangeProgress();
        co_await _exchangeStudyLogs();
        co_await _restoreUserSettings();
        co_await loadStudyQueue();
    } catch (const std::exception &e) {
        logLine(QStringLiteral("进度同步错误: ") + errorText(e));
        failure = std::current_exception();
    }
    // The flag is cleared and listeners are told before the error is rethrown to the caller.
    m_isSyncing = false;
    notifyListeners();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> AppProvider::_exchangeProgress()
{
    Preferences &prefs = Preferences::instance();
    // These are two separate instants: since is the server's last sync_time, used to ask for
    // server changes, and watermark is a local read time, used to pick local dirty rows.
    const QDateTime since = storedInstant(PrefKey::lastSyncTime);
    const QDateTime watermark = storedInstant(PrefKey::syncDirtyWatermark);

    // Taken before the read is queued: a grade stamped later is written
    // after the read and is caught by the next run; one stamped earlier
    // was queued on the store before the read and is part of it.
    DbService::SyncReadGuard guard;
    guard.readAt = Clock::now();
    QList<WordProgress> dirty = co_await m_db.getDirtyProgress(watermark);
    guard.sent.reserve(dirty.size());
    for (const WordProgress &row : std::as_const(dirty))
        guard.sent.insert(DbService::_progressKey(row.wordId, row.bookId), row.updatedAt);

    const QVariantMap reply = co_await ApiService::instance().syncProgress(since, std::move(dirty));

    // The whole answer is checked before anything is stored.
    QList<WordProgress> changes = changesFromReply(reply);
    const QString syncTimeText = MapReading::requireText(reply, QStringLiteral("sync_time"));
    const std::optional<QDateTime> syncTime = DateTimeText::parse(syncTimeText);
    // An unparsable sync_time throws before anything is stored, so both stored instants stay as
    // they were and the next run covers the same span again.
    if (!syncTime)
        throw DataError(QStringLiteral("'sync_time' is not an ISO-8601 date-time: ") +
                        syncTimeText);

    if (!changes.isEmpty()) {
        const int held = co_await m_db.bulkSaveProgress(std::move(changes), guard);
        if (held > 0)
            logLine(QStringLiteral("[Sync] 同步期间有本地新改动，保留本地记录待下次上传: ") +
                    QString::number(held));
    }
    // Both instants are saved only after the save completed. The watermark is the local time taken
    // before the dirty read, not the server's time.
    prefs.setText(PrefKey::lastSyncTime, DateTimeText::toUtcIso(*syncTime));
    prefs.setText(PrefKey::syncDirtyWatermark, DateTimeText::toUtcIso(guard.readAt));
}

QCoro::Task<> AppProvider::_exchangeStudyLogs()
{
    try {
        Preferences &prefs = Preferences::instance();
        const QString sinceDate = prefs.text(PrefKey::lastLogSyncDate);
        QList<DailyStudyLog> logs;
        // An empty last log sync date means a first exchange, which sends every log.
        if (sinceDate.isEmpty())
            logs = co_await m_db.getAllStudyLogsForSync();
        else
            logs = co_await m_db.getStudyLogsSince(sinceDate);
        QList<QVariantMap> serverLogs =
            co_await ApiService::instance().syncStudyLogs(std::move(logs), sinceDate);
        co_await m_db.mergeStudyLogs(std::move(serverLogs));
        co_await m_db.cleanOldStudyLogs();
        // The date advances only when every step succeeded. A failure is logged and swallowed, so
        // syncWithServer carries on.
        prefs.setText(PrefKey::lastLogSyncDate, _getTodayDateStr());
    } catch (const std::exception &e) {
        logLine(QStringLiteral("[Sync] 学习打卡统计同步失败: ") + errorText(e));
    }
}

QCoro::Task<> AppProvider::_restoreUserSettings()
{
    if (!m_isAuthenticated || m_isLocalMode)
        co_return;
    try {
        const QMap<QString, QString> settings = co_await ApiService::instance().getUserSettings();
        Preferences &prefs = Preferences::instance();
        bool limitChanged = false;

        // For each setting, a non-empty server value replaces the local one only when it differs,
        // while an empty or missing one triggers an upload of the local value.
        const QString limitText = settings.value(kLimitKey);
        if (!limitText.isEmpty()) {
            const std::optional<int> limit = parseLimit(limitText);
            // An invalid server limit such as '0' or 'abc' is ignored, and nothing is uploaded in
            // its place.
            if (limit && *limit != m_dailyNewWordsLimit) {
                m_dailyNewWordsLimit = *limit;
                prefs.setInt(PrefKey::dailyNewWordsLimit, *limit);
                logLine(QStringLiteral("[Settings] 从云端同步每日新词数: ") +
                        QString::number(*limit));
                limitChanged = true;
            }
        } else {
            _uploadSetting(kLimitKey, QString::number(m_dailyNewWordsLimit),
                           QStringLiteral("[Settings] 本地每日新词数上行同步到云端失败: "));
        }

        const QString autoPlayText = settings.value(kAutoPlayKey);
        if (!autoPlayText.isEmpty()) {
            // Any text other than 'true' reads as false.
            const bool autoPlay = autoPlayText == QLatin1String("true");
            if (autoPlay != m_autoPlayWord) {
                m_autoPlayWord = autoPlay;
                prefs.setBool(PrefKey::autoPlayWord, autoPlay);
                logLine(QStringLiteral("[Settings] 从云端同步自动朗读开关: ") + boolText(autoPlay));
            }
        } else {
            _uploadSetting(kAutoPlayKey, boolText(m_autoPlayWord),
                           QStringLiteral("[Settings] 本地自动朗读开关上行同步到云端失败: "));
        }

        const QString accentText = settings.value(kAccentKey);
        if (!accentText.isEmpty()) {
            // Anything but 'uk' becomes 'us'.
            const QString accent =
                accentText == QLatin1String("uk") ? QStringLiteral("uk") : QStringLiteral("us");
            if (accent != m_accent) {
                m_accent = accent;
                prefs.setText(PrefKey::ttsAccent, accent);
                TtsService::instance().setAccent(accent);
                logLine(QStringLiteral("[Settings] 从云端同步发音风格: ") + accent);
            }
        } else {
            _uploadSetting(kAccentKey, m_accent,
                           QStringLiteral("[Settings] 本地发音风格上行同步到云端失败: "));
        }

        const QString orderText = settings.value(kOrderKey);
        if (!orderText.isEmpty()) {
            // Unknown orders fall back to 'interleaved'.
            const QString order = orderText == QLatin1String("new_first") ||
                                          orderText == QLatin1String("review_first")
                                      ? orderText
                                      : QStringLiteral("interleaved");
            if (order != m_studyOrder) {
                m_studyOrder = order;
                prefs.setText(PrefKey::studyOrder, order);
                logLine(QStringLiteral("[Settings] 从云端同步背词顺序: ") + order);
            }
        } else {
            _uploadSetting(kOrderKey, m_studyOrder,
                           QStringLiteral("[Settings] 本地背词顺序上行同步到云端失败: "));
        }

        // Only a changed limit triggers a reload, since the plan read takes the limit.
        if (limitChanged && m_currentBook)
            co_await loadStudyQueue();
        notifyListeners();
    } catch (const std::exception &e) {
        logLine(QStringLiteral("[Settings] 从云端同步用户偏好失败: ") + errorText(e));
    }
}

void AppProvider::_uploadSetting(const QString &key, const QString &value,
                                 const QString &failurePrefix)
{
    if (!m_isAuthenticated || m_isLocalMode)
        return;
    // The upload is started in the background and not awaited, so the caller continues before it
    // finishes.
    runInBackground(ApiService::instance().setUserSetting(key, value), this, failurePrefix);
}

QCoro::Task<> AppProvider::_mergeLocalProgressToCloud()
{
    try {
        // Only studied rows are sent, from the epoch, so the whole local history goes to the
        // server, and the reply is not stored.
        QList<WordProgress> rows = co_await m_db.getStudiedProgress();
        if (rows.isEmpty())
            co_return;
        logLine(QStringLiteral("[Merge] 检测到 ") + QString::number(rows.size()) +
                QStringLiteral(" 条有效学习记录，正在迁移至云端账户..."));
        co_await ApiService::instance().syncProgress(epoch(), std::move(rows));
        logLine(QStringLiteral("[Merge] 本地进度迁移完成"));
    } catch (const std::exception &e) {
        logLine(QStringLiteral("[Merge] 本地进度迁移失败: ") + errorText(e));
        // Unlike the log and settings steps, this failure is rethrown after logging.
        throw;
    }
}

void AppProvider::_startAutoSync()
{
    // Stopping first keeps a restart from leaving two timers running.
    _stopAutoSync();
    auto *timer = new QTimer(this);
    timer->setInterval(kAutoSyncIntervalMs);
    connect(timer, &QTimer::timeout, this, [this] {
        // The midnight check runs on every tick, even when signed out or in local mode. The sync
        // uses the same conditions as the network path.
        runInBackground(checkMidnightRefresh(), this,
                        QStringLiteral("[MidnightCheck] 跨夜刷新学习计划失败: "));
        if (m_isAuthenticated && !m_isSyncing && !m_isLocalMode)
            runInBackground(syncWithServer(), this, QStringLiteral("[AutoSync] 定时同步失败: "));
    });
    timer->start();
    m_autoSyncTimer = timer;
    logLine(QStringLiteral("[AutoSync] 已启动定时同步，间隔 5 分钟"));
}

void AppProvider::_stopAutoSync()
{
    if (m_autoSyncTimer) {
        m_autoSyncTimer->stop();
        m_autoSyncTimer->deleteLater();
    }
    m_autoSyncTimer = nullptr;
}

QString AppProvider::studyOrderLabel() const
{
    if (m_studyOrder == QLatin1String("new_first"))
        return QStringLiteral("新词优先");
    if (m_studyOrder == QLatin1String("review_first"))
        return QStringLiteral("复习优先");
    return QStringLiteral("交错混合（推荐）");
}

QCoro::Task<> AppProvider::updateStudyOrder(QString order)
{
    // This is the same normalisation as on restore. An unchanged value returns without saving,
    // uploading or notifying.
    const QString normalised =
        order == QLatin1String("new_first") || order == QLatin1String("review_first")
            ? order
            : QStringLiteral("interleaved");
    if (normalised == m_studyOrder)
        co_return;
    m_studyOrder = normalised;
    Preferences::instance().setText(PrefKey::studyOrder, normalised);
    _uploadSetting(kOrderKey, normalised, QStringLiteral("[Settings] 背词顺序上行同步失败: "));
    notifyListeners();
}

QCoro::Task<> AppProvider::updateAccent(QString accent)
{
    const QString normalised =
        accent == QLatin1String("uk") ? QStringLiteral("uk") : QStringLiteral("us");
    if (normalised == m_accent)
        co_return;
    m_accent = normalised;
    TtsService::instance().setAccent(normalised);
    Preferences::instance().setText(PrefKey::ttsAccent, normalised);
    _uploadSetting(kAccentKey, normalised, QStringLiteral("[Settings] 发音风格上行同步失败: "));
    notifyListeners();
}

QCoro::Task<> AppProvider::updateAutoPlayWord(bool value)
{
    // There is no unchanged check here, so every call saves and uploads.
    m_autoPlayWord = value;
    Preferences::instance().setBool(PrefKey::autoPlayWord, value);
    _uploadSetting(kAutoPlayKey, boolText(value),
                   QStringLiteral("[Settings] 自动朗读开关上行同步失败: "));
    notifyListeners();
    co_return;
}

QCoro::Task<> AppProvider::updateDailyNewWordsLimit(int value)
{
    m_dailyNewWordsLimit = value;
    Preferences::instance().setInt(PrefKey::dailyNewWordsLimit, value);
    // The reload comes before the upload, so a reload failure leaves the value saved locally but
    // not uploaded.
    if (m_currentBook)
        co_await loadStudyQueue();
    _uploadSetting(kLimitKey, QString::number(value),
                   QStringLiteral("[Settings] 每日新词数上行同步失败: "));
    notifyListeners();
}

void AppProvider::_resetSettingsToDefaults()
{
    Preferences &prefs = Preferences::instance();
    // Each stored preference is removed and its field set to the built-in default: 20 new words,
    // auto play on, the 'us' accent and interleaved order.
    prefs.remove(PrefKey::dailyNewWordsLimit);
    m_dailyNewWordsLimit = 20;
    prefs.remove(PrefKey::autoPlayWord);
    m_autoPlayWord = true;
    prefs.remove(PrefKey::ttsAccent);
    m_accent = QStringLiteral("us");
    TtsService::instance().setAccent(m_accent);
    prefs.remove(PrefKey::studyOrder);
    m_studyOrder = QStringLiteral("interleaved");
}
