#pragma once

class QWidget;
class TourStage;

// The login screen in each of its states. The reference server's test
// controls shape the session replies; no browser is ever opened.
namespace TourLogin {

QWidget *loading(TourStage &stage);
QWidget *pending(TourStage &stage);
QWidget *debugLink(TourStage &stage);
QWidget *wechat(TourStage &stage);
QWidget *remoteAddress(TourStage &stage);
QWidget *noAddress(TourStage &stage);
QWidget *expired(TourStage &stage);
QWidget *error(TourStage &stage);
QWidget *fromLocalMode(TourStage &stage);

} // namespace TourLogin
