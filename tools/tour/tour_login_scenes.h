#pragma once

#include "tour/tour_scene.h"

#include <QList>

// The login screen in each of its states. The reference server's test
// controls shape the session replies; no browser is ever opened.
QList<TourScene> tourLoginScenes();
