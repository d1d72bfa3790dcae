#pragma once

class QWidget;
class TourStage;

// The book detail of the local state's demo book: browsing it (some words
// learned), a search without result, selection mode with a few words
// chosen, pick mode as the new-word queue opens it, and a failed load.
namespace TourBookDetailScenes {

QWidget *browse(TourStage &stage);
QWidget *searchEmpty(TourStage &stage);
QWidget *selecting(TourStage &stage);
QWidget *pick(TourStage &stage);
QWidget *loadError(TourStage &stage);

} // namespace TourBookDetailScenes
