/*
 * Prints styled lines to an output stream and keeps a one-line input buffer, so a plain terminal
 * or a log can serve as the console. Printed text is split into lines of MarkupObject, and markup
 * is also refreshed from the simulation's state and aligned at its anchors. render_terminal_line
 * then turns a line into text with or without escape sequences. This preparation runs without
 * displayMutex, which is taken once for writing all lines of a call, so the output of two threads
 * does not mix. The mutex is not recursive, so a thread that holds it must not call a print
 * operation.
 */
#include "ui/TerminalDisplay.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <map>

#include "text/StringUtils.h"
#include "ui/InteractiveObjectState.h"

namespace {

// the text colours of the print kinds
constexpr FLT4 NOTICE_COLOUR(0.0f, 128.0f / 255.0f, 0.0f, 1.0f);
constexpr FLT4 ERROR_COLOUR(1.0f, 0.0f, 0.0f, 1.0f);
constexpr FLT4 WARNING_COLOUR(1.0f, 1.0f, 0.0f, 1.0f);

constexpr INT2 CONSOLE_ID(WINSPACE_CONSOLE, 0);

// The parameter is the one for the foreground; ansi_background_parameter derives the background
// from it.
struct AnsiColour {
    float r, g, b;
    const char* parameter;
};

// the usual palette of the 16 terminal colours
constexpr AnsiColour ansi_palette[] = {
    {0.0f, 0.0f, 0.0f, "30"},    {0.5f, 0.0f, 0.0f, "31"},    {0.0f, 0.5f, 0.0f, "32"},    {0.5f, 0.5f, 0.0f, "33"},
    {0.0f, 0.0f, 0.5f, "34"},    {0.5f, 0.0f, 0.5f, "35"},    {0.0f, 0.5f, 0.5f, "36"},    {0.75f, 0.75f, 0.75f, "37"},
    {0.5f, 0.5f, 0.5f, "90"},    {1.0f, 0.0f, 0.0f, "91"},    {0.0f, 1.0f, 0.0f, "92"},    {1.0f, 1.0f, 0.0f, "93"},
    {0.0f, 0.0f, 1.0f, "94"},    {1.0f, 0.0f, 1.0f, "95"},    {0.0f, 1.0f, 1.0f, "96"},    {1.0f, 1.0f, 1.0f, "97"},
};

// the escape sequence that sets the style (after a reset)
std::string style_sequence(const TextStyle& style)
{
    // The leading 0 resets bold, italic and colours of the text before, so the sequence describes
    // the whole style. Bold bright red gives "0;1;91".
    std::string sgr = "0";
    if (style.bold) sgr += ";1";
    if (style.italic) sgr += ";3";
    std::string c = ansi_colour_parameter(style.colour);
    if (!c.empty()) sgr += ";" + c;
    const std::string b = ansi_background_parameter(style.background);
    if (!b.empty()) sgr += ";" + b;
    return "\x1b[" + sgr + "m";
}

// True exactly when style_sequence would add nothing to its reset; the two must stay in step.
bool is_plain_style(const TextStyle& style)
{
    return !style.bold && !style.italic && ansi_colour_parameter(style.colour).empty() && ansi_background_parameter(style.background).empty();
}

// Colours are compared by their terminal parameter, so two shades that fall on the same palette
// entry need no new sequence between them.
bool same_terminal_style(const TextStyle& a, const TextStyle& b)
{
    return a.bold == b.bold && a.italic == b.italic && ansi_colour_parameter(a.colour) == ansi_colour_parameter(b.colour) &&
           ansi_background_parameter(a.background) == ansi_background_parameter(b.background);
}

// number of code points of a UTF-8 text
int code_points(const std::string& text)
{
    // Bytes of the form 10xxxxxx continue a character and are not counted: "é" is C3 A9 and counts
    // as 1.
    int n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) n++;
    return n;
}

// what one object puts on the line: its text, in plain output too (a state shows only as the
// console's colours)
std::string shown_text(const MarkupObject& object) { return strip_control_characters(object.text); }

