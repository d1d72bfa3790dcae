/*
 * Builds the ordered list of every tour scene, pairing each picture name with a function that
 * makes its window from the shared TourStage. Most entries point at builders in the per-area scene
 * namespaces, while a few small ones are lambdas or local helpers here that call the stage's
 * openRoot, pushOnRoot or framed directly. The list has three blocks: the main entries, then the
 * shell and settings scenes from tourShellScenes, then the scenes that leave the local-mode demo
 * book finished. Order matters because every scene shares the stage's app states and store, so
 * rows one scene writes are what later scenes see.
 */
#include "tour/tour_scenes.h"

#include "screens/legal_document_screen.h"
#include "screens/store_error_page.h"
#include "tour/answer_view_scenes.h"
#include "tour/tour_book_detail_scenes.h"
#include "tour/tour_book_list_scenes.h"
#include "tour/tour_login_scenes.h"
#include "tour/tour_pending_queue_scenes.h"
#include "tour/tour_progress_scenes.h"
#include "tour/tour_reciting_scenes.h"
#include "tour/tour_shell_scenes.h"
#include "tour/tour_stage.h"
#include "tour/tour_study_scenes.h"
#include "utils/build_config.h"
#include "widgets/snack_bar.h"

namespace {

// Pushes the legal documents page over the local-mode root, then shows a snack bar on that page
// with the failure text followed by the user agreement address from BuildConfig. The root window
// is returned, not the page, because a scene must hand back the top-level widget to draw.
QWidget *legalPageWithFailure(TourStage &stage)
{
    auto *legal = new LegalDocumentScreen;
    QWidget *window = stage.pushOnRoot(stage.localApp(), legal);
    SnackBar::show(legal, QStringLiteral("无法在浏览器中打开: ") + BuildConfig::userAgreementUrl());
    return window;
}

// Shows the store error page alone in a tour-sized frame, with no app state behind it. The page is
// filled with a database open error and a database path under the stage's profile directory, so
// the path in the picture points into the tour's own profile.
QWidget *storeError(TourStage &stage)
{
    auto *page = new StoreErrorPage;
    page->setError(QStringLiteral("file is not a database"),
                   stage.profilePath() + QStringLiteral("/devozivi_verod_v1.db"));
    return stage.framed(page);
}

} // namespace

