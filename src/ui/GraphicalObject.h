#pragma once

// GraphicalObject: the base of every displayed object. The one graphics object of the process
// is reached through graphics_object(); the object that created it (ownsGraphics) deletes it
// and clears the pointer when it goes.

#include <memory>

#include "ui/DisplayRecords.h"

// the process-wide graphics object, or null before a windowed display made one
TavikGraphics* graphics_object();
// Makes graphics the process-wide object when there is none: true when it was taken (the caller
// now owns it through a GraphicalObject with ownsGraphics set); false when another one exists
// (graphics is then left to the caller).
bool install_graphics_object(TavikGraphics* graphics);

// Makes the given graphics object (a default one when none) the process-wide one when there is
// none yet: true when it was taken, else it is deleted and the existing one stays.
bool adopt_graphics_object(std::unique_ptr<TavikGraphics> graphics);

// the process-wide graphics object, or a default one that draws nothing when there is none
TavikGraphics& graphics();

// the font cell of the process-wide graphics object (a default cell without one)
float char_width();
float line_height();

class GraphicalObject {
public:
    // set when this object created the process-wide graphics object
    bool ownsGraphics = false;

    GraphicalObject() = default;
    explicit GraphicalObject(bool owns) : ownsGraphics(owns) {}
    GraphicalObject(const GraphicalObject&) : GraphicalObject() {}
    GraphicalObject& operator=(const GraphicalObject&) { return *this; }
    virtual ~GraphicalObject();
};