// removes the last character (a whole UTF-8 sequence) of the text
void erase_last_character(std::string& text)
{
    // Continuation bytes are popped until the lead byte is gone too. For "é" that is A9, then C3;
    // an empty text stays empty.
    while (!text.empty()) {
        unsigned char c = (unsigned char)text.back();
        text.pop_back();
        if ((c & 0xC0) != 0x80) break;
    }
}

} // namespace

std::vector<std::string> split_console_lines(const std::string& text) { return SplitText(text, "\r", "\n"); }

// Keeps an ESC in a text from reaching the terminal as the start of a sequence: ESC followed by
// "[31m" leaves just "[31m". Tabs stay. Line breaks are dropped too, so a text of several lines
// has to be split before it comes here.
std::string strip_control_characters(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char c = (unsigned char)text[i];
        if ((c < 0x20 && c != '\t') || c == 0x7F) continue;
        // U+0080 to U+009F in UTF-8
        if (c == 0xC2 && i + 1 < text.size()) {
            // C2 also starts printable characters, such as the degree sign C2 B0, so the second
            // byte decides. Both bytes are skipped together.
            unsigned char next = (unsigned char)text[i + 1];
            if (next >= 0x80 && next <= 0x9F) {
                i++;
                continue;
            }
        }
        out += (char)c;
    }
    return out;
}

std::string ansi_colour_parameter(FLT4 colour)
{
    // the default text colour is the terminal's own
    if (colour.x == 1.0f && colour.y == 1.0f && colour.z == 1.0f) return std::string();
    // Takes the palette entry with the smallest squared distance; on a tie the earlier entry
    // stays. The notice green (0, 0.502, 0) is nearest to (0, 0.5, 0) and gives "32". The negative
    // start value makes the first entry count as best.
    const AnsiColour* best = &ansi_palette[0];
    float best_distance = -1.0f;
    for (const auto& p : ansi_palette) {
        float d = (colour.x - p.r) * (colour.x - p.r) + (colour.y - p.g) * (colour.y - p.g) + (colour.z - p.b) * (colour.z - p.b);
        if (best_distance < 0.0f || d < best_distance) {
            best_distance = d;
            best = &p;
        }
    }
    return best->parameter;
}

std::string ansi_background_parameter(FLT4 background)
{
    // a transparent background is the terminal's own
    if (background.t <= 0.0f) return std::string();
    const std::string fore = ansi_colour_parameter(background);
    // (white has no foreground parameter: it is the bright white background)
    if (fore.empty()) return "107";
    // Background parameters lie 10 above the foreground ones: "31" becomes "41" and "91" becomes
    // "101".
    return std::to_string(std::stoi(fore) + 10);
}

// A sequence is written just where the style changes. Bold "run" followed by plain " now" gives
// the bold sequence, "run", a bare reset and " now". Objects without visible text are skipped
// before that, so they cause no change of style.
std::string render_terminal_line(const std::vector<MarkupObject>& line, bool colour)
{
    std::string out;
    bool styled = false;
    TextStyle current;
    for (const auto& object : line) {
        std::string text = shown_text(object);
        if (text.empty()) continue;
        // the blanks that pad an anchor take no style
        const TextStyle style = object.anchor != MARKUPANCHOR_NONE ? TextStyle() : object.style;
        if (colour) {
            bool plain = is_plain_style(style);
            // Before any styled text the terminal is in its own style, so a plain object needs no
            // sequence. After styled text a plain object differs from current and gets the reset.
            if (styled ? !same_terminal_style(style, current) : !plain) {
                out += style_sequence(style);
                styled = !plain;
                current = style;
            }
        }
        out += text;
    }
    // Without this reset the last style would run on into the next line.
    if (styled) out += "\x1b[0m";
    return out;
}

