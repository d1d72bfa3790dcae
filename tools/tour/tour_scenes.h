#pragma once

#include "tour/tour_scene.h"

#include <QList>

// Every scene of the tour, in order.
QList<TourScene> tourScenes();
