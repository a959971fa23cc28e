/*
 * Owns the window's spaces and connects them: it offers input to them, carries out the outcomes
 * they return, draws them and prints to the console. winSpaces is ordered front to back, so input
 * walks it forwards and full drawing walks it backwards. A space answers with codes and an id, and
 * carry_out turns these into redraws, reordering, pop-ups, deletions or linked resizes once the
 * walk is over. Pop-up boxes remember where they were opened and look that object up again before
 * calling its handler. Printing and the delayed redraw lock displayMutex, while the drawing
 * methods they call take no lock.
 */
#include "ui/WindowDisplay.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>
#include <thread>

#include "ui/TerminalDisplay.h"

namespace {

// Longer than FRAME_DELAY_MS (300), so that the border hover has lasted long enough for DrawFrame
// by the time the delayed redraw runs.
constexpr uint32_t DELAYED_REDRAW_MS = 375;

TextStyle plain_style(FLT4 colour)
{
    TextStyle style;
    style.colour = colour;
    return style;
}

// calls owner's handler with another object (a drop's source, an edit's text)
IOActionResult call_handler_with(TextObject& owner, int action, TextObject& object)
{
    // The local shared_ptr keeps the handler alive through the call, even if the callback removes
    // or replaces the text object that owns it.
    std::shared_ptr<SimTOFunct> handler = owner.handler;
    if (!handler || !handler->actionHandler || owner.is_anchor()) return IOActionResult();
    return handler->actionHandler(action, handler->properties, object);
}

} // namespace

WindowDisplay::WindowDisplay(std::unique_ptr<TavikGraphics> graphics_, std::unique_ptr<TavikMeshWindow> meshWindow_)
    : GraphicalObject(adopt_graphics_object(std::move(graphics_))), TavikDisplay(&graphics(), std::move(meshWindow_))
{
    clientRect = FloatRect(0.0f, 0.0f, (float)graphics().wndWidth(), (float)graphics().wndHeight());

    console = static_cast<TavikConsole*>(NewWinSpace(WINSPACE_CONSOLE, FLT4(0.0f, 0.0f, 0.85f, 0.2f)));
    console->backgroundColour = FLT4(0.0f, 0.0f, 0.0f, 1.0f);
    console->maximisable = true;
    console->resizeRight = console->resizeBottom = true;

    dataBox = static_cast<TavikTextBox*>(NewWinSpace(WINSPACE_DATABOX, FLT4(0.85f, 0.0f, 1.0f, 0.2f)));
    dataBox->backgroundColour = FLT4(211.0f / 255.0f, 211.0f / 255.0f, 211.0f / 255.0f, 1.0f);
    dataBox->maximisable = true;
    dataBox->resizeLeft = dataBox->resizeBottom = true;
    dataBox->wrapToWidth = false;
    dataBox->store.wrapWidth = 0.0f;
    // This points into the data box itself and stays valid because DeleteWinSpace refuses to
    // remove that space.
    dataBoxStore = &dataBox->store;

    meshSpace = static_cast<MeshWindowSpace*>(NewWinSpace(WINSPACE_MESHWINDOW, FLT4(0.0f, 0.2f, 1.0f, 1.0f)));
    // Pressing the mesh window activates it but leaves it behind the others; Maximise lifts this
    // rule until Restore.
    meshSpace->keepAtBack = true;
    meshSpace->keepInFront = false;
    meshSpace->maximisable = true;
    MeshWindow().SetGraphics(&graphics());

    // Pairs are ordered (left, right) and (upper, lower); ResizeLinkedWinSpaces relies on that
    // order to choose which edges must meet.
    horizontalLinks = {{console->id, dataBox->id}};
    verticalLinks = {{dataBox->id, meshSpace->id}, {console->id, meshSpace->id}};
}

WindowDisplay::~WindowDisplay()
{
    // no delayed redraw may outlive the spaces it draws
    stop_all_threads();
    for (auto& entry : winSpaces) entry.space.reset();
    winSpaces.clear();
}

