#pragma once

class QWidget;
class TourStage;

// The reciting session over the demo book: the card before and after the
// reveal, a quiz and a spelling question before and after the answer, and
// the summary with the day's goal not met and met.
namespace TourReciting {

QWidget *cardFront(TourStage &stage);
QWidget *cardRevealed(TourStage &stage);
QWidget *quiz(TourStage &stage);
QWidget *spelling(TourStage &stage);
QWidget *completed(TourStage &stage);
QWidget *quizAnsweredRight(TourStage &stage);
QWidget *quizAnsweredWrong(TourStage &stage);
QWidget *spellingAnsweredWrong(TourStage &stage);
// Needs the demo book finished (nothing due, nothing left to learn).
QWidget *completedGoalMet(TourStage &stage);

} // namespace TourReciting
