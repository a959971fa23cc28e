/*
 * Turns marked-up text into styled objects by repeatedly cutting it at the earliest tag.
 * parse_markup carries the style and the interactive state from tag to tag, while pending text
 * collects until a tag other than an escape closes it into an object. Tags with fields look ahead
 * for their closing tag and consume it only when the fields are acceptable. markup_escape works
 * the other way, hiding tag characters behind escapes that the parser turns back into text.
 */
#include "ui/ConsoleMarkup.h"

#include "text/StringUtils.h"
#include "text/TextToValue.h"

const std::vector<std::string>& markup_tags()
{
    // The order must match MARKUPTAG_, since the index found here is compared with those
    // constants. Tags with fields are listed without a closing bracket because their fields follow
    // directly.
    static const std::vector<std::string> tags = {"<b>", "</b>", "<i>",  "</i>", "[on]", "[os]", "[or]", "[tc", "/tc]", "[bc",
                                                  "/bc]", "[io", "/io]", "</io>", "[a",  "/a]",  "[sa", "/sa]", "</c>", "[#"};
    return tags;
}

std::tuple<std::string, int, std::string> split_at_first_tag(const std::string& text, const std::vector<std::string>& tags)
{
    size_t best = std::string::npos;
    int best_index = -1;
    for (int i = 0; i < (int)tags.size(); i++) {
        // An empty tag would be found at position 0 and remove nothing, so a caller looping over
        // the remainder would never advance.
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

// Gives -1 for anything but 0-9 and A-F; lower-case digits are refused too.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The character an escape stands for, read from the text after "[#"; false when malformed.
bool read_escape(const std::string& after, char& c)
{
    // Needs two digits and the closing bracket: "41]" gives 4 x 16 + 1 = 65, the letter A. On
    // failure c is left unset, so callers use it only after true.
    if (after.size() < 3 || after[2] != ']') return false;
    int high = hex_digit(after[0]), low = hex_digit(after[1]);
    if (high < 0 || low < 0) return false;
    c = (char)(high * 16 + low);
    return true;
}

// Decodes in one pass, so a decoded "[" is never read again as the start of another escape. A
// malformed escape stays in the text as written.
std::string decode_escapes(const std::string& text)
{
    if (text.find("[#") == std::string::npos) return text;
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        char c;
        if (text.compare(i, 2, "[#") == 0 && read_escape(text.substr(i + 2, 3), c)) {
            out += c;
            // Together with the loop's own increment this steps over the five characters of
            // "[#HH]".
            i += 4;
        }
        else out += text[i];
    }
    return out;
}

// An opening tag's fields: when the next tag after the opening one (escapes skipped) is the
// expected closing tag, the fields between them (split at ",", escapes decoded) and the text after
// the closing tag; else false.
bool take_fields(const std::string& after_open, int closing_tag, std::vector<std::string>& fields, std::string& rest)
{
    std::string inside;
    std::string remaining = after_open;
    while (true) {
        auto [before, tag, after] = split_at_first_tag(remaining, markup_tags());
        inside += before;
        if (tag == MARKUPTAG_ESCAPE) {
            // The escape goes back in undecoded, because decoding waits until the fields are
            // split: "[#2C]" is a comma inside a field, not a separator.
            inside += "[#";
            remaining = after;
            continue;
        }
        // Also taken when no tag is left (-1). Neither fields nor rest has been written yet, so
        // the caller can carry on from just after the opening tag.
        if (tag != closing_tag) return false;
        rest = after;
        break;
    }
    // every field counts, empty ones too: an object's text id may be empty
    fields.clear();
    // There is one field more than there are commas: "1,2," gives "1", "2" and an empty one, and
    // no text at all gives a single empty field. A successful call therefore leaves at least one
    // field.
    size_t start = 0;
    while (true) {
        size_t comma = inside.find(',', start);
        fields.push_back(decode_escapes(inside.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return true;
}

// What the parser carries from one tag to the next. The ids stay set after an interactive object
// ends, but they are copied into objects only while in_io is true.
struct ParseState {
    std::vector<MarkupObject> line;
    TextStyle style;
    bool in_io = false;
    InteractiveObjectIds ids;

    // text read since the last tag that was not an escape: one object
    std::string pending;

    void flush()
    {
        // Adjacent tags leave nothing pending and so make no empty objects.
        if (pending.empty()) return;
        push_text(pending);
        pending.clear();
    }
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
        flush();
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
        // When no tag is left, the whole text comes back as before and after is empty, so the
        // break below ends the loop in that case too.
        auto [before, tag, after] = split_at_first_tag(remaining, markup_tags());
        s.pending += before;
        // a tag at the very end of the text has no effect
        if (after.empty()) break;
        remaining = after;
        // An escape does not flush, so the text around it stays one object: "a[#3C]b" becomes the
        // single text "a<b". When it is malformed, only the "[#" is dropped and the rest is read
        // on as text.
        if (tag == MARKUPTAG_ESCAPE) {
            char c;
            if (read_escape(remaining, c)) {
                s.pending += c;
                remaining = remaining.substr(3);
            }
            continue;
        }
        // Must come before the switch: the pending text belongs to the style and interactive state
        // in force before this tag.
        s.flush();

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
        // Resets the frame mode as well as colours, bold and italic, but does not end an
        // interactive object.
        case MARKUPTAG_RESET: s.style = TextStyle(); break;
        case MARKUPTAG_IO_TEXT_END: s.in_io = false; break;
        case MARKUPTAG_TEXTCOLOUR:
        case MARKUPTAG_BACKCOLOUR: {
            int closing = tag == MARKUPTAG_TEXTCOLOUR ? MARKUPTAG_TEXTCOLOUR_END : MARKUPTAG_BACKCOLOUR_END;
            // With a missing closing tag or a wrong number of fields, remaining stays just after
            // the opening tag, so the fields show as plain text.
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
                // The text id was split at its own commas, so the fields from the fourth on are
                // joined again: "1,2,3,a,b" gives the text id "a,b".
                s.ids.textId = JoinText(std::vector<std::string>(fields.begin() + 3, fields.end()), ",");
                s.in_io = true;
                remaining = rest;
            }
            break;
        case MARKUPTAG_ANCHOR:
        case MARKUPTAG_SUBANCHOR: {
            int closing = tag == MARKUPTAG_ANCHOR ? MARKUPTAG_ANCHOR_END : MARKUPTAG_SUBANCHOR_END;
            // fields[0] exists whenever take_fields succeeds. Fields after the first are ignored.
            if (take_fields(remaining, closing, fields, rest) && !fields[0].empty()) {
                s.push_anchor(tag == MARKUPTAG_ANCHOR ? MARKUPANCHOR_START : MARKUPANCHOR_JOIN, int_field(fields[0]));
                // An anchor also ends an interactive object that is still open.
                s.in_io = false;
                remaining = rest;
            }
            break;
        }
        // a closing tag that no opening tag consumed disappears
        default: break;
        }
    }
    // The loop leaves the text after the last tag pending.
    s.flush();
    // Reached by empty text and by text made only of tags, such as "<b></b>".
    if (s.line.empty()) s.line.push_back(MarkupObject());
    return s.line;
}

std::string markup_escape(const std::string& text)
{
    // The escape opener is itself in the tag table, so a text that already contains "[#" is
    // escaped too and reads back literally.
    if (std::get<1>(split_at_first_tag(text, markup_tags())) < 0) return text;
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // Every tag in the table starts with one of these three characters, so replacing them is
        // enough: "a<b>" becomes "a[#3C]b>".
        if (c == '<' || c == '[' || c == '/') {
            out += "[#";
            out += digits[c >> 4];
            out += digits[c & 15];
            out += ']';
        }
        else out += (char)c;
    }
    return out;
}

// Anchors have no text and add nothing.
std::string markup_plain_text(const std::vector<MarkupObject>& line)
{
    std::string text;
    for (const auto& object : line) text += object.text;
    return text;
}
