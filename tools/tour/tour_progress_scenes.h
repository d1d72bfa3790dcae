#pragma once

class QWidget;
class TourStage;

// The statistics tab and the review queue, each with data and empty. Every
// scene writes the rows it shows itself, so the scenes may run in any order.
namespace TourProgressScenes {

// Three weeks of uneven study with a few rest days, in place of every log.
void seedStudyLogs();
QWidget *stats(TourStage &stage);
// The same, scrolled down to the daily log tiles.
QWidget *statsLogs(TourStage &stage);
QWidget *statsEmpty(TourStage &stage);
QWidget *reviewQueue(TourStage &stage);
QWidget *reviewQueueEmpty(TourStage &stage);

} // namespace TourProgressScenes
