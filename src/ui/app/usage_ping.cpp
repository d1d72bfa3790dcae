#include "app/usage_ping.h"

#include "services/analytics_service.h"

#include <QCoreApplication>
#include <QCoroTask>

namespace {

void applicationSender()
{
    // The service limits the rate and never fails; nobody waits for it.
    QCoro::connect(AnalyticsService::instance().ping(), QCoreApplication::instance(), [] {});
}

UsagePing::Sender &sender()
{
    static UsagePing::Sender current = applicationSender;
    return current;
}

} // namespace

namespace UsagePing {

void send()
{
    sender()();
}

void setSenderForTests(Sender replacement)
{
    sender() = replacement ? std::move(replacement) : Sender(applicationSender);
}

} // namespace UsagePing