void WindowDisplay::AttachSimulation(const SimTOFunct& handler, EchoMask echoMask, std::mutex* stateMutex)
{
    std::lock_guard<std::mutex> lock(displayMutex);
    // the console and the data box each own their copy
    console->store.handler = std::make_unique<SimTOFunct>(handler);
    dataBox->store.handler = std::make_unique<SimTOFunct>(handler);
    console->echoMask = std::move(echoMask);
    // Only the pointer is kept, so the mutex must outlive its use by the console and the data box.
    console->stateMutex = stateMutex;
    dataBox->stateMutex = stateMutex;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// printing

void WindowDisplay::print_lines(const std::string& text, FLT4 colour)
{
    // The lock covers both adding the lines and drawing them. std::mutex is not recursive, so a
    // thread that already holds displayMutex must not call the print methods; for the same reason
    // Refresh does not lock.
    std::lock_guard<std::mutex> lock(displayMutex);
    for (const auto& line : split_console_lines(text)) console->AddTextLine(line, plain_style(colour));
    Refresh(WINSPACE_CONSOLE);
}

void WindowDisplay::PrintNotice(std::string text) { print_lines(text, FLT4(0.0f, 128.0f / 255.0f, 0.0f, 1.0f)); }
void WindowDisplay::PrintError(std::string text) { print_lines(text, FLT4(1.0f, 0.0f, 0.0f, 1.0f)); }
void WindowDisplay::PrintWarning(std::string text) { print_lines(text, FLT4(1.0f, 1.0f, 0.0f, 1.0f)); }
void WindowDisplay::PrintPlain(std::string text) { print_lines(text, FLT4(1.0f, 1.0f, 1.0f, 1.0f)); }

void WindowDisplay::PrintMarkup(std::string text)
{
    std::lock_guard<std::mutex> lock(displayMutex);
    for (const auto& line : split_console_lines(text)) console->AddMarkedUpTextLine(line);
    Refresh(WINSPACE_CONSOLE);
}

void WindowDisplay::ClearConsole()
{
    // The caret and the selection refer to text positions, so they are reset once the text is
    // gone.
    console->ClearText();
    console->caret = 0;
    console->ClearSelection();
    console->UpdateCaret(true);
}

void WindowDisplay::ClearDataBox() { dataBox->ClearText(); }

void WindowDisplay::SetInputLineText(std::string text) { console->SetEntryLine(text); }

//////////////////////////////////////////////////////////////////////////////////////////////////
// drawing

void WindowDisplay::draw_all(bool update)
{
    if (winSpaces.empty()) return;
    TavikGraphics& g = graphics();
    g.ClearDepth();
    g.ResetTransform();
    g.FillRectangle(clientRect, backgroundColour);
    // Back to front, so that the space at index 0 is painted last and covers those it overlaps.
    // With update set, each space brings its content up to date first; otherwise it draws what it
    // already holds.
    for (int i = (int)winSpaces.size() - 1; i >= 0; i--) {
        if (update) winSpaces[i].space->Draw();
        else winSpaces[i].space->Refresh();
    }
    g.Present();
}

void WindowDisplay::Refresh(int winSpaceType)
{
    if (winSpaces.empty()) return;
    if (winSpaceType == WINSPACE_ALL) {
        draw_all(true);
        return;
    }
    TavikGraphics& g = graphics();
    g.ClearDepth();
    g.ResetTransform();
    // The major part of the id is the type, so every space of that type is drawn. Unlike draw_all,
    // this does not fill the background or touch spaces of other types.
    for (auto& entry : winSpaces)
        if (entry.id.x == winSpaceType) entry.space->Draw();
    g.Present();
}

void WindowDisplay::RefreshAll(int winSpaceType)
{
    if (winSpaces.empty()) return;
    if (winSpaceType == WINSPACE_ALL) {
        draw_all(false);
        return;
    }
    TavikGraphics& g = graphics();
    g.ClearDepth();
    g.ResetTransform();
    for (auto& entry : winSpaces)
        if (entry.id.x == winSpaceType) entry.space->Refresh();
    g.Present();
}

int WindowDisplay::LaunchDelayedRedraw()
{
    try {
        return single_call_launch(&TavikDisplay::DelayedRedraw, 0);
    }
    catch (const std::system_error&) {
        // Failing to start a thread costs only the delayed redraw; the error does not reach the
        // input dispatch that asked for it.
        return 0;
    }
}

void WindowDisplay::DelayedRedraw()
{
    // a stop request ends the wait at once
    const int slot = threads_detail::job_slot;
    // Waits in 75 steps of at least 5 ms, checking the run flag before each. The mutex is taken
    // only after the wait, so printing is not held up meanwhile.
    for (uint32_t waited = 0; waited < DELAYED_REDRAW_MS; waited += 5) {
        if (!is_run_flag_set(slot)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::lock_guard<std::mutex> lock(displayMutex);
    Refresh(WINSPACE_ALL);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// window spaces

WinSpace* WindowDisplay::NewWinSpace(int type, FLT4 fractions, std::unique_ptr<SimTOFunct> handler)
{
    // Takes the lowest free minor number: with (4, 0) and (4, 2) present, the next pop-up text box
    // becomes (4, 1). An id can therefore be used again after its space is deleted.
    int minor = 0;
    while (SpaceById(INT2(type, minor))) minor++;
    const INT2 id(type, minor);
    std::unique_ptr<WinSpace> space;
    switch (type) {
    case WINSPACE_CONSOLE: space = std::make_unique<TavikConsole>(fractions, id, std::move(handler)); break;
    case WINSPACE_DATABOX: space = std::make_unique<TavikTextBox>(fractions, id, std::move(handler)); break;
    case WINSPACE_MESHWINDOW: space = std::make_unique<MeshWindowSpace>(fractions, id, MeshWindow()); break;
    case WINSPACE_POPUPTEXTBOX: space = std::make_unique<TavikIOIPopupTextBox>(fractions, id, std::move(handler)); break;
    case WINSPACE_POPUPEDITBOX: space = std::make_unique<TavikIOIPopupEditBox>(fractions, id, std::move(handler)); break;
    case WINSPACE_HOVERINFO: space = std::make_unique<TavikHoverInfoTextBox>(fractions, id); break;
    default: return nullptr;
    }
    WinSpace* made = space.get();
    // The new space goes to the back, and callers that want it on top call BringToFront. The list
    // holds owning pointers, so growing or reordering it leaves WinSpace pointers valid; only
    // deletion ends them.
    winSpaces.push_back({id, std::move(space)});
    return made;
}

void WindowDisplay::DeleteWinSpace(INT2 id)
{
    const int index = IndexOf(id);
    if (index < 0) return;
    // the console, the data box and the mesh window live as long as the display
    WinSpace* space = winSpaces[index].space.get();
    if (space == console || space == dataBox || space == meshSpace) return;
    winSpaces.erase(winSpaces.begin() + index);
}

int WindowDisplay::IndexOf(INT2 id) const
{
    for (int i = 0; i < (int)winSpaces.size(); i++)
        if (winSpaces[i].id == id) return i;
    return -1;
}

WinSpace* WindowDisplay::SpaceById(INT2 id) const
{
    const int index = IndexOf(id);
    return index < 0 ? nullptr : winSpaces[index].space.get();
}

void WindowDisplay::BringToFront(INT2 id)
{
    const int index = IndexOf(id);
    if (index >= 0) BringToFrontAt(index);
}

void WindowDisplay::BringToFrontAt(int index)
{
    if (index < 0 || index >= (int)winSpaces.size()) return;
    // The id is copied first because after the rotation the index names another entry.
    const INT2 id = winSpaces[index].id;
    // Rotating moves one space and keeps the order of the rest: index 2 of A, B, C, D gives C, A,
    // B, D. Nothing moves if the space is kept at the back or the current front one is kept in
    // front, yet the others are still deactivated and everything is redrawn.
    if (!winSpaces[index].space->keepAtBack && !winSpaces[0].space->keepInFront)
        std::rotate(winSpaces.begin(), winSpaces.begin() + index, winSpaces.begin() + index + 1);
    for (auto& entry : winSpaces)
        if (entry.id != id) entry.space->Deactivate();
    draw_all(true);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// input dispatch

InputOutcome WindowDisplay::ProcessWindowInput(int action, INT2 point, std::string text)
{
    InputOutcome outcome;
    if (action == WINACTION_MOUSELEAVE) {
        for (auto& entry : winSpaces) entry.space->Deactivate();
        graphics().SetCursor(CURSOR_ARROW);
        return outcome;
    }
    if (winSpaces.empty()) return outcome;

    // front space first; the first that takes the action keeps it from the spaces behind
    for (auto& entry : winSpaces) {
        // Each answer replaces the previous one, so after the loop the outcome belongs to the
        // space that took the action, or to the last one that refused it.
        outcome = entry.space->ProcessWindowInput(action, point, text);
        if (!outcome.has(OUTCOME_NOTFORME)) break;
    }
    if (outcome.has(OUTCOME_NOTFORME)) {
        for (auto& entry : winSpaces) entry.space->Deactivate();
        graphics().SetCursor(CURSOR_ARROW);
        draw_all(false);
    }
    // Runs after the loop because the codes can add, delete or reorder entries of winSpaces, which
    // would invalidate the iteration.
    carry_out(outcome, point);
    return outcome;
}

void WindowDisplay::carry_out(const InputOutcome& outcome, INT2 mouse)
{
    const INT2 id = outcome.id;
    // Codes are carried out in the order they were added. Spaces are looked up by id each time, so
    // a code that follows the deletion of its space finds nothing and does no harm.
    for (int code : outcome.codes) {
        switch (code) {
        case OUTCOME_BRINGTOFRONT: BringToFront(id); break;
        case OUTCOME_DRAWALL: Refresh(WINSPACE_ALL); break;
        case OUTCOME_DRAWTYPE: Refresh(id.x); break;
        case OUTCOME_DRAWALL_DELAYED: LaunchDelayedRedraw(); break;
        case OUTCOME_REFRESHTYPE: RefreshAll(id.x); break;
        case OUTCOME_POPUPTEXTBOX: ShowPopupTextBox(id, mouse); break;
        case OUTCOME_HOVERINFO: ShowHoverInfo(mouse, outcome.text); break;
        case OUTCOME_CLOSESPACE:
            DeleteWinSpace(id);
            Refresh(WINSPACE_ALL);
            break;
        case OUTCOME_POPUPDRAGGED:
            DropPopupTextBox(id, mouse);
            Refresh(WINSPACE_ALL);
            break;
        case OUTCOME_POPUPDROPPED:
            DropPopupTextBox2(id, mouse);
            Refresh(WINSPACE_ALL);
            break;
        case OUTCOME_RESIZELINKED: ResizeLinkedWinSpaces(id); break;
        case OUTCOME_POPUPEDITBOX: ShowPopupEditBox(id, mouse); break;
        case OUTCOME_EDITFINISHED:
            FinishPopupEditBox(id);
            Refresh(WINSPACE_ALL);
            break;
        case OUTCOME_INSERTATCARET:
            // The word goes to the console, whichever space reported the outcome.
            console->InsertWord(outcome.text);
            RefreshAll(WINSPACE_ALL);
            break;
        default: break;
        }
    }
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// pop-up boxes

FLT4 WindowDisplay::fractions_of(const TextLine& line) const
{
    const float W = clientRect.right, H = clientRect.bottom;
    // The inverse of SetRectFromFractions: in a window 1000 pixels wide a left edge at 200 becomes
    // 0.2, which the new space multiplies back to 200. The box is one pixel taller than the line.
    return FLT4(line.first_rect().left / W, line.first_rect().top / H, line.last_rect().right / W, (line.last_rect().bottom + 1.0f) / H);
}

void WindowDisplay::ShowPopupTextBox(INT2 spaceId, INT2 mouse)
{
    TextDisplay* d = dynamic_cast<TextDisplay*>(SpaceById(spaceId));
    if (!d) return;
    auto [row, object] = d->ObjectAt(mouse);
    // the last line (the input line, the data box's empty line) never gives a pop-up
    if (row < 0 || object < 0 || row >= d->store.last()) return;
    // The line is a copy for the box to own, while o below refers to the object in the source
    // space. Creating the box does not move that object, so o can still be read afterwards.
    const TextLine line = d->CopyObjectLine(row, object);
    const TextObject& o = d->ObjectAtPosition(row, object);
    if (!o.handler) return;

    auto* b = static_cast<TavikIOIPopupTextBox*>(NewWinSpace(WINSPACE_POPUPTEXTBOX, fractions_of(line)));
    b->wrapToWidth = false;
    b->store.wrapWidth = 0.0f;
    b->backgroundColour = FLT4(169.0f / 255.0f, 169.0f / 255.0f, 169.0f / 255.0f, 0.7f);
    b->keepAtBack = false;
    b->keepInFront = true;
    b->store.set_single_line(line);
    // Position, space id and object id together let popup_source_object find the source again. The
    // object id is read from o because the box's own handlers have just been detached.
    b->sourcePosition = INT2(row, object);
    b->DetachHandlers();
    b->sourceSpaceId = spaceId;
    b->sourceObjectId = INT2(o.handler->properties.majorId, o.handler->properties.minorId);
    // Must come before the press: the box is called directly and the outcome it returns is
    // dropped, so ordering and deactivating the others have to happen here.
    BringToFront(b->id);
    // active with its left button held: the next moves drag it
    b->ProcessWindowInput(WINACTION_LEFTDOWN, mouse, std::string());
}

void WindowDisplay::ShowPopupEditBox(INT2 spaceId, INT2 mouse)
{
    TextDisplay* d = dynamic_cast<TextDisplay*>(SpaceById(spaceId));
    if (!d) return;
    auto [row, object] = d->ObjectAt(mouse);
    if (row < 0 || object < 0 || row >= d->store.last()) return;
    const TextLine line = d->CopyObjectLine(row, object);
    const TextObject& o = d->ObjectAtPosition(row, object);
    if (!o.handler) return;
    // Only the plain text goes into the edit box, which gives it a style of its own; the pop-up
    // text box keeps the copied line instead.
    const std::string text = line.get_text();

    auto* b = static_cast<TavikIOIPopupEditBox*>(NewWinSpace(WINSPACE_POPUPEDITBOX, fractions_of(line)));
    b->wrapToWidth = false;
    b->store.wrapWidth = 0.0f;
    b->backgroundColour = FLT4(1.0f, 0.0f, 0.0f, 1.0f);
    b->keepAtBack = false;
    b->keepInFront = true;
    b->SetEditText(text, plain_style(FLT4(1.0f, 1.0f, 1.0f, 1.0f)));
    b->sourcePosition = INT2(row, object);
    b->DetachHandlers();
    b->sourceSpaceId = spaceId;
    b->sourceObjectId = INT2(o.handler->properties.majorId, o.handler->properties.minorId);
    BringToFront(b->id);
    b->ProcessWindowInput(WINACTION_LEFTDOWN, mouse, std::string());
}

TextObject* WindowDisplay::popup_source_object(const PopupSource& source) const
{
    auto* d = dynamic_cast<TextDisplay*>(SpaceById(source.sourceSpaceId));
    if (!d) return nullptr;
    const INT2 at = source.sourcePosition;
    // Guards the indexing below, since the source may have lost lines or objects while the box was
    // open.
    if (at.x < 0 || at.x >= d->store.size() || at.y < 0 || at.y >= d->store.lines[at.x].size()) return nullptr;
    TextObject& o = d->store.lines[at.x].objects[at.y];
    // the place must still hold the object the box was opened from (lines may have gone since)
    if (!o.is_interactive()) return nullptr;
    if (INT2(o.handler->properties.majorId, o.handler->properties.minorId) != source.sourceObjectId) return nullptr;
    return &o;
}

WinSpace* WindowDisplay::drop_target(INT2 boxId, INT2 mouse) const
{
    // The box lies under the mouse itself and is skipped. The first match is the frontmost space;
    // if it is not a text display the callers find no target, even when one lies behind it.
    for (const auto& entry : winSpaces)
        if (entry.id != boxId && entry.space->Contains(mouse)) return entry.space.get();
    return nullptr;
}

void WindowDisplay::DropPopupTextBox(INT2 boxId, INT2 mouse)
{
    auto* p = dynamic_cast<TavikIOIPopupTextBox*>(SpaceById(boxId));
    if (!p) return;
    auto* target = dynamic_cast<TextDisplay*>(drop_target(boxId, mouse));
    if (!target) return;
    TextObject* s = popup_source_object(*p);
    if (!s) {
        // the object is no longer there: nothing to deliver
        DeleteWinSpace(boxId);
        return;
    }
    if (target->id != p->sourceSpaceId) {
        // Over another space interactingId holds that space's id, and the source's own handler is
        // called. Within the source space it holds the source object's id, and the handler called
        // belongs to the object under the mouse.
        s->handler->properties.interactingId = target->id;
        if (s->CallHandler(WINACTION_DRAGOVEROTHER).code == OUTCOME_CLOSEPOPUP) DeleteWinSpace(boxId);
        return;
    }
    auto [row, object] = target->ObjectAt(mouse);
    if (row < 0 || object < 0) return;
    TextObject& t = target->ObjectAtPosition(row, object);
    if (!t.is_interactive()) return;
    t.handler->properties.interactingId = p->sourceObjectId;
    // The source object is passed along, so the target's handler can work on both. The box stays
    // open during the drag unless the handler answers with OUTCOME_CLOSEPOPUP.
    if (call_handler_with(t, WINACTION_DRAGOVERSOURCE, *s).code == OUTCOME_CLOSEPOPUP) DeleteWinSpace(boxId);
}

void WindowDisplay::DropPopupTextBox2(INT2 boxId, INT2 mouse)
{
    auto* p = dynamic_cast<TavikIOIPopupTextBox*>(SpaceById(boxId));
    if (!p) return;
    TextObject* s = popup_source_object(*p);
    auto* target = dynamic_cast<TextDisplay*>(drop_target(boxId, mouse));
    // Unlike the drag step, a drop closes the box whatever happens: with no source, no target or
    // no interactive object under the mouse, the handler calls are skipped and only the deletion
    // remains.
    if (s && target) {
        if (target->id != p->sourceSpaceId) {
            s->handler->properties.interactingId = target->id;
            s->CallHandler(WINACTION_DROPONOTHER);
        }
        else {
            auto [row, object] = target->ObjectAt(mouse);
            if (row >= 0 && object >= 0) {
                TextObject& t = target->ObjectAtPosition(row, object);
                if (t.is_interactive()) {
                    t.handler->properties.interactingId = p->sourceObjectId;
                    t.CallHandler(WINACTION_DROPONSOURCE);
                }
            }
        }
    }
    DeleteWinSpace(boxId);
}

void WindowDisplay::FinishPopupEditBox(INT2 boxId)
{
    auto* e = dynamic_cast<TavikIOIPopupEditBox*>(SpaceById(boxId));
    if (!e) return;
    // The handler receives the edited object from inside the box, so the box is deleted only
    // afterwards. If the source object is gone, the edit is discarded.
    if (TextObject* s = popup_source_object(*e)) call_handler_with(*s, WINACTION_EDITDONE, e->store.lines[0].objects[0]);
    DeleteWinSpace(boxId);
}

void WindowDisplay::ShowHoverInfo(INT2 mouse, const std::string& text)
{
    // The lines are parsed into a temporary store first, because their bounding rectangle decides
    // the size of the box.
    TextLineStore lines;
    const std::vector<std::string> pieces = split_console_lines(text);
    for (int i = 0; i < (int)pieces.size(); i++) lines.push_line(lines.parse_markup(pieces[i], i));
    const FloatRect r = lines.bounding_rect();
    const float W = clientRect.right, H = clientRect.bottom;
    const float x = (float)mouse.x, y = (float)mouse.y;
    // Bounds of (0, 0, 120, 20) with the mouse at (300, 200) give the pixel edges 299, 199, 419,
    // 220, so the mouse lies just inside the box.
    const FLT4 fractions((r.left + x - 1.0f) / W, (r.top + y - 1.0f) / H, (r.right + x - 1.0f) / W, (r.bottom + y) / H);

    auto* b = static_cast<TavikHoverInfoTextBox*>(NewWinSpace(WINSPACE_HOVERINFO, fractions));
    b->wrapToWidth = false;
    b->store.wrapWidth = 0.0f;
    b->backgroundColour = FLT4(0.0f, 0.0f, 1.0f, 1.0f);
    b->keepAtBack = false;
    b->keepInFront = true;
    b->store.clear();
    b->firstLine = 0;
    for (const auto& line : lines.lines) b->store.push_line(line);
    BringToFront(b->id);
}

void WindowDisplay::ResizeLinkedWinSpaces(INT2 id, int depth)
{
    WinSpace* a = SpaceById(id);
    // a refused move pulls the border back within a few steps; the bound only guards the loop
    if (!a || depth > 16) return;
    const float L = a->left, T = a->top, R = a->right, B = a->bottom;
    // The tolerance is far below a pixel, so in practice any difference between the edges counts
    // as a move.
    auto moved = [](float d) { return d > 1e-12f || d < -1e-12f; };
    for (const auto& [first, second] : horizontalLinks) {
        if (first == id) {
            if (WinSpace* n = SpaceById(second); n && moved(R - n->left)) {
                // If the console's right edge went from 850 to 900, the data box's left edge gets
                // +50. The call below then starts from the data box: if it refused the step, the
                // console's edge is pulled back to meet it.
                n->Resize(FloatRect(R - n->left, 0.0f, 0.0f, 0.0f));
                ResizeLinkedWinSpaces(n->id, depth + 1);
            }
        }
        else if (second == id) {
            if (WinSpace* n = SpaceById(first); n && moved(L - n->right)) {
                n->Resize(FloatRect(0.0f, 0.0f, L - n->right, 0.0f));
                ResizeLinkedWinSpaces(n->id, depth + 1);
            }
        }
    }
    // The mesh window is the lower partner in both pairs, so dragging the data box's bottom edge
    // moves the mesh window's top, and the recursion from there moves the console's bottom too.
    for (const auto& [upper, lower] : verticalLinks) {
        if (upper == id) {
            if (WinSpace* n = SpaceById(lower); n && moved(B - n->top)) {
                n->Resize(FloatRect(0.0f, B - n->top, 0.0f, 0.0f));
                ResizeLinkedWinSpaces(n->id, depth + 1);
            }
        }
        else if (lower == id) {
            if (WinSpace* n = SpaceById(upper); n && moved(T - n->bottom)) {
                n->Resize(FloatRect(0.0f, 0.0f, 0.0f, T - n->bottom));
                ResizeLinkedWinSpaces(n->id, depth + 1);
            }
        }
    }
    // Only the outermost call redraws, once all the edges have settled.
    if (depth == 0) Refresh(WINSPACE_ALL);
}
