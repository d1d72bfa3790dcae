#pragma once

#include "tour/tour_scene.h"

#include <QList>

// The main shell's tabs, the settings in both modes and their dialogs.
QList<TourScene> tourShellScenes();
