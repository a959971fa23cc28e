#pragma once

// TextLineStore: the lines of a text area (console, data box, pop-up boxes) with the handler that
// makes interactive objects and the area's wrap width. Lines stack from y = 0; a logical line
// wider than the area is kept as a group of lines (wrapState 1, 2, ..., 3), rejoined and
// rewrapped when the width changes. Only the visible lines are refreshed (their interactive
// objects asked for their state), wrapped and drawn.

#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ui/TextObject.h"

class TextLineStore {
public:
    // owned; none for stores that show no interactive objects
    std::unique_ptr<SimTOFunct> handler;
    std::vector<TextLine> lines;
    // pixels; 0: no wrapping
    float wrapWidth = 0.0f;

    TextLineStore();
    explicit TextLineStore(std::unique_ptr<SimTOFunct> handler_);
    TextLineStore(const TextLineStore&) = delete;
    TextLineStore& operator=(const TextLineStore&) = delete;

    int size() const { return (int)lines.size(); }
    int last() const { return (int)lines.size() - 1; }

    // One line of console markup as text objects; lineIndex is the index the line will take
    // (its neighbours' anchors may be joined).
    TextLine parse_markup(const std::string& text, int lineIndex);

    void set_single_line(const TextLine& line);
    void push_line(const TextLine& line);
    void insert_line(int index, const TextLine& line);
    void replace_line(int index, const TextLine& line);
    // removes the logical line holding index (one empty line stays when it was the only one)
    void erase_logical_line(int index);
    // one empty line
    void clear();
    void relayout_lines(int from);

    int group_start(int index) const;
    int group_end(int index) const;
    std::string logical_text(int index) const;
    int logical_length(int index) const;
    std::pair<int, int> to_wrapped_position(int index, int position) const;
    int to_logical_position(int line, int position) const;

    // Refreshes (refresh), wraps and draws (draw) the lines visible from firstLine; true when a
    // line was rewrapped.
    bool update_visible(int& firstLine, float visibleHeight, float dx, float dy, bool refreshAndDraw)
    {
        return update_visible(firstLine, visibleHeight, dx, dy, refreshAndDraw, refreshAndDraw);
    }
    bool update_visible(int& firstLine, float visibleHeight, float dx, float dy, bool refresh, bool draw);
    void draw_from(int firstLine, float visibleHeight, float dx, float dy) const;
    FloatRect bounding_rect() const;

    std::pair<int, int> object_at_point(int firstLine, INT2 point) const;
    std::tuple<int, int, int> hit_at_point(int firstLine, INT2 point) const;

    bool refresh_line(int index);
    std::vector<TextLine> wrap_line(const TextLine& line) const;
    void rewrap(int& index);
    bool needs_wrap(int index) const;

    // the line at index; the last line for an index outside
    TextLine& line_at(int index) { return lines[(index < 0 || index >= size()) ? last() : index]; }
    const TextLine& line_at(int index) const { return lines[(index < 0 || index >= size()) ? last() : index]; }
    // false only for one line of length 0
    bool has_text() const { return !(lines.size() == 1 && lines[0].length() == 0); }

private:
    void remove_line(int index);
    void realign(TextObject& anchor);
    // wraps the line at index when it needs it
    void wrap_if_needed(int index);
};
