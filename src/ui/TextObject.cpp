/*
 * Lays out runs of text in fixed-width cells, chains them left to right into lines, and keeps
 * anchor groups pointing at live objects while these are copied about. Text edits end in
 * recompute, which derives the displayed length and rectangle; the line then calls relayout to
 * shift what follows. Copying an object moves its group place to the copy, and the line afterwards
 * puts its own address into that place through repoint_anchor_groups. Positions in a line count
 * displayed cells, which locate turns into an object and an offset.
 */
#include "ui/TextObject.h"

#include <algorithm>
#include <cmath>

#include "ui/Utf8Cells.h"

//////////////////////////////////////////////////////////////////////////////////////////////////
// TextObject

TextObject::TextObject() { rect = FloatRect(0.0f, 0.0f, 0.0f, line_height()); }

TextObject::TextObject(std::string text_, const TextStyle& style_) : text(std::move(text_)), style(style_)
{
    displayedLength = length();
    rect = FloatRect(0.0f, 0.0f, displayedLength * char_width(), line_height());
}

TextObject::TextObject(std::string text_, const TextStyle& style_, const SimTOFunct* handler_, float x, float y)
    : text(std::move(text_)), style(style_)
{
    // the full text shows until the first copy or change: the cap applies from then on
    displayedLength = length();
    rect = FloatRect(x, y, x + displayedLength * char_width(), y + line_height());
    // The new record has its own properties; later copies of this object share it rather than
    // duplicating it.
    if (handler_) handler = std::make_shared<SimTOFunct>(*handler_);
}

TextObject::TextObject(std::string text_, const TextStyle& style_, const SimTOFunct* handler_, TextLine* line, float x, float y)
    : TextObject(std::move(text_), style_, handler_, x, y)
{
    anchorGroup = std::make_shared<AnchorGroup>();
    anchorGroup->push_back({line, this});
}

TextObject::TextObject(std::string text_, const TextStyle& style_, const SimTOFunct* handler_, TextLine* line, TextObject* existing,
                       float x, float y)
    : TextObject(std::move(text_), style_, handler_, x, y)
{
    // When any of these tests fails anchorGroup stays null, so an object with a handler then
    // counts as interactive, not as an anchor.
    if (existing && existing->anchorGroup && existing->handler && handler &&
        existing->handler->properties.majorId == handler->properties.majorId) {
        anchorGroup = existing->anchorGroup;
        anchorGroup->push_back({line, this});
    }
}

TextObject::TextObject(const TextObject& o) : TextObject() { *this = o; }

TextObject& TextObject::operator=(const TextObject& source)
{
    // Without this test leave_group would drop the object's own place and the loop below would
    // find nothing to hand over.
    if (this == &source) return *this;
    leave_group();
    rect = source.rect;
    style = source.style;
    handler = source.handler;
    // The source keeps its group pointer but loses its place below, so destroying it later removes
    // nothing from the group.
    anchorGroup = source.anchorGroup;
    text = source.text;
    // Runs after handler, group and text are set because it reads all three. The width is derived
    // afresh, so a right edge stretched by add_filler does not survive a copy.
    recompute();
    // the copy takes over the source's places in the group
    if (anchorGroup)
        for (auto& place : *anchorGroup)
            if (place.second == &source) place.second = this;
    return *this;
}

// Groups hold raw pointers, so a place left behind would dangle for the other anchors.
TextObject::~TextObject() { leave_group(); }

void TextObject::leave_group()
{
    if (!anchorGroup) return;
    auto it = std::find_if(anchorGroup->begin(), anchorGroup->end(), [this](const auto& place) { return place.second == this; });
    if (it != anchorGroup->end()) anchorGroup->erase(it);
}

int TextObject::length() const { return utf8_length(text); }

void TextObject::update_rect()
{
    rect.right = rect.left + displayedLength * char_width();
    rect.bottom = rect.top + line_height();
}

void TextObject::recompute()
{
    const int n = length();
    // An interactive text of 60 characters shows 50 cells, while an anchor or plain text of 60
    // shows them all.
    displayedLength = is_interactive() ? std::min(n, INTERACTIVE_MAX_CELLS) : n;
    update_rect();
}

void TextObject::insert_text_string(int offset, const std::string& value)
{
    if (offset < 0 || offset > length()) return;
    text.insert(utf8_offset(text, offset), value);
    recompute();
}

bool TextObject::erase_char(int offset)
{
    if (offset >= 0 && offset < length()) {
        // Offsets count code points and erase needs bytes: in "aéb", offset 1 gives bytes 1 to 3,
        // so both bytes of é go.
        const size_t a = utf8_offset(text, offset);
        const size_t b = utf8_offset(text, offset + 1);
        text.erase(a, b - a);
        recompute();
    }
    return text.empty();
}

