#include "services/app_provider.h"

#include "services/db_service.h"
#include "utils/clock.h"
#include "utils/date_time_text.h"

AppProvider::AppProvider(QObject *parent)
    : QObject(parent)
    , m_db(DbService::instance())
{
}

AppProvider::~AppProvider() = default;

QString AppProvider::_getTodayDateStr() const
{
    return DateTimeText::dayText(Clock::now());
}

QCoro::Task<> AppProvider::init()
{
    if (m_isInitialized)
        co_return;
    m_isInitialized = true;
    notifyListeners();
}
