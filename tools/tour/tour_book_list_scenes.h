#pragma once

class QWidget;
class TourStage;

// The book list over the local state's catalogue, its groups expanded, at
// rest and with one book downloading.
namespace TourBookListScenes {

QWidget *bookList(TourStage &stage);
QWidget *bookListDownloading(TourStage &stage);

} // namespace TourBookListScenes