void TextObject::Draw(float dx, float dy, float clipRight) const
{
    std::string shown = text;
    FloatRect drawn(rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy);
    // A clipRight of zero means no clipping. The edge is compared before dx is added, in the same
    // coordinates as rect.
    if (!(std::fabs(clipRight) <= 1e-12f || clipRight >= rect.right)) {
        // only the characters whose cells end at or before the edge
        const float cw = char_width();
        const int n = length();
        int keep = 0;
        for (int i = 1; i <= n; i++) {
            // With cells 8 wide, left 16 and clipRight 45, the third cell ends at 40 and the
            // fourth at 48, so three characters are kept.
            if (rect.left + i * cw > clipRight) break;
            keep = i;
        }
        if (displayedLength == 0) keep = 0;
        shown = utf8_prefix(text, keep);
        drawn.right = clipRight + dx;
    }
    // Unclipped, 60 characters in 50 cells become the first 47 plus three dots, which fills the
    // width exactly.
    if (utf8_length(shown) > displayedLength) shown = utf8_prefix(shown, std::max(displayedLength - 3, 0)) + "...";
    graphics().DrawFormattedText(shown, drawn, style);
}

IOActionResult TextObject::CallHandler(int action)
{
    if (!is_interactive() || !handler->actionHandler) return IOActionResult();
    // the handler record stays alive for the call whatever the handler does to this object
    std::shared_ptr<SimTOFunct> keep = handler;
    return keep->actionHandler(action, keep->properties, *this);
}

std::pair<bool, std::string> TextObject::query_state()
{
    if (!handler) return {false, std::string()};
    // Anchors never reach their state handler; the answer comes from comparing the columns where
    // the group's members end.
    if (anchorGroup) {
        if (anchorGroup->empty()) return {false, std::string()};
        auto end_column = [](const std::pair<TextLine*, TextObject*>& place) {
            return place.first->column_of(place.second) + place.second->displayedLength;
        };
        const int reference = end_column(anchorGroup->front());
        int smallest = anchorGroup->front().second->displayedLength;
        for (size_t i = 1; i < anchorGroup->size(); i++) {
            if (end_column((*anchorGroup)[i]) != reference) {
                handler->properties.refreshAction = 7;
                return {true, std::string()};
            }
            smallest = std::min(smallest, (*anchorGroup)[i].second->displayedLength);
        }
        // aligned: unchanged only when one anchor holds no spaces
        if (smallest <= 0) return {false, std::string()};
        handler->properties.refreshAction = 7;
        return {true, std::string()};
    }
    if (!handler->stateHandler) return {false, std::string()};
    std::shared_ptr<SimTOFunct> keep = handler;
    return keep->stateHandler(keep->properties, *this);
}

bool same_style(const TextObject& a, const TextObject& b) { return !a.handler && !b.handler && a.style == b.style; }

//////////////////////////////////////////////////////////////////////////////////////////////////
// TextLine

TextLine::TextLine() { objects.emplace_back(); }

TextLine::TextLine(const std::string& text, const TextStyle& style) { objects.emplace_back(text, style); }

TextLine::TextLine(const TextLine& other) : TextLine() { *this = other; }

TextLine& TextLine::operator=(const TextLine& other)
{
    if (this == &other) return *this;
    // Must come before the objects are overwritten, while their groups can still be reached. The
    // self-assignment test above keeps a line from dropping its own places here.
    drop_own_places();
    objects = other.objects;
    wrapState = other.wrapState;
    repoint_anchor_groups(&other);
    return *this;
}

void TextLine::drop_own_places()
{
    for (auto& object : objects) {
        if (!object.anchorGroup) continue;
        auto& group = *object.anchorGroup;
        group.erase(std::remove_if(group.begin(), group.end(), [this](const auto& place) { return place.first == this; }), group.end());
    }
}

void TextLine::repoint_anchor_groups(const TextLine* old)
{
    for (auto& object : objects) {
        if (!object.anchorGroup) continue;
        for (auto& place : *object.anchorGroup)
            if (place.first == old) place.first = this;
    }
}

TextObject& TextLine::object_at(int index) { return objects[std::clamp(index, 0, size() - 1)]; }
const TextObject& TextLine::object_at(int index) const { return objects[std::clamp(index, 0, size() - 1)]; }

void TextLine::push_object(const TextObject& object)
{
    // An empty plain object at the end, such as the one a new line starts with, gives way to the
    // pushed one.
    if (!objects.empty() && objects.back().text.empty() && !objects.back().handler) objects.pop_back();
    objects.push_back(object);
    relayout(size() - 1);
}

