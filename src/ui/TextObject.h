#pragma once

// Text objects and lines: every piece of console, data-box and pop-up text is a TextObject, a run
// of characters in one style with a rectangle relative to its text area. A TextLine is the
// ordered objects of one displayed line. An interactive object carries a SimTOFunct (the
// simulation's handlers and the ids that tell them which object this is); empty interactive
// objects with an anchor group (anchors) line up columns across neighbouring lines.
//
// Layout is fixed-pitch: an object is its displayed length in character cells wide and one line
// high (the graphics object's font cell). Lengths count UTF-8 code points.
//
// Anchor groups hold (line, object) places. Copying an object or a line hands its places in the
// groups to the copy: a list of objects or lines that moves its elements keeps every group
// pointing at the elements' new places. Reading a line therefore goes by reference; a copy
// taken by value takes the anchors' places with it.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/VAL.h"
#include "text/ValueToText.h"
#include "ui/ConsoleMarkup.h"
#include "ui/GraphicalObject.h"

class TextObject;
class TextLine;

// an interactive object's identifiers and the requests its state handler makes
struct InteractiveObjectProperties {
    // the object's kind, or the column number of an anchor
    int majorId = 0;
    int minorId = 0;
    // 4 remove the object, 5 remove the logical line, 6 replace it, 7 realign the anchor group
    int refreshAction = 0;
    int auxId = 0;
    std::string textId;
    // the target of a drag and drop (a window-space id or an object's (kind, minor))
    INT2 interactingId;

    InteractiveObjectProperties() = default;
    InteractiveObjectProperties(int majorId_, int minorId_, int auxId_, std::string textId_)
        : majorId(majorId_), minorId(minorId_), auxId(auxId_), textId(std::move(textId_))
    {}
};

// the answer of an object's action handler: an outcome code and a text
struct IOActionResult {
    int code = 0;
    std::string text;
};

// The binding of interactive objects to the simulation's action and state handlers.
struct SimTOFunct {
    using ActionHandler = std::function<IOActionResult(int, InteractiveObjectProperties&, TextObject&)>;
    using StateHandler = std::function<std::pair<bool, std::string>(InteractiveObjectProperties&, TextObject&)>;

    ActionHandler actionHandler;
    StateHandler stateHandler;
    InteractiveObjectProperties properties;

    SimTOFunct() = default;
    SimTOFunct(ActionHandler action, StateHandler state) : actionHandler(std::move(action)), stateHandler(std::move(state)) {}

    void set_properties(const InteractiveObjectProperties& p) { properties = p; }
};

using AnchorGroup = std::vector<std::pair<TextLine*, TextObject*>>;

// the most cells an interactive object (not an anchor) shows
constexpr int INTERACTIVE_MAX_CELLS = 50;

class TextObject : public GraphicalObject {
public:
    std::string text;
    int displayedLength = 0;
    FloatRect rect;
    TextStyle style;
    std::shared_ptr<SimTOFunct> handler;
    std::shared_ptr<AnchorGroup> anchorGroup;

    TextObject();
    TextObject(std::string text_, const TextStyle& style_);
    // interactive when a handler is given (a new copy of it is stored)
    TextObject(std::string text_, const TextStyle& style_, const SimTOFunct* handler_, float x, float y);
    // an anchor starting a new group with (line, this)
    TextObject(std::string text_, const TextStyle& style_, const SimTOFunct* handler_, TextLine* line, float x, float y);
    // an anchor joining the group of existing when its column number matches; else no group
    TextObject(std::string text_, const TextStyle& style_, const SimTOFunct* handler_, TextLine* line, TextObject* existing, float x,
               float y);
    TextObject(const TextObject& o);
    TextObject& operator=(const TextObject& source);
    ~TextObject() override;

    bool is_interactive() const { return handler != nullptr && anchorGroup == nullptr; }
    bool is_anchor() const { return handler != nullptr && anchorGroup != nullptr; }
    int length() const;

    template <typename V>
    void set_text(const V& value)
    {
        text = to_text(value);
        recompute();
    }
    template <typename V>
    void append_text(const V& value)
    {
        text += to_text(value);
        recompute();
    }
    template <typename V>
    void insert_text(int offset, const V& value)
    {
        insert_text_string(offset, to_text(value));
    }
    // removes the character at offset; true when the text is empty afterwards
    bool erase_char(int offset);

    // a plain object from here on: the handler released, its place in an anchor group given up
    // (the displayed length stays)
    void detach_handler()
    {
        leave_group();
        anchorGroup.reset();
        handler.reset();
    }
    // right and bottom from left, top and the displayed length
    void update_rect();
    // displayed length and rect from the text and handler
    void recompute();

    void Draw(float dx, float dy, float clipRight) const;

    // the action handler's answer (outcome 0 and no text for plain objects and anchors)
    IOActionResult CallHandler(int action);
    // (changed, text) for the refresh of the visible lines
    std::pair<bool, std::string> query_state();

private:
    static std::string to_text(const std::string& s) { return s; }
    static std::string to_text(const char* s) { return s; }
    template <typename V>
    static std::string to_text(const V& v)
    {
        return ValueToText(v);
    }
    void insert_text_string(int offset, const std::string& value);
    void leave_group();
};

class TextLine {
public:
    std::vector<TextObject> objects;
    // 0 plain; 1, 2, 3 the first, a middle and the last line of a wrapped logical line
    int wrapState = 0;

    TextLine();
    TextLine(const std::string& text, const TextStyle& style);
    TextLine(const TextLine& other);
    TextLine& operator=(const TextLine& other);
    ~TextLine() = default;

    int size() const { return (int)objects.size(); }
    // the object at index, clamped to the objects
    TextObject& object_at(int index);
    const TextObject& object_at(int index) const;

    void push_object(const TextObject& object);
    void append_line(const TextLine& other);
    void erase_object(int index);
    void relayout(int from);
    void set_position(float x, float y);

    int length() const;
    // (object index, offset in it)
    std::pair<int, int> locate(int position) const;
    int column_of(const TextObject* object) const;
    FloatRect caret_rect(int position) const;
    template <typename V>
    void insert_text(int position, const V& value)
    {
        if (position < 0 || position > length()) return;
        auto [index, offset] = locate(position);
        objects[index].insert_text(offset, value);
        relayout(index + 1);
    }
    bool delete_char(int position);
    bool delete_chars(int position, int count);
    std::string get_text() const;
    bool is_empty() const;
    void clear();
    void add_filler(float x);
    void trim_filler();
    void repoint_anchor_groups(const TextLine* old);
    void Draw(float dx, float dy, float clipRight) const;

    const FloatRect& first_rect() const { return objects.front().rect; }
    const FloatRect& last_rect() const { return objects.back().rect; }

private:
    void drop_own_places();
};

// true when the two styles may share one object
bool same_style(const TextObject& a, const TextObject& b);