namespace {

// Standard output and standard error are the same file (a log taking both, "> log 2>&1"): a copy
// of a line would stand in it twice.
bool same_output_and_errors()
{
    struct stat out {}, err {};
    // Device and inode together identify a file. If either fstat fails the streams count as
    // different, and the alert copy is kept.
    return fstat(STDOUT_FILENO, &out) == 0 && fstat(STDERR_FILENO, &err) == 0 && out.st_dev == err.st_dev &&
           out.st_ino == err.st_ino;
}

} // namespace

// On a terminal, warnings and errors are not copied to standard error. With standard output
// redirected to a file of its own they go to both. The value of alerts is computed from colour, so
// colour must be initialised before it.
TerminalDisplay::TerminalDisplay()
    : os(std::cout), colour(isatty(STDOUT_FILENO) == 1),
      alerts(colour || same_output_and_errors() ? nullptr : &std::cerr)
{
    // The base class uses this pointer without testing it, so both constructors have to set it.
    dataBoxStore = &dataBoxLines;
}

// The stream is held by reference and must outlive the display. A null alerts_ means that warnings
// and errors get no second copy.
TerminalDisplay::TerminalDisplay(std::ostream& os_, bool colour_, std::unique_ptr<TavikMeshWindow> meshWindow_,
                                 std::ostream* alerts_)
    : TavikDisplay(std::move(meshWindow_)), os(os_), colour(colour_), alerts(alerts_)
{
    dataBoxStore = &dataBoxLines;
}

// The stop in the base destructor would come too late for this class: its members are already
// destroyed by then.
TerminalDisplay::~TerminalDisplay()
{
    // display jobs call this object's operations
    stop_all_threads();
}

// The caller holds displayMutex. Flushing once after the loop makes the whole group of lines
// visible together.
void TerminalDisplay::write_lines(const std::vector<std::vector<MarkupObject>>& lines, bool alert)
{
    std::ostream* second = alert ? alerts : nullptr;
    for (const auto& line : lines) {
        std::string out = render_terminal_line(line, colour);
        out += '\n';
        os.write(out.data(), (std::streamsize)out.size());
        if (second) {
            // the alert stream is plain text whatever the console is
            const std::string plain = colour ? render_terminal_line(line, false) + '\n' : out;
            second->write(plain.data(), (std::streamsize)plain.size());
        }
    }
    os.flush();
    if (second) second->flush();
}

void TerminalDisplay::print_styled(const std::string& text, const TextStyle& style, bool alert)
{
    std::vector<std::vector<MarkupObject>> lines;
    for (auto& piece : split_console_lines(text)) {
        MarkupObject object;
        object.text = std::move(piece);
        object.style = style;
        lines.push_back({std::move(object)});
    }
    std::lock_guard<std::mutex> lock(displayMutex);
    write_lines(lines, alert);
    // Refresh expects the mutex to be held, so it stays inside the lock.
    Refresh(WINSPACE_CONSOLE);
}

void TerminalDisplay::PrintNotice(std::string text)
{
    TextStyle style;
    style.colour = NOTICE_COLOUR;
    print_styled(text, style);
}

void TerminalDisplay::PrintError(std::string text)
{
    TextStyle style;
    style.colour = ERROR_COLOUR;
    print_styled(text, style, true);
}

void TerminalDisplay::PrintWarning(std::string text)
{
    TextStyle style;
    style.colour = WARNING_COLOUR;
    print_styled(text, style, true);
}

void TerminalDisplay::PrintPlain(std::string text) { print_styled(text, TextStyle()); }

