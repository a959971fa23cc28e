/*
 * Keeps one window space's rectangle, activation, held buttons and border state, and turns mouse
 * actions into outcomes for the display to carry out. SharedInput is the centre: a press activates
 * the space and anchors a drag, a move resizes through BorderDelta and ResizeRect or updates
 * borderCode through HitTestBorder, and a left release ends the resize. DrawFrame later reads
 * borderCode and borderEnterTick to decide whether the frame shows. Coordinates are window pixels,
 * and width and height are recomputed whenever the edges change.
 */
#include "ui/WinSpace.h"

#include "platform/Tick.h"

WinSpace::WinSpace(FLT4 fractions, INT2 id_) : id(id_) { SetRectFromFractions(fractions); }

// z and t are the right and bottom edges, not sizes: in a 1000 by 500 window the fractions (0,
// 0.2, 1, 1) give the edges 0, 100, 1000, 500 and a height of 400.
void WinSpace::SetRectFromFractions(FLT4 fractions)
{
    const float W = (float)graphics().wndWidth();
    const float H = (float)graphics().wndHeight();
    left = W * fractions.x;
    top = H * fractions.y;
    right = W * fractions.z;
    bottom = H * fractions.t;
    width = right - left;
    height = bottom - top;
}

InputOutcome WinSpace::SharedInput(int action, INT2 mouse)
{
    InputOutcome outcome;
    switch (action) {
    case WINACTION_LEFTDOWN:
    case WINACTION_RIGHTDOWN:
    case WINACTION_MIDDLEDOWN:
        if (!Contains(mouse)) {
            outcome.set(id, mouse, OUTCOME_NOTFORME);
            break;
        }
        // Bringing a space to the front deactivates only the others, so the active state set here
        // survives when the outcome is carried out.
        if (!active) {
            outcome.set(id, mouse, OUTCOME_BRINGTOFRONT);
            Activate();
        }
        dragAnchor = mouse;
        (action == WINACTION_LEFTDOWN ? leftHeld : action == WINACTION_RIGHTDOWN ? rightHeld : middleHeld) = true;
        break;
    case WINACTION_RIGHTUP:
    case WINACTION_MIDDLEUP:
        // Releases are matched to the active space, not to the mouse position, so a button pressed
        // inside and released outside still clears its flag.
        if (!active) outcome.set(id, mouse, OUTCOME_NOTFORME);
        else (action == WINACTION_RIGHTUP ? rightHeld : middleHeld) = false;
        break;
    case WINACTION_LEFTUP:
        if (!active) {
            outcome.set(id, mouse, OUTCOME_NOTFORME);
            break;
        }
        leftHeld = false;
        if (borderCode != 0) {
            borderCode = 0;
            SetDefaultCursor();
        }
        outcome.set(id, mouse, OUTCOME_DRAWALL);
        break;
    case WINACTION_MOUSEMOVE:
        // Tested before Contains because a drag can carry the mouse past the edge. Each move
        // applies only the step since the last: with the anchor at x = 850 and the mouse at 858
        // the right edge is asked to move by 8, and 858 becomes the anchor.
        if (leftHeld && borderCode != 0) {
            ResizeRect(BorderDelta(borderCode, INT2(mouse.x - dragAnchor.x, mouse.y - dragAnchor.y)));
            dragAnchor = mouse;
            outcome.set2(id, mouse, OUTCOME_DRAWALL, OUTCOME_RESIZELINKED);
            break;
        }
        if (!Contains(mouse)) {
            outcome.set(id, mouse, OUTCOME_NOTFORME);
            break;
        }
        if (!active) {
            outcome.set(id, mouse, OUTCOME_BRINGTOFRONT);
            Activate();
        }
        // A drag that began in the interior must not turn into a resize on reaching a band.
        if (leftHeld) break;
        switch (HitTestBorder(mouse)) {
        case BORDER_ENTERED:
            borderEnterTick = tick_ms();
            outcome.add(id, mouse, OUTCOME_DRAWALL_DELAYED);
            break;
        case BORDER_LEFTINWARDS:
            SetDefaultCursor();
            outcome.add(id, mouse, OUTCOME_DRAWALL);
            break;
        default: break;
        }
        break;
    // Other actions keep an empty outcome, which the display's dispatch reads as taken.
    default:
        // shift + left press and the keys belong to the spaces that take them
        if (action == WINACTION_SHIFTLEFTDOWN || (action >= WINACTION_DROPFILE && action <= WINACTION_BACKSPACE) ||
            (action >= WINACTION_DELETE && action <= WINACTION_PASTE))
            outcome.set(id, mouse, OUTCOME_NOTFORME);
        break;
    }
    return outcome;
}

int WinSpace::HitTestBorder(INT2 mouse)
{
    if (!resizeLeft && !resizeRight && !resizeTop && !resizeBottom) return 0;
    const float x = (float)mouse.x, y = (float)mouse.y;
    if (x >= left + BORDER_BAND && x <= right - BORDER_BAND && y >= top + BORDER_BAND && y <= bottom - BORDER_BAND) {
        if (borderCode == 0) return 0;
        borderCode = 0;
        return BORDER_LEFTINWARDS;
    }
    // The sums keep corners distinct: top right is 3, bottom right 6, top left 8 and bottom left
    // 11. BorderDelta decodes the same numbers, so both must change together.
    int t = 0;
    if (resizeRight && x >= right - BORDER_BAND) t += BORDER_RIGHT;
    if (resizeLeft && x <= left + BORDER_BAND) t += BORDER_LEFT;
    if (resizeTop && y <= top + BORDER_BAND) t += BORDER_TOP;
    if (resizeBottom && y >= bottom - BORDER_BAND) t += BORDER_BOTTOM;
    const int before = borderCode;
    if (t != borderCode) {
        borderCode = t;
        switch (t) {
        case 1:
        case 4: graphics().SetCursor(CURSOR_SIZENS); break;
        case 2:
        case 7: graphics().SetCursor(CURSOR_SIZEWE); break;
        case 3:
        case 11: graphics().SetCursor(CURSOR_SIZENESW); break;
        case 6:
        case 8: graphics().SetCursor(CURSOR_SIZENWSE); break;
        default: break;
        }
    }
    return before == 0 ? BORDER_ENTERED : borderCode;
}

