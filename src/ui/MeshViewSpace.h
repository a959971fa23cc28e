#pragma once

// The mesh window's window space: the mesh view drawn into the space's rectangle, and the mouse
// turned into camera moves (right: distance and turn about the view axis, middle: turn about the
// origin, left: shift), the wheel into the displayed cell size, a double click into a new focus,
// a shift-click into position text for the console, the hover into the value under the mouse,
// and a dropped file into a shape mask.

#include <string>

#include "ui/DisplayRecords.h"
#include "ui/WinSpace.h"

class MeshWindowSpace : public WinSpace {
public:
    TavikMeshWindow& window;

    MeshWindowSpace(FLT4 fractions, INT2 id_, TavikMeshWindow& window_);
    ~MeshWindowSpace() override;

    void Draw() override;
    void Refresh() override { Draw(); }
    InputOutcome ProcessWindowInput(int action, INT2 mouse, std::string text) override;
    void SetDefaultCursor() override { graphics().SetCursor(CURSOR_ARROW); }

private:
    void mouse_move(INT2 mouse, InputOutcome& outcome);
};
