#pragma once

// Console markup: the in-house tags of console text, and the one tokenizer that turns a line of
// marked-up text into styled text objects. The terminal console and the windowed console both
// read lines through parse_markup; what each does with the objects is its own business.
//
// Tags (matched case-sensitively, as exact substrings; nothing else is special):
//   "<b>" "</b>" "<i>" "</i>"           bold and italic on and off
//   "[on]" "[os]" "[or]"                frame mode 0 (none), 2 (square), 1 (rounded)
//   "[tc" r,g,b,a "/tc]"                text colour (four fields, read as floats, not clamped)
//   "[bc" r,g,b,a "/bc]"                background colour
//   "[io" major,minor,aux,textId "/io]" text ... "</io>"   an interactive object (textId may hold commas)
//   "[a" N "/a]"  "[sa" N "/sa]"        anchors that start / join an aligned column
//   "</c>"                              back to plain white text on a transparent background
//   "[#" HH "]"                         one literal character, two upper-case hex digits: the escape
//                                       that lets a name hold text that reads like a tag
// A malformed tag never fails the parse: the opening tag disappears and its fields stay as text.

#include <string>
#include <tuple>
#include <vector>

#include "core/VAL.h"

// index = what split_at_first_tag returns
enum MARKUPTAG_ {
    MARKUPTAG_BOLD = 0,
    MARKUPTAG_BOLD_END,
    MARKUPTAG_ITALIC,
    MARKUPTAG_ITALIC_END,
    MARKUPTAG_FRAME_NONE,
    MARKUPTAG_FRAME_SQUARE,
    MARKUPTAG_FRAME_ROUNDED,
    MARKUPTAG_TEXTCOLOUR,
    MARKUPTAG_TEXTCOLOUR_END,
    MARKUPTAG_BACKCOLOUR,
    MARKUPTAG_BACKCOLOUR_END,
    MARKUPTAG_IO,
    MARKUPTAG_IO_END,
    MARKUPTAG_IO_TEXT_END,
    MARKUPTAG_ANCHOR,
    MARKUPTAG_ANCHOR_END,
    MARKUPTAG_SUBANCHOR,
    MARKUPTAG_SUBANCHOR_END,
    MARKUPTAG_RESET,
    MARKUPTAG_ESCAPE,
    MARKUPTAG_COUNT
};

// the tag texts in table order
const std::vector<std::string>& markup_tags();

// Finds the earliest occurrence of any of the tags (on a tie the one listed first wins).
// Returns (text before it, its index in tags, text after it); with no tag found: (the whole text,
// -1, empty).
std::tuple<std::string, int, std::string> split_at_first_tag(const std::string& text, const std::vector<std::string>& tags);

struct TextStyle {
    FLT4 colour = FLT4(1.0f, 1.0f, 1.0f, 1.0f);
    FLT4 background = FLT4(0.0f, 0.0f, 0.0f, 0.0f);
    bool bold = false;
    bool italic = false;
    // 0 no frame, 1 rounded, 2 square (any other value draws no frame)
    int frameMode = 0;
    // text and paragraph alignment of the drawing (0: leading, near); always 0 here
    int textAlignment = 0;
    int paragraphAlignment = 0;

    // the same style: colours equal within 1e-12 in every component, the other fields equal
    bool operator==(const TextStyle& o) const
    {
        auto close = [](const FLT4& a, const FLT4& b) {
            auto near = [](float x, float y) { return (x - y <= 1e-12f) && (y - x <= 1e-12f); };
            return near(a.x, b.x) && near(a.y, b.y) && near(a.z, b.z) && near(a.t, b.t);
        };
        return close(colour, o.colour) && close(background, o.background) && bold == o.bold && italic == o.italic &&
               frameMode == o.frameMode && textAlignment == o.textAlignment && paragraphAlignment == o.paragraphAlignment;
    }
    bool operator!=(const TextStyle& o) const { return !(*this == o); }
};

// The identifiers an interactive object's description gives its handler.
struct InteractiveObjectIds {
    int majorId = 0;
    int minorId = 0;
    int auxId = 0;
    std::string textId;
};

enum MARKUPANCHOR_ {
    MARKUPANCHOR_NONE = 0,
    MARKUPANCHOR_START = 1,  // "[a N/a]": starts a column
    MARKUPANCHOR_JOIN = 2    // "[sa N/sa]": joins the column of a neighbouring line
};

// One text object of a parsed line.
struct MarkupObject {
    std::string text;
    TextStyle style;
    // made of text inside an interactive object's description and "</io>"
    bool interactive = false;
    // for interactive objects and anchors: majorId is the anchor's number for anchors
    InteractiveObjectIds ids;
    // anchors are empty objects
    int anchor = MARKUPANCHOR_NONE;
};

// Parses one line (line breaks are not special: callers split at "\r" and "\n" first). The result
// holds at least one object: empty text gives one empty object in the default style.
std::vector<MarkupObject> parse_markup(const std::string& text);

// A text to place inside markup so that it reads back as itself. A text holding no tag comes back
// unchanged; otherwise every tag-opening character ("<", "[", "/") becomes "[#" HH "]".
std::string markup_escape(const std::string& text);

// The visible text of a parsed line: its objects' texts joined.
std::string markup_plain_text(const std::vector<MarkupObject>& line);
