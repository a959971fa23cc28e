/*
 * Keeps text as a list of rows, in which a wrapped logical line is a run of neighbours marked by
 * wrapState: 0 for an unwrapped line, 1 for the first row, 2 for a middle one and 3 for the last.
 * Edits find the run with group_start and group_end, change it and restack the rows below with
 * relayout_lines. update_visible ties the parts together: it refreshes objects, rewraps rows that
 * no longer match wrapWidth and then draws. Each edit leaves at least one row in the list, because
 * last(), back() and the clamps need one.
 */
#include "ui/TextLineStore.h"

#include <algorithm>
#include <cmath>

#include "ui/Utf8Cells.h"

TextLineStore::TextLineStore() { lines.emplace_back(); }

TextLineStore::TextLineStore(std::unique_ptr<SimTOFunct> handler_) : handler(std::move(handler_)) { lines.emplace_back(); }

//////////////////////////////////////////////////////////////////////////////////////////////////
// markup

namespace {

// the anchor of a line that starts or joined column number (none: null)
TextObject* find_anchor(TextLine& line, int column)
{
    for (auto& object : line.objects)
        if (object.is_anchor() && object.handler->properties.majorId == column) return &object;
    return nullptr;
}

} // namespace

// Turns the pieces of the markup into objects of one line. lineIndex is used only to find the
// neighbouring rows an anchor may join; the line is not inserted here.
TextLine TextLineStore::parse_markup(const std::string& text, int lineIndex)
{
    TextLine line;
    for (const MarkupObject& m : ::parse_markup(text)) {
        if (m.anchor != MARKUPANCHOR_NONE) {
            // a store without a handler makes no anchors
            if (!handler) continue;
            // The ids go onto the store's handler first, since the object built next is given that
            // handler and not the ids.
            handler->set_properties(InteractiveObjectProperties(m.ids.majorId, 0, 0, std::string()));
            TextObject* existing = nullptr;
            if (m.anchor == MARKUPANCHOR_JOIN) {
                if (lineIndex - 1 >= 0 && lineIndex - 1 < size()) existing = find_anchor(lines[lineIndex - 1], m.ids.majorId);
                if (!existing && lineIndex + 1 >= 0 && lineIndex + 1 < size()) existing = find_anchor(lines[lineIndex + 1], m.ids.majorId);
            }
            // A joining anchor without a partner in either neighbour starts a column of its own.
            if (existing) line.push_object(TextObject(std::string(), m.style, handler.get(), &line, existing, 0.0f, 0.0f));
            else line.push_object(TextObject(std::string(), m.style, handler.get(), &line, 0.0f, 0.0f));
            continue;
        }
        if (m.text.empty()) continue;
        // Without a handler, interactive text is kept as plain text.
        if (m.interactive && handler) {
            handler->set_properties(InteractiveObjectProperties(m.ids.majorId, m.ids.minorId, m.ids.auxId, m.ids.textId));
            line.push_object(TextObject(m.text, m.style, handler.get(), 0.0f, 0.0f));
        }
        else line.push_object(TextObject(m.text, m.style));
    }
    return line;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// content

void TextLineStore::wrap_if_needed(int index)
{
    if (needs_wrap(index)) rewrap(index);
}

void TextLineStore::set_single_line(const TextLine& line)
{
    lines.clear();
    lines.push_back(line);
    // The given line may be a copy of a wrapped row; a mark left from there would tie it to
    // neighbours it does not have.
    lines[0].wrapState = 0;
    relayout_lines(0);
    wrap_if_needed(0);
}

void TextLineStore::push_line(const TextLine& line)
{
    // An empty last row is overwritten in place, so text pushed onto a cleared store starts in row
    // 0. The rectangle is copied first because the assignment replaces it, as push_back below may
    // move the rows.
    if (lines.back().length() == 0) {
        const FloatRect r = lines.back().first_rect();
        lines.back() = line;
        lines.back().set_position(r.left, r.top);
    }
    else {
        const FloatRect r = lines.back().first_rect();
        lines.push_back(line);
        lines.back().set_position(r.left, r.bottom);
    }
    wrap_if_needed(last());
}

void TextLineStore::insert_line(int index, const TextLine& line)
{
    if (index < 0 || index > last()) return;
    // Inserting at the start of the run keeps a wrapped line in one piece: with rows 2, 3 and 4
    // marked 1, 2, 3, index 4 puts the new line at row 2. An index outside the list is ignored.
    const int g = group_start(index);
    lines.insert(lines.begin() + g, line);
    lines[g].wrapState = 0;
    // The row needs its position before the wrap test, which compares its right edge with the wrap
    // width.
    relayout_lines(g);
    wrap_if_needed(g);
}

void TextLineStore::replace_line(int index, const TextLine& line)
{
    if (index < 0 || index > last()) return;
    const int g = group_start(index);
    const int e = group_end(g);
    // The run shrinks to its first row, which then takes the new line; rows left behind would keep
    // marks 2 and 3 and join the new text.
    if (e > g) lines.erase(lines.begin() + g + 1, lines.begin() + e + 1);
    lines[g] = line;
    lines[g].wrapState = 0;
    relayout_lines(g);
    wrap_if_needed(g);
}

void TextLineStore::erase_logical_line(int index)
{
    if (index < 0 || index > last()) return;
    const int g = group_start(index);
    const int e = group_end(g);
    lines.erase(lines.begin() + g, lines.begin() + e + 1);
    if (lines.empty()) lines.emplace_back();
    relayout_lines(g);
}

void TextLineStore::clear()
{
    lines.clear();
    lines.emplace_back();
}

// Removes a single row, not its logical line, and mends the marks of the run. Losing the first row
// of 1, 2, 3 leaves 1, 3; losing the last row of 1, 3 leaves 0. A middle row needs no mending. The
// caller restacks the rows.
void TextLineStore::remove_line(int index)
{
    const int state = lines[index].wrapState;
    if (state == 1 && index + 1 < size()) {
        int& next = lines[index + 1].wrapState;
        next = next == 3 ? 0 : 1;
    }
    if (state == 3 && index - 1 >= 0) {
        int& prev = lines[index - 1].wrapState;
        prev = prev == 1 ? 0 : 3;
    }
    lines.erase(lines.begin() + index);
    if (lines.empty()) lines.emplace_back();
}

void TextLineStore::relayout_lines(int from)
{
    if (lines.empty()) return;
    if (from <= 0) {
        lines[0].set_position(0.0f, 0.0f);
        from = 1;
    }
    // Each row hangs under the one before it, so the row above from must already be in place.
    for (int i = from; i < size(); i++) {
        const FloatRect& prev = lines[i - 1].first_rect();
        lines[i].set_position(prev.left, prev.bottom);
    }
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// logical lines

int TextLineStore::group_start(int index) const
{
    // The clamp needs last() to be at least 0, which holds while the list has a row.
    index = std::clamp(index, 0, last());
    while (index > 0 && (lines[index].wrapState == 2 || lines[index].wrapState == 3)) index--;
    return index;
}

int TextLineStore::group_end(int index) const
{
    index = std::clamp(index, 0, last());
    while (index < last() && (lines[index].wrapState == 1 || lines[index].wrapState == 2)) index++;
    return index;
}

std::string TextLineStore::logical_text(int index) const
{
    std::string text;
    const int g = group_start(index);
    for (int i = g, e = group_end(g); i <= e; i++) text += lines[i].get_text();
    return text;
}

int TextLineStore::logical_length(int index) const
{
    int n = 0;
    const int g = group_start(index);
    for (int i = g, e = group_end(g); i <= e; i++) n += lines[i].length();
    return n;
}

std::pair<int, int> TextLineStore::to_wrapped_position(int index, int position) const
{
    const int g = group_start(index);
    const int e = group_end(g);
    // With rows of 10, 8 and 5 characters, position 12 becomes position 2 of the second row, and
    // position 10 its start rather than the end of the first. The last row takes whatever remains,
    // so the end of the text is a valid position; one beyond it is not cut back.
    for (int i = g; i < e; i++) {
        if (position < lines[i].length()) return {i, position};
        position -= lines[i].length();
    }
    return {e, position};
}

int TextLineStore::to_logical_position(int line, int position) const
{
    line = std::clamp(line, 0, last());
    int n = position;
    // The reverse of to_wrapped_position: position 2 in the second row, after a first row of 10,
    // gives 12.
    for (int i = group_start(line); i < line; i++) n += lines[i].length();
    return n;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// wrapping

bool TextLineStore::needs_wrap(int index) const
{
    if (index < 0 || index > last()) return false;
    const float R = lines[index].last_rect().right;
    const float W = wrapWidth;
    if (R > W && std::fabs(W) > 1e-12f) return true;
    const int state = lines[index].wrapState;
    // Rows that continue below are padded to the wrap width, so a right edge that differs from it
    // means the width has changed. The last row of a run is left out because it may be short.
    return (state == 1 || state == 2) && std::fabs(R - W) > 1e-12f;
}

// Fills rows greedily: objects move from the front of rest into current while they fit, and a full
// row goes to result. The returned rows carry no padding and no marks yet; rewrap adds both.
std::vector<TextLine> TextLineStore::wrap_line(const TextLine& line) const
{
    const float W = wrapWidth;
    if (W <= 0.0f || line.is_empty()) return {line};

    const float cw = char_width();
    std::vector<TextLine> result;
    TextLine rest = line;
    TextLine current;
    float used = 0.0f;

    // The last object is replaced by an empty one instead of erased, so rest.objects[0] stays
    // valid; an empty object without a handler, alone in rest, is what ends the loop below.
    auto take_first = [&rest]() {
        if (rest.size() == 1) rest.objects[0] = TextObject();
        else rest.objects.erase(rest.objects.begin());
    };
    auto next_line = [&]() {
        result.push_back(current);
        current = TextLine();
        used = 0.0f;
    };

    for (;;) {
        TextObject& first = rest.objects[0];
        if (rest.size() == 1 && first.text.empty() && !first.handler) {
            if (!current.is_empty()) result.push_back(current);
            break;
        }
        const float w = first.rect.width();
        if (w + used <= W) {
            current.push_object(first);
            used += w;
            take_first();
            continue;
        }
        if (first.handler) {
            // interactive objects and anchors are never split: one wider than the area gets a
            // line of its own
            if (current.is_empty()) {
                current.push_object(first);
                take_first();
            }
            next_line();
            continue;
        }
        // a plain object: the words (each with its following blank) that still fit
        const std::string& t = first.text;
        const float remaining = W - used;
        size_t taken = 0;
        // For "alpha beta gamma" with cells of 10 and 120 left, "alpha " needs 60 and "alpha beta
        // " 110, so taken ends at 11 and "gamma" moves on. The piece after the last blank is not
        // tested, since the whole object has already failed to fit.
        for (;;) {
            const size_t blank = t.find(' ', taken);
            if (blank == std::string::npos) break;
            if (utf8_length(t.substr(0, blank + 1)) * cw > remaining) break;
            taken = blank + 1;
        }
        // On an empty row something has to be taken, or the loop would produce empty rows without
        // end. When the row already holds objects, nothing is taken and the text is tried again on
        // the next row.
        if (taken == 0 && current.is_empty()) {
            // not even one word fits: the first word goes on its own line anyway
            const size_t blank = t.find(' ');
            taken = blank == std::string::npos ? t.size() : blank + 1;
        }
        if (taken > 0) current.push_object(TextObject(t.substr(0, taken), first.style));
        first.set_text(t.substr(taken));
        if (first.text.empty() && rest.size() > 1) take_first();
        next_line();
    }
    if (result.empty()) result.push_back(TextLine());
    // The anchors were copied out of rest, a local that ends with this call, so their groups must
    // refer to the finished rows. This waits until result is complete because push_back can move
    // its rows.
    for (auto& l : result) l.repoint_anchor_groups(&rest);
    return result;
}

// Rebuilds the whole logical line around index and hands back its first row in index. A run is
// first joined into one line, so text can flow back up when the width has grown.
void TextLineStore::rewrap(int& index)
{
    index = group_start(index);
    const int g = index;
    if (lines[g].wrapState == 1) {
        const int e = group_end(g);
        TextLine joined = lines[g];
        joined.trim_filler();
        for (int k = g + 1; k <= e; k++) {
            // Only rows before the last were padded, so only they are trimmed; padding left in
            // would become blanks inside the text.
            if (k < e) lines[k].trim_filler();
            joined.append_line(lines[k]);
        }
        joined.wrapState = 0;
        lines.erase(lines.begin() + g + 1, lines.begin() + e + 1);
        lines[g] = joined;
        relayout_lines(g);
    }
    std::vector<TextLine> parts = wrap_line(lines[g]);
    if (parts.size() >= 2) {
        for (size_t k = 0; k < parts.size(); k++) {
            if (k + 1 < parts.size()) {
                // The padding brings the right edge to the wrap width, which needs_wrap relies on.
                // Three parts are marked 1, 2, 3 and two are marked 1, 3.
                parts[k].add_filler(wrapWidth);
                parts[k].wrapState = k == 0 ? 1 : 2;
            }
            else parts[k].wrapState = 3;
        }
    }
    else parts[0].wrapState = 0;
    lines[g] = parts[0];
    if (parts.size() > 1) lines.insert(lines.begin() + g + 1, parts.begin() + 1, parts.end());
    relayout_lines(g);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// refresh

void TextLineStore::realign(TextObject& anchor)
{
    // This copy of the pointer keeps the group alive during the loops, whatever happens to the
    // anchor.
    std::shared_ptr<AnchorGroup> group = anchor.anchorGroup;
    anchor.handler->properties.refreshAction = 0;
    int widest = 0;
    for (const auto& place : *group) widest = std::max(widest, place.first->column_of(place.second));
    // the places first: filling an anchor changes no start column of its group
    const AnchorGroup places = *group;
    for (const auto& place : places) {
        const int column = place.first->column_of(place.second);
        if (column < 0) continue;
        // For anchors starting in columns 8, 12 and 5 the widest is 12, so they get 4, 0 and 7
        // blanks. widest is the maximum of the same columns, so the count cannot go below zero.
        place.second->set_text(std::string(widest - column, ' '));
        place.first->relayout(0);
    }
}

// Asks each object of one row for its state and applies the answer. Actions 5, 6 and 3 change the
// list of rows, after which the reference to the object may no longer be valid, so they return at
// once; the objects after it wait for the next refresh.
bool TextLineStore::refresh_line(int index)
{
    if (index < 0 || index > last()) return false;
    bool changed = false;
    for (int k = 0; k < lines[index].size(); k++) {
        TextObject& object = lines[index].objects[k];
        if (!object.handler) continue;
        auto [objectChanged, text] = object.query_state();
        if (!objectChanged) continue;
        changed = true;
        const int action = object.handler->properties.refreshAction;
        if (action == 5) {
            const int g = group_start(index);
            erase_logical_line(index);
            relayout_lines(g);
            return true;
        }
        if (action == 6) {
            replace_line(index, parse_markup(text, index));
            return true;
        }
        if (action == 3) {
            // a listing that grew: its new lines go after this line (and the lines wrapped with it)
            object.handler->properties.refreshAction = 0;
            // after is the last row of the text placed so far. If a new line at row 5 wraps into
            // rows 5 and 6, the next one goes to row 7.
            int after = group_end(index);
            size_t start = 0;
            while (start < text.size()) {
                size_t end = text.find_first_of("\r\n", start);
                if (end == std::string::npos) end = text.size();
                // The empty piece between "\r" and "\n" is skipped, so such a pair makes no blank
                // line.
                if (end > start) {
                    const int at = after + 1;
                    const TextLine line = parse_markup(text.substr(start, end - start), at);
                    // insert_line ignores an index beyond the last row, so text for the very end
                    // is pushed instead.
                    if (at > last()) push_line(line);
                    else insert_line(at, line);
                    after = group_end(at);
                }
                start = end + 1;
            }
            relayout_lines(index);
            return true;
        }
        if (action == 4) {
            lines[index].erase_object(k);
            // The next object has moved into this place; stepping back keeps the loop from passing
            // over it.
            k--;
        }
        else if (action == 7) realign(object);
        if (lines[index].length() == 0) {
            remove_line(index);
            relayout_lines(index);
            return true;
        }
        lines[index].relayout(0);
    }
    if (changed) relayout_lines(index);
    return changed;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// display

bool TextLineStore::update_visible(int& firstLine, float visibleHeight, float dx, float dy, bool refresh, bool draw)
{
    if (firstLine < 0 || firstLine > last()) return false;
    float T = lines[firstLine].first_rect().top;

    if (refresh) {
        for (int i = firstLine; i <= last();) {
            const int before = size();
            // The refresh can add or remove rows, so the size is compared afterwards and last() is
            // read again on each turn.
            refresh_line(i);
            // a removed line: the next one took its index
            if (size() < before) continue;
            const float bottom = lines[i].first_rect().bottom;
            i++;
            if (bottom - T > visibleHeight) break;
        }
        // Rows may have gone, leaving firstLine beyond the end.
        firstLine = std::clamp(firstLine, 0, last());
        T = lines[firstLine].first_rect().top;
    }

    bool rewrapped = false;
    for (int i = firstLine; i <= last(); i++) {
        if (needs_wrap(i)) {
            const int before = size();
            int g = i;
            rewrap(g);
            // a group that began above the first visible line keeps the same text at the top
            if (g < firstLine) firstLine = std::clamp(firstLine + size() - before, 0, last());
            rewrapped = true;
            T = lines[firstLine].first_rect().top;
            // The whole run has just been wrapped, so the search goes on after it. Testing its
            // rows again could rewrap the same line, as a single word wider than the area still
            // exceeds the width.
            i = group_end(g);
        }
        if (lines[i].first_rect().bottom - T > visibleHeight) break;
    }

    if (draw) draw_from(firstLine, visibleHeight, dx, dy);
    return rewrapped;
}

void TextLineStore::draw_from(int firstLine, float visibleHeight, float dx, float dy) const
{
    if (firstLine < 0 || firstLine > last()) return;
    const float T = lines[firstLine].first_rect().top;
    for (int i = firstLine; i <= last(); i++) {
        // A row that would cross the lower edge is not drawn, not even in part.
        if (lines[i].first_rect().bottom - T > visibleHeight) break;
        lines[i].Draw(dx, dy - T, wrapWidth);
    }
}

FloatRect TextLineStore::bounding_rect() const
{
    if (lines.empty()) return FloatRect();
    FloatRect r = lines[0].first_rect();
    r.right = lines[0].last_rect().right;
    r.bottom = lines[0].last_rect().bottom;
    // Rows differ in width, so the widest one sets the right edge. The result is in the store's
    // coordinates.
    for (const auto& line : lines) {
        r.left = std::min(r.left, line.first_rect().left);
        r.top = std::min(r.top, line.first_rect().top);
        r.right = std::max(r.right, line.last_rect().right);
        r.bottom = std::max(r.bottom, line.last_rect().bottom);
    }
    return r;
}

std::pair<int, int> TextLineStore::object_at_point(int firstLine, INT2 point) const
{
    if (firstLine < 0 || firstLine > last()) return {-1, -1};
    const float T = lines[firstLine].first_rect().top;
    for (int i = firstLine; i <= last(); i++) {
        if (lines[i].first_rect().bottom < (float)point.y + T) continue;
        const TextLine& line = lines[i];
        // The first object whose right edge reaches the point is taken, so a point left of the
        // row's text finds its first object. A point right of the text gives the row with object
        // -1, and one below the last row gives -1 for both.
        for (int k = 0; k < line.size(); k++)
            if ((int)line.objects[k].rect.right >= point.x) return {i, k};
        return {i, -1};
    }
    return {-1, -1};
}

std::tuple<int, int, int> TextLineStore::hit_at_point(int firstLine, INT2 point) const
{
    auto [line, object] = object_at_point(firstLine, point);
    if (line < 0) return {-1, -1, -1};
    if (object < 0) return {line, -1, -1};
    const TextLine& l = lines[line];
    int before = 0;
    for (int k = 0; k < object; k++) before += l.objects[k].displayedLength;
    const TextObject& o = l.objects[object];
    const float cw = char_width();
    // With the object at 30, cells of 10 and 3 characters before it, x 45 passes the edge at 40
    // and stops at 50, giving character 4 of the row.
    for (int j = 1; j <= o.displayedLength; j++)
        if ((int)(o.rect.left + j * cw) >= point.x) return {line, object, before + j - 1};
    return {line, object, before - 1};
}
