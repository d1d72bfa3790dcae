#pragma once

class QWidget;
class TourStage;

// The new-word queue of the demo book: the list with today's marks, a card
// being swiped away, a card lifted for a move, the re-pick question and the
// empty queue. The scenes put back what they change once their window goes.
namespace TourPendingQueueScenes {

QWidget *list(TourStage &stage);
QWidget *swipe(TourStage &stage);
QWidget *drag(TourStage &stage);
QWidget *repickDialog(TourStage &stage);
QWidget *empty(TourStage &stage);

} // namespace TourPendingQueueScenes