// A new screen adds one line here.
QList<TourScene> tourScenes()
{
    // Each name maps to the files <name>-light.png and <name>-dark.png, so two entries with one
    // name would map to the same pictures.
    QList<TourScene> scenes = {
        {QStringLiteral("loading"),
         [](TourStage &s) {
             // prepare creates the fresh provider but never calls init on it, so this root shows a
             // state that has not started.
             return s.openRoot(s.freshApp());
         }},
        {QStringLiteral("consent"),
         [](TourStage &s) {
             // AskConsent makes openRoot store privacyAgreed as false, so the consent question
             // appears; every other openRoot call here takes the Agreed default.
             return s.openRoot(s.signedOutApp(), TourStage::AskConsent);
         }},
        {QStringLiteral("login"),
         [](TourStage &s) {
             // The same signed-out state as the consent scene, but with agreement stored, so the
             // question does not show.
             return s.openRoot(s.signedOutApp());
         }},
        {QStringLiteral("main-shell"),
         [](TourStage &s) {
             return s.openRoot(s.localApp());
         }},
        {QStringLiteral("legal-documents"),
         [](TourStage &s) {
             // A new page is built on each call and handed to the navigator of a new root window.
             return s.pushOnRoot(s.localApp(), new LegalDocumentScreen);
         }},
        {QStringLiteral("legal-documents-failure"), legalPageWithFailure},
        {QStringLiteral("store-error"), storeError},
        {QStringLiteral("stats"), TourProgressScenes::stats},
        {QStringLiteral("stats-logs"), TourProgressScenes::statsLogs},
        {QStringLiteral("stats-empty"), TourProgressScenes::statsEmpty},
        {QStringLiteral("review-queue"), TourProgressScenes::reviewQueue},
        {QStringLiteral("review-queue-empty"), TourProgressScenes::reviewQueueEmpty},
        // The answer views of a quiz or spelling session.
        {QStringLiteral("quiz-question"),
         [](TourStage &s) {
             // The six answer-view entries differ only in quiz or spelling and in which of the
             // three states is drawn.
             return AnswerViewScenes::quiz(s, AnswerViewScenes::State::Question);
         }},
        {QStringLiteral("quiz-right"),
         [](TourStage &s) {
             return AnswerViewScenes::quiz(s, AnswerViewScenes::State::Right);
         }},
        {QStringLiteral("quiz-wrong"),
         [](TourStage &s) {
             return AnswerViewScenes::quiz(s, AnswerViewScenes::State::Wrong);
         }},
        {QStringLiteral("spelling-question"),
         [](TourStage &s) {
             return AnswerViewScenes::spelling(s, AnswerViewScenes::State::Question);
         }},
        {QStringLiteral("spelling-right"),
         [](TourStage &s) {
             return AnswerViewScenes::spelling(s, AnswerViewScenes::State::Right);
         }},
        {QStringLiteral("spelling-wrong"),
         [](TourStage &s) {
             return AnswerViewScenes::spelling(s, AnswerViewScenes::State::Wrong);
         }},
        {QStringLiteral("login-loading"), TourLogin::loading},
        {QStringLiteral("login-pending"), TourLogin::pending},
        {QStringLiteral("login-pending-debug-link"), TourLogin::debugLink},
        {QStringLiteral("login-pending-wechat"), TourLogin::wechat},
        {QStringLiteral("login-pending-remote"), TourLogin::remoteAddress},
        {QStringLiteral("login-pending-no-address"), TourLogin::noAddress},
        {QStringLiteral("login-expired"), TourLogin::expired},
        {QStringLiteral("login-error"), TourLogin::error},
        {QStringLiteral("login-from-local-mode"), TourLogin::fromLocalMode},
        {QStringLiteral("reciting-card"), TourReciting::cardFront},
        {QStringLiteral("reciting-card-revealed"), TourReciting::cardRevealed},
        {QStringLiteral("reciting-quiz"), TourReciting::quiz},
        {QStringLiteral("reciting-spelling"), TourReciting::spelling},
        {QStringLiteral("reciting-completed"), TourReciting::completed},
        {QStringLiteral("reciting-quiz-right"), TourReciting::quizAnsweredRight},
        {QStringLiteral("reciting-quiz-wrong"), TourReciting::quizAnsweredWrong},
        {QStringLiteral("reciting-spelling-wrong"), TourReciting::spellingAnsweredWrong},
        {QStringLiteral("study-home"), TourStudyScenes::studyHome},
        {QStringLiteral("study-home-narrow"), TourStudyScenes::studyHomeNarrow},
        {QStringLiteral("study-limit-dialog"), TourStudyScenes::studyLimitDialog},
        {QStringLiteral("study-home-no-book"), TourStudyScenes::studyHomeNoBook},
        {QStringLiteral("test-tab"), TourStudyScenes::testTab},
        {QStringLiteral("test-tab-narrow"), TourStudyScenes::testTabNarrow},
        {QStringLiteral("test-tab-no-book"), TourStudyScenes::testTabNoBook},
        {QStringLiteral("book-list"), TourBookListScenes::bookList},
        {QStringLiteral("book-list-downloading"), TourBookListScenes::bookListDownloading},
        {QStringLiteral("pending-queue"), TourPendingQueueScenes::list},
        {QStringLiteral("pending-queue-swipe"), TourPendingQueueScenes::swipe},
        {QStringLiteral("pending-queue-drag"), TourPendingQueueScenes::drag},
        {QStringLiteral("pending-queue-repick"), TourPendingQueueScenes::repickDialog},
        {QStringLiteral("pending-queue-empty"), TourPendingQueueScenes::empty},
        {QStringLiteral("book-detail"), TourBookDetailScenes::browse},
        {QStringLiteral("book-detail-search-empty"), TourBookDetailScenes::searchEmpty},
        {QStringLiteral("book-detail-selecting"), TourBookDetailScenes::selecting},
        {QStringLiteral("book-detail-pick"), TourBookDetailScenes::pick},
        {QStringLiteral("book-detail-error"), TourBookDetailScenes::loadError},
    };
    // The shell scenes come after the study and reciting scenes because some of them call
    // signedInApp, whose first call signs in, and signing in from signed out clears the progress
    // on this device that the earlier local-mode scenes read.
    scenes += tourShellScenes();
    // These leave the demo book finished, so they come last.
    scenes += QList<TourScene>{
        {QStringLiteral("study-home-done"), TourStudyScenes::studyHomeDone},
        {QStringLiteral("test-tab-empty"), TourStudyScenes::testTabEmpty},
        {QStringLiteral("reciting-completed-goal-met"), TourReciting::completedGoalMet},
    };
    return scenes;
}
