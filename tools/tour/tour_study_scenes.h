#pragma once

class QWidget;
class TourStage;

// The study home and the test tab over the local-mode state's demo book,
// with a plan, with today's tasks done and without a book. Each scene writes
// the rows it shows; the "done" scenes leave the book finished, so they
// come last in the list.
namespace TourStudyScenes {

QWidget *studyHome(TourStage &stage);
QWidget *studyHomeNarrow(TourStage &stage);
QWidget *studyLimitDialog(TourStage &stage);
QWidget *studyHomeNoBook(TourStage &stage);
QWidget *studyHomeDone(TourStage &stage);
QWidget *testTab(TourStage &stage);
QWidget *testTabNarrow(TourStage &stage);
QWidget *testTabNoBook(TourStage &stage);
QWidget *testTabEmpty(TourStage &stage);

} // namespace TourStudyScenes