void TextLine::append_line(const TextLine& other)
{
    int from = 0;
    // Plain text in the same style continues the last object, and copying then starts at the
    // second one.
    if (!objects.empty() && same_style(objects.back(), other.objects.front())) {
        objects.back().append_text(other.objects.front().text);
        from = 1;
    }
    for (int i = from; i < other.size(); i++) objects.push_back(other.objects[i]);
    repoint_anchor_groups(&other);
    relayout(0);
}

void TextLine::erase_object(int index)
{
    if (size() == 1) {
        // A line keeps at least one object, so the last one is emptied instead of removed.
        objects[0].set_text(std::string());
        return;
    }
    if (index < 0 || index >= size()) index = size() - 1;
    objects.erase(objects.begin() + index);
    relayout(index);
}

void TextLine::relayout(int from)
{
    if (objects.empty()) return;
    if (from <= 0) {
        FloatRect& r = objects[0].rect;
        const float w = r.width();
        r.left = 0.0f;
        r.right = w;
        from = 1;
    }
    for (int i = from; i < size(); i++) {
        const FloatRect& prev = objects[i - 1].rect;
        FloatRect& r = objects[i].rect;
        // Widths are taken from the rectangles, not the displayed lengths, so a stretched filler
        // still pushes its followers along. Widths 24 and 40 give left edges 0 and 24.
        const float w = r.width(), h = r.height();
        r = FloatRect(prev.right, prev.top, prev.right + w, prev.top + h);
    }
}

void TextLine::set_position(float x, float y)
{
    FloatRect& r = objects[0].rect;
    const float w = r.width(), h = r.height();
    r = FloatRect(x, y, x + w, y + h);
    // Starting at 0 would reset the left edge to zero and undo x.
    relayout(1);
}

int TextLine::length() const
{
    int n = 0;
    for (const auto& object : objects) n += object.displayedLength;
    return n;
}

std::pair<int, int> TextLine::locate(int position) const
{
    int before = 0;
    for (int i = 0; i < size(); i++) {
        // A boundary belongs to the next object: with lengths 3 and 4, position 3 gives (1, 0) and
        // position 7, the end, gives (1, 4). Objects of length zero are passed over.
        if (position < before + objects[i].displayedLength) return {i, position - before};
        before += objects[i].displayedLength;
    }
    return {size() - 1, objects.back().displayedLength};
}

int TextLine::column_of(const TextObject* object) const
{
    int before = 0;
    for (const auto& o : objects) {
        // Matches by address, so a copy of the object yields -1.
        if (&o == object) return before;
        before += o.displayedLength;
    }
    return -1;
}

FloatRect TextLine::caret_rect(int position) const
{
    auto [index, offset] = locate(position);
    const TextObject& o = objects[index];
    const float cw = char_width();
    const float left = (offset >= 0 && offset < o.displayedLength) ? o.rect.left + offset * cw : o.rect.right;
    return FloatRect(left, o.rect.top, left + cw, o.rect.bottom);
}

bool TextLine::delete_char(int position)
{
    if (position < 0 || position >= length()) return false;
    auto [index, offset] = locate(position);
    const bool emptied = objects[index].erase_char(offset);
    if (emptied) {
        // True is returned only when the line's sole object was emptied; an emptied object among
        // others is removed instead.
        if (size() == 1) return true;
        erase_object(index);
        return false;
    }
    relayout(index + 1);
    return false;
}

bool TextLine::delete_chars(int position, int count)
{
    if (count < 0) count = length() - position;
    bool emptied = false;
    // The position stays put because the following characters move down onto it. Calling
    // delete_char first keeps the || from skipping deletions once emptied is true.
    for (int i = 0; i < count; i++) emptied = delete_char(position) || emptied;
    return emptied;
}

std::string TextLine::get_text() const
{
    std::string t;
    // Joins the full texts, so the result can be longer than length() when an interactive object
    // is capped.
    for (const auto& object : objects) t += object.text;
    return t;
}

bool TextLine::is_empty() const { return size() == 1 && objects[0].text.empty(); }

void TextLine::clear()
{
    objects.clear();
    objects.emplace_back();
}

void TextLine::add_filler(float x)
{
    push_object(TextObject(std::string(), TextStyle()));
    // Here x is a coordinate, not a width, and it is set after the push because copying the object
    // recomputes its right edge.
    objects.back().rect.right = x;
}

void TextLine::trim_filler()
{
    if (objects.back().text.empty() && !objects.back().handler) erase_object(size() - 1);
    // Brings the last object back to its text's width, also when it is a sole filler that had to
    // stay.
    objects.back().update_rect();
}

void TextLine::Draw(float dx, float dy, float clipRight) const
{
    for (const auto& object : objects) object.Draw(dx, dy, clipRight);
}