// Pads anchors with blanks so that the text after the anchors of one group starts in the same
// column. Anchors are grouped by number across neighbouring lines, then widened until nothing
// moves. If "ab" and "abcd" each stand before an anchor of one group, the first anchor gets two
// blanks and both end at column 4.
void align_anchors(std::vector<std::vector<MarkupObject>>& lines)
{
    // the anchors of each line by number, and the group each anchor belongs to
    struct Member {
        size_t line, object;
    };
    std::vector<std::vector<Member>> groups;
    std::vector<std::map<int, int>> groupOf(lines.size());
    auto anchor_on = [&](size_t l, int number) -> int {
        for (size_t o = 0; o < lines[l].size(); o++)
            if (lines[l][o].anchor != MARKUPANCHOR_NONE && lines[l][o].ids.majorId == number) return (int)o;
        return -1;
    };
    for (size_t l = 0; l < lines.size(); l++)
        for (size_t o = 0; o < lines[l].size(); o++) {
            const MarkupObject& a = lines[l][o];
            // A line contributes one anchor per number to the grouping. The check also skips an
            // anchor that the line above has already put into a group.
            if (a.anchor == MARKUPANCHOR_NONE || groupOf[l].count(a.ids.majorId)) continue;
            int group = -1;
            if (a.anchor == MARKUPANCHOR_JOIN) {
                // The line above has been grouped completely, so its entry in groupOf exists and
                // can be taken over.
                if (l > 0 && anchor_on(l - 1, a.ids.majorId) >= 0) group = groupOf[l - 1][a.ids.majorId];
                else if (l + 1 < lines.size() && anchor_on(l + 1, a.ids.majorId) >= 0) {
                    // the line below has not been grouped yet: the two start the group
                    group = (int)groups.size();
                    groups.push_back({});
                    groupOf[l + 1][a.ids.majorId] = group;
                    groups[group].push_back({l + 1, (size_t)anchor_on(l + 1, a.ids.majorId)});
                }
            }
            // An anchor that does not join, or finds no neighbour with its number, starts its own
            // group.
            if (group < 0) {
                group = (int)groups.size();
                groups.push_back({});
            }
            groupOf[l][a.ids.majorId] = group;
            groups[group].push_back({l, o});
        }
    // Counts the padding of earlier anchors as well. Widening one anchor therefore shifts those to
    // its right, which is why the alignment takes several passes.
    auto column = [&](const Member& m) {
        int c = 0;
        for (size_t o = 0; o < m.object; o++) c += code_points(shown_text(lines[m.line][o]));
        return c;
    };
    // padding only grows, and each pass settles at least the leftmost unsettled column
    for (size_t pass = 0; pass <= groups.size(); pass++) {
        bool moved = false;
        for (const auto& group : groups) {
            if (group.size() < 2) continue;
            int target = 0;
            // The target is the furthest end among the members, so no padding has to shrink.
            for (const Member& m : group) target = std::max(target, column(m) + code_points(lines[m.line][m.object].text));
            for (const Member& m : group) {
                std::string& pad = lines[m.line][m.object].text;
                const int missing = target - column(m) - code_points(pad);
                if (missing > 0) {
                    pad.append((size_t)missing, ' ');
                    moved = true;
                }
            }
        }
        if (!moved) break;
    }
}

// Takes over just the state handler, without a lock, so it belongs before the first PrintMarkup of
// another thread. While there is no handler, markup is printed as parsed.
void TerminalDisplay::AttachSimulation(const SimTOFunct& handler, EchoMask, std::mutex*) { stateHandler = handler.stateHandler; }

