#pragma once

// WinSpace: a rectangular area of the main window that draws itself and answers window actions
// with an InputOutcome: activation by the first press, held buttons, border bands that resize
// the space, the frame shown while a band is hovered, double clicks and maximising.

#include <cstdint>
#include <string>

#include "core/VAL.h"
#include "ui/GraphicalObject.h"
#include "ui/InputOutcome.h"
#include "ui/WinAction.h"

// window-space types (the major part of a window-space id); -1 means all of them
enum WINSPACE_ {
    WINSPACE_ALL = -1,
    WINSPACE_CONSOLE = 1,
    WINSPACE_DATABOX = 2,
    WINSPACE_MESHWINDOW = 3,
    WINSPACE_POPUPTEXTBOX = 4,
    WINSPACE_POPUPEDITBOX = 5,
    WINSPACE_HOVERINFO = 6
};

// border codes of a band: sums of these
enum BORDER_ { BORDER_TOP = 1, BORDER_RIGHT = 2, BORDER_BOTTOM = 4, BORDER_LEFT = 7 };

// what HitTestBorder reports besides a code: the mouse entered or left the band
constexpr int BORDER_ENTERED = 12;
constexpr int BORDER_LEFTINWARDS = 13;

// the width of a border band and of the drawn frame, pixels
constexpr float BORDER_BAND = 10.0f;
constexpr float FRAME_WIDTH = 3.0f;
// the longest gap between the presses of a double click, and the hover before the frame shows
constexpr uint32_t DOUBLECLICK_MS = 250;
constexpr uint32_t FRAME_DELAY_MS = 300;

class WinSpace : public GraphicalObject {
public:
    INT2 id;
    float left = 0, top = 0, right = 0, bottom = 0;
    float width = 0, height = 0;
    FLT4 backgroundColour = FLT4(1.0f, 1.0f, 1.0f, 1.0f);
    FLT4 frameColour = FLT4(1.0f, 165.0f / 255.0f, 0.0f, 1.0f);
    INT2 dragAnchor;
    bool leftHeld = false, middleHeld = false, rightHeld = false;
    bool active = false;
    bool maximisable = false;
    int borderCode = 0;
    bool resizeLeft = false, resizeRight = false, resizeTop = false, resizeBottom = false;
    bool maximised = false;
    bool keepAtBack = false;
    bool keepInFront = false;
    uint32_t lastClickTick = 0;
    uint32_t borderEnterTick = 0;
    FloatRect savedRect;
    float savedWidth = 0, savedHeight = 0;
    bool savedKeepAtBack = false, savedKeepInFront = false;

    // the rectangle as fractions (left, top, right, bottom) of the window size
    WinSpace(FLT4 fractions, INT2 id_);
    ~WinSpace() override = default;

    // brings the content up to date and draws the space
    virtual void Draw() = 0;
    // draws the space with its current content
    virtual void Refresh() = 0;
    virtual InputOutcome ProcessWindowInput(int action, INT2 mouse, std::string text) = 0;
    virtual void SetDefaultCursor() = 0;
    // moves the edges by the delta (left, top, right, bottom)
    virtual void Resize(FloatRect delta) { ResizeRect(delta); }

    void SetRectFromFractions(FLT4 fractions);
    FloatRect Rect() const { return FloatRect(left, top, right, bottom); }

    // the handling every space shares (each space's ProcessWindowInput starts with it)
    InputOutcome SharedInput(int action, INT2 mouse);

    bool Contains(INT2 point) const
    {
        return left <= (float)point.x && (float)point.x <= right && top <= (float)point.y && (float)point.y <= bottom;
    }
    int HitTestBorder(INT2 mouse);
    static FloatRect BorderDelta(int code, INT2 delta);
    // the base resize: each edge moves only when the space stays non-empty
    void ResizeRect(FloatRect delta);
    // turns a left press within 250 ms of the last single click into a double click
    bool CheckDoubleClick(int& action);
    bool BorderHoverElapsed() const;
    void DrawFrame();
    void DrawOuterFrame();
    void FillBackground();
    void Activate();
    void Deactivate();
    void Maximise();
    void Restore();
    void ToggleMaximise(INT2 mouse, InputOutcome& outcome);
};
