/*
 * Shows a scrolled view of the store: new text goes into the store, wrapping works from firstLine
 * down and drawing starts at that same row. The store counts y from its own first row, so hit
 * tests subtract left and top from the mouse position and CopyObjectLine adds them back. After a
 * change of width, follow_width has to run before update_visible, because wrapping reads the
 * store's wrapWidth and not the space's width.
 */
#include "ui/TextDisplay.h"

#include <algorithm>

#include "ui/StateAccess.h"

TextStyle input_line_style()
{
    TextStyle style;
    style.colour = FLT4(1.0f, 1.0f, 0.0f, 1.0f);
    style.bold = true;
    return style;
}

TextDisplay::TextDisplay(FLT4 fractions, INT2 id_, std::unique_ptr<SimTOFunct> handler) : WinSpace(fractions, id_), store(std::move(handler))
{
    store.lines[0] = TextLine(std::string(), input_line_style());
    follow_width();
    store.update_visible(firstLine, height, left, top, false);
}

void TextDisplay::AddTextLine(const std::string& text, const TextStyle& style)
{
    // insert_line puts the new text above the logical line it is given, so the line that was last
    // stays at the bottom.
    store.insert_line(store.last(), TextLine(text, style));
    LayOutText(false);
    LinesAdded();
}

void TextDisplay::AddMarkedUpTextLine(const std::string& text)
{
    InsertMarkedUpTextLine(store.last(), text);
    LayOutText(false);
    LinesAdded();
}

void TextDisplay::InsertMarkedUpTextLine(int index, const std::string& text)
{
    index = std::clamp(index, 0, store.last());
    store.insert_line(index, store.parse_markup(text, store.group_start(index)));
}

void TextDisplay::ClearText()
{
    store.clear();
    firstLine = 0;
    store.relayout_lines(0);
}

void TextDisplay::SetTextLine(const std::string& text, const TextStyle& style)
{
    firstLine = 0;
    store.set_single_line(TextLine(text, style));
}

void TextDisplay::LayOutText(bool refreshAndDraw)
{
    if (!refreshAndDraw) {
        store.update_visible(firstLine, height, left, top, false, false);
        return;
    }
    // A std::mutex must not be locked again by the thread that holds it, so a held mark goes
    // straight to the refresh.
    if (!stateMutex || StateLockMark::held()) {
        store.update_visible(firstLine, height, left, top, true, true);
        return;
    }
    // try_to_lock returns at once, so the display does not wait while another thread holds the
    // state.
    std::unique_lock<std::mutex> state(*stateMutex, std::try_to_lock);
    if (!state.owns_lock()) {
        // the state is being changed: the lines are drawn as they are
        store.update_visible(firstLine, height, left, top, false, true);
        return;
    }
    StateLockMark mark;
    store.update_visible(firstLine, height, left, top, true, true);
}

void TextDisplay::DrawText() { store.draw_from(firstLine, height, left, top); }

void TextDisplay::ScrollToEnd()
{
    const int last = store.last();
    const float end = store.lines[last].first_rect().bottom;
    firstLine = std::clamp(firstLine, 0, last);
    if (top + (end - store.lines[firstLine].first_rect().top) <= bottom) return;
    // With 10 rows of height 20, top 0 and bottom 100, the end is 200 and the walk stops at row 5,
    // whose top of 100 leaves exactly 100 to show. A last row taller than the space is still
    // chosen.
    int i = last;
    while (i - 1 >= 0 && top + (end - store.lines[i - 1].first_rect().top) <= bottom) i--;
    firstLine = i;
}

void TextDisplay::TextInput(InputOutcome& outcome, int action, INT2 mouse)
{
    outcome = SharedInput(action, mouse);
    if (action == WINACTION_MOUSEMOVE && leftHeld && borderCode != 0) {
        // the border moved with the mouse: the text follows the new width
        follow_width();
        store.update_visible(firstLine, height, left, top, false, false);
        if (!outcome.has(OUTCOME_DRAWALL)) outcome.add(id, mouse, OUTCOME_DRAWALL);
    }
}

void TextDisplay::Resize(FloatRect delta)
{
    ResizeRect(delta);
    follow_width();
    store.update_visible(firstLine, height, left, top, false, false);
}

void TextDisplay::ToggleMaximise(INT2 mouse, InputOutcome& outcome)
{
    if (!maximisable) return;
    if (!maximised) {
        Maximise();
        follow_width();
        store.update_visible(firstLine, height, left, top, false, false);
        outcome.add(id, mouse, OUTCOME_BRINGTOFRONT);
    }
    else {
        Restore();
        follow_width();
        store.update_visible(firstLine, height, left, top, false, false);
    }
    outcome.add(id, mouse, OUTCOME_DRAWALL);
}

// The row is compared with the whole last logical line, so each row of a wrapped one counts.
bool TextDisplay::InLastLine(int line) const { return line >= store.group_start(store.last()) && line <= store.last(); }

std::pair<int, int> TextDisplay::ObjectAt(INT2 mouse) const
{
    return store.object_at_point(firstLine, INT2(mouse.x - (int)left, mouse.y - (int)top));
}

std::tuple<int, int, int> TextDisplay::CharAt(INT2 mouse) const
{
    return store.hit_at_point(firstLine, INT2(mouse.x - (int)left, mouse.y - (int)top));
}

TextLine TextDisplay::CopyObjectLine(int line, int object) const
{
    const TextLine& source = store.line_at(std::max(line, 0));
    const TextObject& o = source.object_at(object);
    // the object's text, style and handler; never its place in an anchor column
    TextObject copy(o.text, o.style);
    copy.handler = o.handler;
    copy.rect = o.rect;
    copy.displayedLength = o.displayedLength;
    copy.update_rect();
    TextLine result;
    result.objects[0] = copy;
    // A row at 60 in the store, with the first visible row at 40 and the space's top at 100, is
    // placed at 120.
    result.set_position(o.rect.left + left, source.first_rect().top + top - VisibleTop());
    return result;
}