// Asks the state handler about each interactive object and carries out the change it wants,
// editing the lines during the walk. With replaced set, inserting and replacing are ignored, so
// new lines are refreshed once and the recursion ends at the second level.
void TerminalDisplay::refresh_objects(std::vector<std::vector<MarkupObject>>& lines, bool replaced)
{
    for (size_t l = 0; l < lines.size(); l++) {
        // lines inserted after this one, already refreshed
        size_t inserted = 0;
        for (size_t o = 0; o < lines[l].size(); o++) {
            MarkupObject& shown = lines[l][o];
            if (!shown.interactive) continue;
            InteractiveObjectProperties properties = properties_of(shown);
            TextObject object(shown.text, shown.style);
            const auto [changed, text] = stateHandler(properties, object);
            // Text and background are taken over even when no structural change follows; the other
            // style settings stay as parsed.
            shown.text = object.text;
            shown.style.background = object.style.background;
            if (!changed) continue;
            const int action = properties.refreshAction;
            if (action == IOREFRESH_REMOVEOBJECT) {
                // Stepping back makes the loop visit the object that moved into this place. At o =
                // 0 the unsigned index wraps, and the loop's increment brings it back to 0.
                lines[l].erase(lines[l].begin() + (long)o--);
            }
            else if (action == IOREFRESH_DELETELINE) {
                // The next line moves up into this place, so l steps back in the same way. The
                // break is needed because the objects being walked are gone.
                lines.erase(lines.begin() + (long)l--);
                break;
            }
            else if (action == IOREFRESH_INSERTLINES && !replaced) {
                // lines the listing has gained go after this one, themselves refreshed once
                std::vector<std::vector<MarkupObject>> added;
                for (const auto& piece : split_console_lines(text)) added.push_back(parse_markup(piece));
                refresh_objects(added, true);
                // Counting the lines already inserted keeps several insertions from one line in
                // their order.
                lines.insert(lines.begin() + (long)(l + 1 + inserted), added.begin(), added.end());
                inserted += added.size();
            }
            else if (action == IOREFRESH_REPLACELINE && !replaced) {
                std::vector<std::vector<MarkupObject>> fresh;
                for (const auto& piece : split_console_lines(text)) fresh.push_back(parse_markup(piece));
                refresh_objects(fresh, true);
                lines.erase(lines.begin() + (long)l);
                lines.insert(lines.begin() + (long)l, fresh.begin(), fresh.end());
                l += fresh.size() + inserted;
                l--;
                inserted = 0;
                break;
            }
        }
        l += inserted;
    }
}

void TerminalDisplay::PrintMarkup(std::string text)
{
    std::vector<std::vector<MarkupObject>> lines;
    for (const auto& piece : split_console_lines(text)) lines.push_back(parse_markup(piece));
    // (the refresher reads the state under the command mutex by its own rule and locks no display)
    if (stateHandler) refresh_objects(lines);
    // Comes after the refresh, because new texts and lines change the columns.
    align_anchors(lines);
    std::lock_guard<std::mutex> lock(displayMutex);
    write_lines(lines);
    Refresh(WINSPACE_CONSOLE);
}

InputOutcome TerminalDisplay::ProcessWindowInput(int action, INT2 point, std::string text)
{
    InputOutcome outcome;
    switch (action) {
    case WINACTION_CHAR:
    case WINACTION_PASTE:
        // the input line is one line of plain text
        inputLine += strip_control_characters(text);
        // The outcome carries the whole input line, not just the new characters, for completing
        // the word at its end.
        outcome.set2(CONSOLE_ID, point, OUTCOME_COMPLETEWORD, OUTCOME_REFRESHTYPE);
        outcome.text = inputLine;
        break;
    case WINACTION_BACKSPACE:
        erase_last_character(inputLine);
        outcome.set(CONSOLE_ID, point, OUTCOME_REFRESHTYPE);
        break;
    case WINACTION_ESCAPE:
        inputLine.clear();
        outcome.set(CONSOLE_ID, point, OUTCOME_REFRESHTYPE);
        break;
    case WINACTION_ENTER:
        // Enter on an empty line leaves the outcome as it was created, so no command is run.
        if (!inputLine.empty()) {
            outcome.set2(CONSOLE_ID, point, OUTCOME_RUNCOMMAND, OUTCOME_DRAWALL);
            outcome.text = std::move(inputLine);
            // A string that has been moved from has no guaranteed content, so it is cleared
            // explicitly before the next input.
            inputLine.clear();
        }
        break;
    case WINACTION_DROPFILE:
        outcome.set(CONSOLE_ID, point, OUTCOME_LOADSIMFILE);
        outcome.text = std::move(text);
        break;
    default: break;
    }
    return outcome;
}

// Strips the text as typed input is stripped, so the input line holds no line break whichever way
// it was filled.
void TerminalDisplay::SetInputLineText(std::string text) { inputLine = strip_control_characters(text); }