FloatRect WinSpace::BorderDelta(int code, INT2 delta)
{
    FloatRect d;
    if (code == 2 || code == 3 || code == 6) d.right += (float)delta.x;
    if (code == 7 || code == 8 || code == 11) d.left += (float)delta.x;
    if (code == 1 || code == 3 || code == 8) d.top += (float)delta.y;
    if (code == 4 || code == 6 || code == 11) d.bottom += (float)delta.y;
    return d;
}

void WinSpace::ResizeRect(FloatRect delta)
{
    // Edges are tested one after another against the rectangle as changed so far. A step that
    // would empty it is dropped whole, not shortened: with left 100 and right 120, a left delta of
    // 30 leaves left at 100.
    if (left + delta.left < right) left += delta.left;
    if (right + delta.right > left) right += delta.right;
    if (bottom + delta.bottom > top) bottom += delta.bottom;
    if (top + delta.top < bottom) top += delta.top;
    width = right - left;
    height = bottom - top;
}

bool WinSpace::CheckDoubleClick(int& action)
{
    const uint32_t now = tick_ms();
    // Unsigned subtraction stays right when the tick counter wraps. A double click leaves
    // lastClickTick alone, so presses at 1000, 1200 and 1240 ms give one single and two double
    // clicks.
    if ((uint32_t)(now - lastClickTick) > DOUBLECLICK_MS) {
        lastClickTick = now;
        return false;
    }
    action = WINACTION_DOUBLECLICK;
    return true;
}

bool WinSpace::BorderHoverElapsed() const { return (uint32_t)(tick_ms() - borderEnterTick) >= FRAME_DELAY_MS; }

void WinSpace::DrawFrame()
{
    if (borderCode == 0) return;
    if (!leftHeld && !BorderHoverElapsed()) return;
    TavikGraphics& g = graphics();
    g.FillRectangle(FloatRect(left, top, left + FRAME_WIDTH, bottom), frameColour);
    g.FillRectangle(FloatRect(right - FRAME_WIDTH, top, right, bottom), frameColour);
    g.FillRectangle(FloatRect(left, top, right, top + FRAME_WIDTH), frameColour);
    g.FillRectangle(FloatRect(left, bottom - FRAME_WIDTH, right, bottom), frameColour);
}

void WinSpace::DrawOuterFrame()
{
    const FLT4 yellow(1.0f, 1.0f, 0.0f, 1.0f);
    TavikGraphics& g = graphics();
    // The side strips run past top and bottom to cover the corners, so the other two need only
    // span left to right.
    g.FillRectangle(FloatRect(left - FRAME_WIDTH, top - FRAME_WIDTH, left, bottom + FRAME_WIDTH), yellow);
    g.FillRectangle(FloatRect(right, top - FRAME_WIDTH, right + FRAME_WIDTH, bottom + FRAME_WIDTH), yellow);
    g.FillRectangle(FloatRect(left, top - FRAME_WIDTH, right, top), yellow);
    g.FillRectangle(FloatRect(left, bottom, right, bottom + FRAME_WIDTH), yellow);
}

void WinSpace::FillBackground() { graphics().FillRectangle(Rect(), backgroundColour); }

void WinSpace::Activate()
{
    active = true;
    SetDefaultCursor();
}

void WinSpace::Deactivate()
{
    // Clearing the held flags and the border code ends a drag whose release this space will not
    // receive.
    leftHeld = middleHeld = rightHeld = false;
    active = false;
    borderCode = 0;
}

void WinSpace::Maximise()
{
    // Call this only while not maximised, as ToggleMaximise does: a second call would save the
    // full window as the rectangle to restore. keepAtBack is cleared below so that the space can
    // be moved to the front.
    savedRect = Rect();
    savedWidth = width;
    savedHeight = height;
    savedKeepAtBack = keepAtBack;
    savedKeepInFront = keepInFront;
    left = 0.0f;
    top = 0.0f;
    right = (float)graphics().wndWidth();
    bottom = (float)graphics().wndHeight();
    width = right;
    height = bottom;
    maximised = true;
    keepAtBack = false;
}

void WinSpace::Restore()
{
    left = savedRect.left;
    top = savedRect.top;
    right = savedRect.right;
    bottom = savedRect.bottom;
    width = savedWidth;
    height = savedHeight;
    keepAtBack = savedKeepAtBack;
    keepInFront = savedKeepInFront;
    maximised = false;
}

void WinSpace::ToggleMaximise(INT2 mouse, InputOutcome& outcome)
{
    if (!maximisable) return;
    if (maximised) Restore();
    else {
        Maximise();
        outcome.add(id, mouse, OUTCOME_BRINGTOFRONT);
    }
    outcome.add(id, mouse, OUTCOME_DRAWALL);
}
