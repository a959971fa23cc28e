/*
 * Routes window input for the mesh view and reports back through outcomes that the caller carries
 * out. Every action passes through SharedInput first; dropped files and mouse moves are then
 * settled early, and the other actions reach the switch only while the space is active. Drags
 * change the camera in the graphics object and refresh the fading, while hovering and clicks query
 * the cell under the mouse. The held buttons and the drag anchor are inherited state, and the
 * hover texts live in the window object.
 */
#include "ui/MeshViewSpace.h"

#include <cmath>
#include <cstdlib>

#include "text/StringUtils.h"
#include "text/ValueToText.h"

// Keeps a reference, so the window must outlive the space; the destructor still writes to it.
MeshWindowSpace::MeshWindowSpace(FLT4 fractions, INT2 id_, TavikMeshWindow& window_) : WinSpace(fractions, id_), window(window_)
{
    window.viewRectSource = [this]() { return Rect(); };
    window.buildsRepresentation = true;
}

// The source installed by the constructor captures this space, so it is removed before the space
// is gone.
MeshWindowSpace::~MeshWindowSpace() { window.viewRectSource = nullptr; }

void MeshWindowSpace::Draw()
{
    window.background = backgroundColour;
    window.DrawView(Rect(), backgroundColour);
    // Comes last so that the view does not cover it.
    DrawFrame();
}

InputOutcome MeshWindowSpace::ProcessWindowInput(int action, INT2 mouse, std::string text)
{
    InputOutcome outcome = SharedInput(action, mouse);
    TavikGraphics& g = window.physQRep.Graphics();

    // a file dropped inside the space counts whether it is active or not
    if (action == WINACTION_DROPFILE) {
        if (Contains(mouse)) {
            outcome.set(id, mouse, OUTCOME_LOADMASKFILE);
            outcome.text = text;
        }
        return outcome;
    }
    if (action == WINACTION_MOUSEMOVE) {
        // a border being dragged, or the mouse elsewhere: not the view's move
        if (!active || outcome.has(OUTCOME_NOTFORME) || outcome.has(OUTCOME_RESIZELINKED)) {
            window.displayMeshInfo = false;
            return outcome;
        }
        mouse_move(mouse, outcome);
        return outcome;
    }
    if (!active) return outcome;

    switch (action) {
    case WINACTION_LEFTDOWN: {
        if (outcome.has(OUTCOME_NOTFORME)) break;
        // A copy is handed over because CheckDoubleClick may change it. A double click that meets
        // no cell does nothing.
        int act = action;
        if (CheckDoubleClick(act)) {
            if (window.physQRep.GetMouseInfo(mouse, window.meshName, window.typeName)) {
                outcome.set(id, mouse, OUTCOME_FOCUSMESH);
                outcome.text = window.meshName;
            }
        }
        else g.SetCursor(CURSOR_HAND);
        break;
    }
    case WINACTION_SHIFTLEFTDOWN: {
        if (!Contains(mouse)) break;
        DBL3 position;
        double value = 0.0;
        std::string unit;
        if (window.physQRep.GetMouseInfo(mouse, window.meshName, window.typeName, &position, &value, &unit)) {
            outcome.set(id, mouse, OUTCOME_INSERTATCARET);
            // read back as command arguments: no commas
            outcome.text = EraseAll(ValueToTextWithUnit(position, "m"), ",");
        }
        break;
    }
    case WINACTION_RIGHTDOWN:
    case WINACTION_MIDDLEDOWN:
        if (!outcome.has(OUTCOME_NOTFORME)) g.SetCursor(CURSOR_CROSS);
        break;
    case WINACTION_RIGHTUP:
    case WINACTION_LEFTUP:
    case WINACTION_MIDDLEUP: SetDefaultCursor(); break;
    case WINACTION_WHEEL: {
        if (!Contains(mouse)) break;
        // Only the side of 1 matters, not the amount: -1 and -3 both multiply the level by 0.75
        // once. Text without a number reads as 0 and takes the same path.
        const double notches = std::atof(text.c_str());
        if (notches < 1) window.physQRep.ScaleDetailLevel(0.75);
        else window.IncreaseDetailLevel();
        outcome.set(id, mouse, OUTCOME_UPDATEVALUES);
        break;
    }
    default: break;
    }
    return outcome;
}

// With several buttons held, right goes before middle and middle before left. While dragging, the
// hover lookup is skipped.
void MeshWindowSpace::mouse_move(INT2 mouse, InputOutcome& outcome)
{
    TavikGraphics& g = window.physQRep.Graphics();
    const float W = (float)g.wndWidth(), H = (float)g.wndHeight();
    const float x = (float)mouse.x, y = (float)mouse.y, x0 = (float)dragAnchor.x, y0 = (float)dragAnchor.y;

    if (rightHeld || middleHeld || leftHeld) {
        if (rightHeld) {
            // Dividing by the window size makes the drag independent of resolution: the full
            // height changes the distance by 1000 and the full width turns by 5. The left-button
            // shift passes plain pixels instead.
            g.AdjustCameraDistance((y - y0) * 1000.0f / H);
            g.RotateCameraAboutAxis((x - x0) * 5.0f / W);
        }
        else if (middleHeld) g.RotateCameraAboutOrigin((x0 - x) * 10.0f / W, (y0 - y) * 10.0f / H);
        else g.ShiftCameraOrigin(x - x0, y - y0, 0.0f);
        // Moving the anchor along makes the next event apply only the new movement, not the whole
        // drag again.
        dragAnchor = mouse;
        outcome.add(id, mouse, OUTCOME_DRAWALL);
        // The transparencies depend on the camera position that has just changed.
        window.physQRep.FadeByCameraDistance();
        return;
    }

    DBL3 position;
    double value = 0.0;
    std::string unit;
    if (window.physQRep.GetMouseInfo(mouse, window.meshName, window.typeName, &position, &value, &unit)) {
        window.displayMeshInfo = true;
        outcome.add(id, mouse, OUTCOME_DRAWALL);
        const DBL3 d = position - window.meshPosition;
        // The texts are rebuilt only when the reported cell corner moves on some axis, not for
        // each pixel of movement inside a cell.
        if (std::fabs(d.x) > 1e-12 || std::fabs(d.y) > 1e-12 || std::fabs(d.z) > 1e-12) {
            window.meshPosition = position;
            window.mouse_mesh_info_position = ValueToTextWithUnit(position, "m");
            window.mouse_mesh_info_value = ValueToTextWithUnit(value, unit) + " (" + window.meshName + " - " + window.typeName + ")";
        }
    }
    else {
        // Asks for one redraw to remove the hover text; further moves over empty space ask for
        // none.
        if (window.displayMeshInfo) outcome.add(id, mouse, OUTCOME_DRAWALL);
        window.displayMeshInfo = false;
    }
}
