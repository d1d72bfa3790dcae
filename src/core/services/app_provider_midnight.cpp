/*
 * Rebuilds the study queue once the local day has moved past the day the current queue was built
 * for, and does nothing before any plan exists.
 */
#include "services/app_provider.h"

#include "utils/log.h"

QCoro::Task<> AppProvider::checkMidnightRefresh()
{
    const QString today = _getTodayDateStr();
    if (m_queueDate.isEmpty())
        co_return; // no plan was assembled yet
    if (m_queueDate == today)
        co_return;
    logLine(QStringLiteral("[MidnightCheck] 检测到跨夜零点翻页 (") + m_queueDate +
            QStringLiteral(" -> ") + today + QStringLiteral(")，自动刷新学习计划与队列"));
    m_queueDate = today;
    co_await loadStudyQueue();
}
