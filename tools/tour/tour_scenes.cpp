#include "tour/tour_scenes.h"

#include "screens/legal_document_screen.h"
#include "screens/store_error_page.h"
#include "tour/tour_shell_scenes.h"
#include "tour/tour_stage.h"
#include "utils/build_config.h"
#include "widgets/snack_bar.h"

namespace {

QWidget *legalPageWithFailure(TourStage &stage)
{
    auto *legal = new LegalDocumentScreen;
    QWidget *window = stage.pushOnRoot(stage.localApp(), legal);
    SnackBar::show(legal, QStringLiteral("无法在浏览器中打开: ") + BuildConfig::userAgreementUrl());
    return window;
}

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
    QList<TourScene> scenes = {
        {QStringLiteral("loading"),
         [](TourStage &s) {
             return s.openRoot(s.freshApp());
         }},
        {QStringLiteral("consent"),
         [](TourStage &s) {
             return s.openRoot(s.signedOutApp(), TourStage::AskConsent);
         }},
        {QStringLiteral("login"),
         [](TourStage &s) {
             return s.openRoot(s.signedOutApp());
         }},
        {QStringLiteral("main-shell"),
         [](TourStage &s) {
             return s.openRoot(s.localApp());
         }},
        {QStringLiteral("legal-documents"),
         [](TourStage &s) {
             return s.pushOnRoot(s.localApp(), new LegalDocumentScreen);
         }},
        {QStringLiteral("legal-documents-failure"), legalPageWithFailure},
        {QStringLiteral("store-error"), storeError},
    };
    scenes += tourShellScenes();
    return scenes;
}
