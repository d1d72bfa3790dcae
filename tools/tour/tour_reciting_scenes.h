#pragma once

class QWidget;
class TourStage;

// The reciting session over the demo book: the card before and after the
// reveal, a quiz and a spelling question, and the summary.
namespace TourReciting {

QWidget *cardFront(TourStage &stage);
QWidget *cardRevealed(TourStage &stage);
QWidget *quiz(TourStage &stage);
QWidget *spelling(TourStage &stage);
QWidget *completed(TourStage &stage);

} // namespace TourReciting
