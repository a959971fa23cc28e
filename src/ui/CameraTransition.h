#pragma once

// Animated camera moves of the mesh view to the view of a new list of displayed quantities.

#include <vector>

#include "graphics/PhysQ.h"

class TavikDisplay;

// Moves the mesh window's view to the one fitted to the list, in 50 steps of 10 ms (the first at
// the present view, the last exactly at the fitted one), redrawing after each. Keeping the
// orientation, it moves in 25 steps and only the focus rectangle and view shift change. Runs on
// the calling thread and holds the display mutex throughout, so two moves run one after the
// other; the caller must not hold it. Without a render target the view is set at once.
void move_camera_to_focus(TavikDisplay& display, std::vector<PhysQ> physQ, bool keep_orientation);
