/*
 * Reacts to connectivity changes reported by the network service. Each report of coming online
 * restarts a 1.5-second single-shot timer, so a burst of quick reconnects leads to one restore
 * pass. That pass fills in missing mnemonics for the words in the current new and review queues.
 * It then starts a book-list refresh in the background and, when signed in, not in local mode and
 * not already syncing, a full sync.
 */
#include "services/app_provider.h"

#include "services/mnemonic_service.h"
#include "services/network_service.h"
#include "utils/background_task.h"
#include "utils/log.h"

#include <QSet>

#include <exception>

namespace {

constexpr int kNetworkDebounceMs = 1500;

} // namespace

void AppProvider::_initNetworkListener()
{
    // Dropping the old connection first keeps a repeated initialisation from delivering each
    // change twice.
    if (m_networkSubscription)
        disconnect(m_networkSubscription);
    m_networkSubscription =
        connect(&NetworkService::instance(), &NetworkService::onConnectivityChanged, this,
                &AppProvider::_handleNetworkChange);
}

void AppProvider::_handleNetworkChange(bool online)
{
    if (online) {
        logLine(QStringLiteral("[AppProvider] 检测到网络连通，触发 1.5 秒防抖静默补偿..."));
        _debounceNetworkOnlineTrigger();
    } else {
        logLine(QStringLiteral("[AppProvider] 检测到网络断开，进入离线状态"));
    }
    // Listeners are notified on both transitions, not only on reconnect.
    notifyListeners();
}

void AppProvider::_debounceNetworkOnlineTrigger()
{
    // A pending timer is discarded rather than restarted: with online reports at 0 s and 1 s, only
    // the second timer fires, at 2.5 s.
    if (m_networkDebounceTimer) {
        m_networkDebounceTimer->stop();
        m_networkDebounceTimer->deleteLater();
    }
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(kNetworkDebounceMs);
    connect(timer, &QTimer::timeout, this, [this, timer] {
        timer->deleteLater();
        // The field is cleared only if it still points at this timer, since a newer timer may
        // already have replaced it.
        if (m_networkDebounceTimer == timer)
            m_networkDebounceTimer = nullptr;
        runInBackground(_onNetworkRestored(), this,
                        QStringLiteral("[AppProvider] 网络恢复后静默补偿失败: "));
    });
    timer->start();
    m_networkDebounceTimer = timer;
}

QCoro::Task<> AppProvider::_onNetworkRestored()
{
    logLine(QStringLiteral("[AppProvider] ⚡ 网络已稳定连通，开始执行后台静默补偿..."));

    if (m_currentBook && (!m_newWordQueue.isEmpty() || !m_reviewQueue.isEmpty())) {
        try {
            const qint64 bookId = m_currentBook->id;
            QStringList missing;
            QSet<QString> seen;
            for (const QList<LocalWord> *queue : {&m_newWordQueue, &m_reviewQueue}) {
                for (const LocalWord &w : *queue) {
                    // Only words with a blank mnemonic are requested, and seen keeps a word that
                    // appears in both queues from being listed twice.
                    if (w.mnemonic.trimmed().isEmpty() && !seen.contains(w.word)) {
                        seen.insert(w.word);
                        missing.append(w.word);
                    }
                }
            }
            if (!missing.isEmpty()) {
                logLine(QStringLiteral("[AppProvider] 正在为当前队列补齐 ") +
                        QString::number(missing.size()) + QStringLiteral(" 个单词的助记数据..."));
                MnemonicService &mnemonics = MnemonicService::instance();
                co_await mnemonics.ensureMnemonics(bookId, missing);
                // Every entry in both queues is rewritten from the service afterwards, including
                // entries that already had text.
                for (QList<LocalWord> *queue : {&m_newWordQueue, &m_reviewQueue}) {
                    for (LocalWord &w : *queue)
                        w = w.copyWith(mnemonics.getMnemonic(bookId, w.word));
                }
                notifyListeners();
                logLine(QStringLiteral("[AppProvider] ✅ 当前队列助记补齐完成"));
            }
        } catch (const std::exception &e) {
            // A mnemonic failure is only logged, so the book refresh and the sync below still run.
            logLine(QStringLiteral("[AppProvider] 助记补齐异常: ") + QString::fromUtf8(e.what()));
        }
    }

    runInBackground(fetchBooksFromServer(), this,
                    QStringLiteral("[AppProvider] 网络恢复后检查词书更新失败: "));
    if (m_isAuthenticated && !m_isSyncing && !m_isLocalMode)
        runInBackground(syncWithServer(), this,
                        QStringLiteral("[AppProvider] 网络恢复后自动同步失败: "));
}
