/*
 * Builds and owns the three app states the scenes draw over, and makes the windows they are drawn
 * in. prepare must succeed before any scene runs. It creates a fresh provider without starting it,
 * then starts a signed-out one. It then switches the preferences to local mode and starts a third
 * provider, which fetches the server catalogue, downloads the first book and selects it. openRoot,
 * pushOnRoot and framed each return a new top-level window of the fixed tour size, while the
 * providers live until the stage's destructor disposes of them.
 */
#include "tour/tour_stage.h"

#include "app/devozivi_verod_app.h"
#include "navigation/navigator.h"
#include "services/api_service.h"
#include "services/app_provider.h"
#include "services/preferences.h"

#include <QCoroTask>
#include <QVBoxLayout>

#include <cstdio>
#include <exception>

namespace {

// Waits for a step; its failure comes back as text instead of hanging.
QCoro::Task<QString> settle(QCoro::Task<> task)
{
    // Any exception, standard or not, becomes text; an empty string means the step finished.
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        co_return QString::fromUtf8(error.what());
    } catch (...) {
        co_return QStringLiteral("unknown failure");
    }
    co_return QString();
}

// Blocks until the task settles, prints any failure to stderr under the step's label, and returns
// true only on success.
bool step(const char *what, QCoro::Task<> task)
{
    const QString failure = QCoro::waitFor(settle(std::move(task)));
    if (!failure.isEmpty())
        std::fprintf(stderr, "tour: %s failed: %s\n", what, qPrintable(failure));
    return failure.isEmpty();
}

} // namespace

TourStage::TourStage(QString profilePath)
    : m_profilePath(std::move(profilePath))
{}

TourStage::~TourStage()
{
    // Only providers that prepare got as far as creating are disposed of; a prepare that stopped
    // early leaves the later pointers null.
    for (AppProvider *app : {m_fresh.get(), m_signedOut.get(), m_local.get()}) {
        if (app)
            app->dispose();
    }
}

bool TourStage::prepare()
{
    Preferences &prefs = Preferences::instance();
    // The tour picks light or dark itself through the system scheme.
    prefs.setText(PrefKey::themeMode, QStringLiteral("system"));
    m_fresh = std::make_unique<AppProvider>();

    m_signedOut = std::make_unique<AppProvider>();
    if (!step("signed-out start", m_signedOut->init()))
        return false;

    // This is set before the third provider is made, so only that provider starts in local mode.
    prefs.setBool(PrefKey::isLocalMode, true);
    m_local = std::make_unique<AppProvider>();
    if (!step("local-mode start", m_local->init()))
        return false;
    // An empty catalogue is treated as a failure too, because the first book is needed below.
    if (!step("catalogue", m_local->fetchBooksFromServer()) || m_local->books().isEmpty()) {
        std::fprintf(stderr, "tour: the server's catalogue is empty\n");
        return false;
    }
    // The entry is copied by value, so its id and hash stay usable after loadLocalBooks, which may
    // replace the list.
    const auto first = m_local->books().first();
    if (!step("book download", m_local->downloadBook(first.id, first.contentHash)) ||
        !step("local books", m_local->loadLocalBooks()))
        return false;
    // Selects the matching entry from the list as it is after loadLocalBooks, returning on the
    // first id match.
    for (const auto &book : m_local->books()) {
        if (book.id == first.id)
            return step("book selection", m_local->selectBook(book));
    }
    std::fprintf(stderr, "tour: the downloaded book is not in the store\n");
    return false;
}

QWidget *TourStage::openRoot(AppProvider &app, Consent consent)
{
    // privacyAgreed is a shared preference rewritten on every call, so each root opened without
    // AskConsent records agreement.
    Preferences::instance().setBool(PrefKey::privacyAgreed, consent == Agreed);
    auto *window = new DevoziviVerodApp(&app);
    window->resize(kWidth, kHeight);
    return window;
}

QWidget *TourStage::pushOnRoot(AppProvider &app, Page *page)
{
    // The cast holds because openRoot always builds a DevoziviVerodApp.
    auto *window = static_cast<DevoziviVerodApp *>(openRoot(app));
    window->navigator()->pushPage(page);
    return window;
}

QWidget *TourStage::framed(QWidget *content)
{
    auto *window = new QWidget;
    window->setObjectName(QStringLiteral("tourFrame"));
    // Auto-fill gives the frame its own palette background behind content that may not paint one.
    window->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    window->resize(kWidth, kHeight);
    return window;
}
