#include "ui/ConsoleMarkup.h"

#include "text/StringUtils.h"
#include "text/TextToValue.h"

const std::vector<std::string>& markup_tags()
{
    static const std::vector<std::string> tags = {"<b>", "</b>", "<i>",  "</i>", "[on]", "[os]", "[or]", "[tc", "/tc]", "[bc",
                                                  "/bc]", "[io", "/io]", "</io>", "[a",  "/a]",  "[sa", "/sa]", "</c>"};
    return tags;
}

std::tuple<std::string, int, std::string> split_at_first_tag(const std::string& text, const std::vector<std::string>& tags)
{
    size_t best = std::string::npos;
    int best_index = -1;
    for (int i = 0; i < (int)tags.size(); i++) {
        if (tags[i].empty()) continue;
        size_t pos = text.find(tags[i]);
        // strictly earlier: on a tie the tag listed first keeps its place
        if (pos != std::string::npos && (best == std::string::npos || pos < best)) {
            best = pos;
            best_index = i;
        }
    }
    if (best_index < 0) return {text, -1, std::string()};
    return {text.substr(0, best), best_index, text.substr(best + tags[best_index].size())};
}

namespace {

float float_field(const std::string& field) { return TextToValue<float>(TextWithUnit(field, "")); }
int int_field(const std::string& field) { return TextToValue<int>(TextWithUnit(field, "")); }

// An opening tag's fields: when the next tag after the opening one is the expected closing tag,
// the fields between them (split at ",") and the text after the closing tag; else false.
bool take_fields(const std::string& after_open, int closing_tag, std::vector<std::string>& fields, std::string& rest)
{
    auto [inside, tag, after] = split_at_first_tag(after_open, markup_tags());
    if (tag != closing_tag) return false;
    fields = SplitText(inside, ",");
    rest = after;
    return true;
}

struct ParseState {
    std::vector<MarkupObject> line;
    TextStyle style;
    bool in_io = false;
    InteractiveObjectIds ids;

    void push_text(const std::string& text)
    {
        MarkupObject object;
        object.text = text;
        object.style = style;
        object.interactive = in_io;
        if (in_io) object.ids = ids;
        line.push_back(std::move(object));
    }
    void push_anchor(int kind, int number)
    {
        MarkupObject object;
        object.style = style;
        object.anchor = kind;
        object.ids.majorId = number;
        line.push_back(std::move(object));
    }
};

} // namespace

std::vector<MarkupObject> parse_markup(const std::string& text)
{
    ParseState s;
    std::string remaining = text;
    while (!remaining.empty()) {
        auto [before, tag, after] = split_at_first_tag(remaining, markup_tags());
        if (!before.empty()) s.push_text(before);
        // a tag at the very end of the text has no effect
        if (after.empty()) break;
        remaining = after;

        std::vector<std::string> fields;
        std::string rest;
        switch (tag) {
        case MARKUPTAG_BOLD: s.style.bold = true; break;
        case MARKUPTAG_BOLD_END: s.style.bold = false; break;
        case MARKUPTAG_ITALIC: s.style.italic = true; break;
        case MARKUPTAG_ITALIC_END: s.style.italic = false; break;
        case MARKUPTAG_FRAME_NONE: s.style.frameMode = 0; break;
        case MARKUPTAG_FRAME_SQUARE: s.style.frameMode = 2; break;
        case MARKUPTAG_FRAME_ROUNDED: s.style.frameMode = 1; break;
        case MARKUPTAG_RESET: s.style = TextStyle(); break;
        case MARKUPTAG_IO_TEXT_END: s.in_io = false; break;
        case MARKUPTAG_TEXTCOLOUR:
        case MARKUPTAG_BACKCOLOUR: {
            int closing = tag == MARKUPTAG_TEXTCOLOUR ? MARKUPTAG_TEXTCOLOUR_END : MARKUPTAG_BACKCOLOUR_END;
            if (take_fields(remaining, closing, fields, rest) && fields.size() == 4) {
                FLT4 c(float_field(fields[0]), float_field(fields[1]), float_field(fields[2]), float_field(fields[3]));
                (tag == MARKUPTAG_TEXTCOLOUR ? s.style.colour : s.style.background) = c;
                remaining = rest;
            }
            break;
        }
        case MARKUPTAG_IO:
            if (take_fields(remaining, MARKUPTAG_IO_END, fields, rest) && fields.size() >= 4) {
                s.ids.majorId = int_field(fields[0]);
                s.ids.minorId = int_field(fields[1]);
                s.ids.auxId = int_field(fields[2]);
                s.ids.textId = JoinText(std::vector<std::string>(fields.begin() + 3, fields.end()), ",");
                s.in_io = true;
                remaining = rest;
            }
            break;
        case MARKUPTAG_ANCHOR:
        case MARKUPTAG_SUBANCHOR: {
            int closing = tag == MARKUPTAG_ANCHOR ? MARKUPTAG_ANCHOR_END : MARKUPTAG_SUBANCHOR_END;
            if (take_fields(remaining, closing, fields, rest) && !fields.empty()) {
                s.push_anchor(tag == MARKUPTAG_ANCHOR ? MARKUPANCHOR_START : MARKUPANCHOR_JOIN, int_field(fields[0]));
                s.in_io = false;
                remaining = rest;
            }
            break;
        }
        // a closing tag that no opening tag consumed disappears
        default: break;
        }
    }
    if (s.line.empty()) s.line.push_back(MarkupObject());
    return s.line;
}

std::string markup_plain_text(const std::vector<MarkupObject>& line)
{
    std::string text;
    for (const auto& object : line) text += object.text;
    return text;
}
