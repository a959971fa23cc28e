/*
 * Turns window input into edits of the console's input line, and finished lines into commands.
 * ProcessWindowInput first lets TextInput see the action, then changes the text, caret, scroll
 * position or history, and answers with an outcome that says what to draw or run. The input line
 * is the last logical line of the store and may span several rows, so after an edit its text is
 * read back with InputText and rebuilt by CommandEchoLine. Caret positions count UTF-8 characters,
 * not bytes. The caret is updated after the text, because its place depends on it.
 */
#include "ui/TavikConsole.h"

#include <algorithm>

#include "text/StringUtils.h"
#include "text/TextToValue.h"
#include "ui/TerminalDisplay.h"
#include "ui/Utf8Cells.h"

namespace {

TextStyle echo_style(bool bold, bool italic)
{
    TextStyle style;
    style.colour = FLT4(1.0f, 1.0f, 0.0f, 1.0f);
    style.bold = bold;
    style.italic = italic;
    return style;
}

// The wheel is left out because an inactive console must still answer it, with OUTCOME_NOTFORME.
bool is_mouse_action(int action)
{
    return action == WINACTION_LEFTDOWN || action == WINACTION_SHIFTLEFTDOWN || action == WINACTION_RIGHTDOWN ||
           action == WINACTION_MOUSEMOVE;
}

} // namespace

TavikConsole::TavikConsole(FLT4 fractions, INT2 id_, std::unique_ptr<SimTOFunct> handler)
    : EditableTextDisplay(fractions, id_, std::move(handler))
{
    firstLine = 0;
    UpdateCaret(true);
}

// Splits at the first blank, and the runs joined together give the text back unchanged. "load mesh
// a" becomes bold "load", a plain blank and italic "mesh a". With a leading blank there is no bold
// run, and an empty text gives a line without objects.
TextLine TavikConsole::CommandEchoLine(const std::string& text)
{
    TextLine line(std::string(), input_line_style());
    const size_t blank = text.find(' ');
    if (blank == std::string::npos) {
        if (!text.empty()) line.push_object(TextObject(text, echo_style(true, false)));
        return line;
    }
    if (blank > 0) line.push_object(TextObject(text.substr(0, blank), echo_style(true, false)));
    line.push_object(TextObject(" ", echo_style(false, false)));
    if (blank + 1 < text.size()) line.push_object(TextObject(text.substr(blank + 1), echo_style(false, true)));
    return line;
}

void TavikConsole::replace_input_line(const TextLine& line) { store.replace_line(InputStart(), line); }

// An edit can move the first blank, which decides where bold ends and italic begins, so the runs
// are rebuilt from the whole text. The characters stay the same, so the caret position remains
// valid.
void TavikConsole::ReformatInputLine() { replace_input_line(CommandEchoLine(InputText())); }

void TavikConsole::InsertWord(const std::string& text)
{
    // The selection goes first, because the text and the caret read below must be those after the
    // deletion.
    if (HasSelection()) DeleteText();
    const std::string T = InputText();
    const int n = utf8_length(T);
    const std::string word = strip_control_characters(text);
    // With "load" and the caret at 4, "mesh" gets a blank before it and the caret moves to 9. With
    // "load " and the caret at 5 it goes in as it is, and the caret also ends at 9.
    if (caret < 1 || caret > n || utf8_char_at(T, caret - 1) == " ") {
        InsertAtCaret(word);
        caret += utf8_length(word);
    }
    else {
        InsertAtCaret(" " + word);
        caret += utf8_length(word) + 1;
    }
    ReformatInputLine();
    UpdateCaret(true);
}

void TavikConsole::Paste(const std::string& text)
{
    if (text.empty()) return;
    ClearSelection();
    const std::vector<std::string> pieces = SplitText(text, "\r", "\n");
    // pieces[0] is read below, so a text that splits into nothing has to leave here.
    if (pieces.empty()) return;
    InsertAtCaret(strip_control_characters(pieces[0]));
    TextStyle further = echo_style(false, true);
    for (size_t i = 1; i < pieces.size(); i++) store.push_line(TextLine(strip_control_characters(pieces[i]), further));
    ReformatInputLine();
    LayOutText(false);
    UpdateCaret(true);
}

// Lines after the first are dropped, and an empty text empties the input line. The caret is set
// after the replacement, since InputLength measures the new line.
void TavikConsole::SetEntryLine(const std::string& text)
{
    const std::vector<std::string> pieces = SplitText(text, "\r", "\n");
    const std::string t = pieces.empty() ? std::string() : strip_control_characters(pieces[0]);
    replace_input_line(CommandEchoLine(t));
    LayOutText(false);
    caret = InputLength();
    UpdateCaret(true);
}

// The caller gets the text as typed even when echoMask changes it, so the command runs with the
// real text while the console shows the masked one.
bool TavikConsole::TakeInputLine(std::string& text)
{
    ClearSelection();
    text = InputText();
    if (text.empty()) return false;

    const std::string shown = echoMask ? echoMask(text) : text;
    if (shown != text) {
        // a secret is neither shown nor kept
        replace_input_line(CommandEchoLine(shown));
    }
    else {
        // A wrapped input line occupies the rows from InputStart to the last one. They are joined
        // into one line for the history, without the filler that wrapping left at the row ends.
        const int g = InputStart();
        const int e = store.last();
        TextLine joined = store.lines[g];
        joined.trim_filler();
        for (int k = g + 1; k <= e; k++) {
            TextLine part = store.lines[k];
            if (k < e) part.trim_filler();
            joined.append_line(part);
        }
        joined.wrapState = 0;
        history.push_line(joined);
        // An index that stood on the newest entry follows to the new one: with 3 entries and index
        // 2, the push makes the size 4 and the index 3. An index further back stays where the user
        // left it.
        if (history.size() == historyIndex + 2) historyIndex++;
    }
    // The new empty line becomes the input line, which turns the entered one into its echo above.
    store.push_line(TextLine(std::string(), input_line_style()));
    caret = 0;
    UpdateCaret(true);
    return true;
}

void TavikConsole::Draw()
{
    FillBackground();
    LayOutText(true);
    UpdateCaret(false);
    DrawCaret();
    DrawFrame();
}

// Draws with DrawText where Draw calls LayOutText(true), so it relies on the layout the store
// already has.
void TavikConsole::Refresh()
{
    FillBackground();
    DrawText();
    UpdateCaret(false);
    DrawCaret();
    DrawFrame();
}

InputOutcome TavikConsole::ProcessWindowInput(int action, INT2 mouse, std::string text)
{
    InputOutcome outcome;
    // This comes before the filter below, so TextInput also sees mouse actions outside the
    // console.
    TextInput(outcome, action, mouse);

    // mouse actions act only on an active console under the mouse
    if (is_mouse_action(action) && (!active || !Contains(mouse))) {
        if (action == WINACTION_MOUSEMOVE && handCursor) handCursor = false;
        return outcome;
    }

    switch (action) {
    case WINACTION_LEFTDOWN: {
        outcome.add(id, mouse, OUTCOME_DRAWALL);
        // CheckDoubleClick may change act to WINACTION_DOUBLECLICK. An object's handler is then
        // called with that action.
        int act = action;
        CheckDoubleClick(act);
        auto [line, object, position] = CharAt(mouse);
        // A handler takes precedence over placing the caret, even for an object in the input line.
        if (line >= 0 && object >= 0 && store.lines[line].objects[object].handler) {
            const IOActionResult answer = store.lines[line].objects[object].CallHandler(act);
            if (answer.code == OUTCOME_POPUPTEXTBOX || answer.code == OUTCOME_POPUPEDITBOX) outcome.add(id, mouse, answer.code);
        }
        else if (line >= 0 && InLastLine(line) && position >= 0) {
            // A single click gives the caret and both selection ends the same position, so nothing
            // stays selected.
            if (act == WINACTION_DOUBLECLICK) SelectWord();
            else caret = selectionStart = selectionEnd = store.to_logical_position(line, position);
            UpdateCaret(true);
        }
        else if (act == WINACTION_DOUBLECLICK) {
            ToggleMaximise(mouse, outcome);
            UpdateCaret(true);
        }
        break;
    }
    case WINACTION_SHIFTLEFTDOWN: {
        auto [line, object] = ObjectAt(mouse);
        // The handler is asked as for a hover, and its help text is passed on when it answers with
        // OUTCOME_HOVERINFO.
        if (line >= 0 && object >= 0 && store.lines[line].objects[object].handler) {
            const IOActionResult answer = store.lines[line].objects[object].CallHandler(WINACTION_HOVER);
            if (answer.code == OUTCOME_HOVERINFO) {
                outcome.set(id, mouse, OUTCOME_HOVERINFO);
                outcome.text = answer.text;
            }
        }
        break;
    }
    case WINACTION_RIGHTDOWN: {
        outcome.add(id, mouse, OUTCOME_DRAWALL);
        ClearSelection();
        auto [line, object] = ObjectAt(mouse);
        if (line >= 0 && object >= 0 && store.lines[line].objects[object].handler)
            store.lines[line].objects[object].CallHandler(WINACTION_RIGHTDOWN);
        break;
    }
    case WINACTION_WHEEL:
        if (!active) {
            outcome.set(id, mouse, OUTCOME_NOTFORME);
            break;
        }
        firstLine = std::clamp(firstLine - TextToValue<int>(TextWithUnit(text, "")), 0, store.last());
        UpdateCaret(false);
        outcome.set(id, mouse, OUTCOME_DRAWALL);
        break;
    case WINACTION_MOUSEMOVE: {
        if (borderCode != 0) break;
        auto [line, object, position] = CharAt(mouse);
        bool overObject = false;
        if (line >= 0 && object >= 0) {
            // Dragging moves just the end of the selection; its start stays where the press put
            // it.
            if (leftHeld && InLastLine(line) && position >= 0) {
                selectionEnd = store.to_logical_position(line, position);
                UpdateCaret(true);
                outcome.set(id, mouse, OUTCOME_REFRESHTYPE);
            }
            overObject = store.lines[line].objects[object].handler != nullptr;
            // handCursor remembers the shape already set, so the cursor is changed when the mouse
            // enters or leaves an object and not at each move.
            if (overObject && !handCursor) {
                graphics().SetCursor(CURSOR_HAND);
                handCursor = true;
            }
        }
        if (!overObject && handCursor) {
            SetDefaultCursor();
            handCursor = false;
        }
        break;
    }
    case WINACTION_DROPFILE:
        if (Contains(mouse)) {
            outcome.set(id, mouse, OUTCOME_LOADSIMFILE);
            outcome.text = text;
        }
        break;
    case WINACTION_CHAR: {
        outcome.set2(id, mouse, OUTCOME_COMPLETEWORD, OUTCOME_REFRESHTYPE);
        if (HasSelection()) DeleteText();
        const std::string typed = strip_control_characters(text);
        InsertAtCaret(typed);
        // The caret advances by characters: a typed "é" takes two bytes but moves it by one.
        caret += utf8_length(typed);
        ReformatInputLine();
        UpdateCaret(true);
        // Read after the insertion, so word completion gets the whole line including the new text.
        outcome.text = InputText();
        break;
    }
    case WINACTION_ENTER: {
        std::string line;
        if (TakeInputLine(line)) {
            outcome.set2(id, mouse, OUTCOME_RUNCOMMAND, OUTCOME_DRAWALL);
            outcome.text = line;
        }
        else outcome.set(id, mouse, OUTCOME_NONE);
        break;
    }
    case WINACTION_BACKSPACE:
        outcome.set(id, mouse, OUTCOME_REFRESHTYPE);
        // Backspace is a step left followed by a delete; when CaretLeft reports no step, nothing
        // is deleted.
        if (CaretLeft()) DeleteText();
        UpdateCaret(true);
        break;
    case WINACTION_DELETE:
        outcome.set(id, mouse, OUTCOME_REFRESHTYPE);
        DeleteText();
        UpdateCaret(true);
        break;
    case WINACTION_LEFT:
    case WINACTION_RIGHT:
        outcome.set(id, mouse, OUTCOME_REFRESHTYPE);
        ClearSelection();
        if (action == WINACTION_LEFT) CaretLeft();
        else CaretRight();
        break;
    case WINACTION_SHIFTLEFT:
    case WINACTION_SHIFTRIGHT:
    case WINACTION_SHIFTEND:
    case WINACTION_SHIFTHOME:
        outcome.set(id, mouse, OUTCOME_REFRESHTYPE);
        ExtendSelection(action);
        break;
    case WINACTION_UP:
    case WINACTION_DOWN:
        outcome.set(id, mouse, OUTCOME_DRAWTYPE);
        if (history.has_text()) {
            // The index stops at the oldest and newest entries, with no wrapping round.
            if (action == WINACTION_UP && historyIndex > 0) historyIndex--;
            if (action == WINACTION_DOWN && historyIndex < history.last()) historyIndex++;
            replace_input_line(history.line_at(historyIndex));
            CaretEnd();
        }
        break;
    case WINACTION_END:
    case WINACTION_HOME:
        outcome.set(id, mouse, OUTCOME_REFRESHTYPE);
        ClearSelection();
        if (action == WINACTION_END) CaretEnd();
        else CaretHome();
        break;
    case WINACTION_PAGEDOWN:
    case WINACTION_PAGEUP: {
        outcome.set(id, mouse, OUTCOME_DRAWTYPE);
        const float h = store.line_at(firstLine).first_rect().height();
        // The page is the number of whole rows that fit: a height of 0.5 with rows of 0.03 gives
        // 16. A first row without height gives 0, which avoids the division and leaves the view in
        // place.
        const int page = h > 0.0f ? (int)(height / h) : 0;
        firstLine = std::clamp(firstLine + (action == WINACTION_PAGEDOWN ? page : -page), 0, store.last());
        break;
    }
    case WINACTION_ESCAPE:
        outcome.set(id, mouse, OUTCOME_REFRESHTYPE);
        ClearSelection();
        // The abandoned text is neither run nor added to the history.
        SetEntryLine(std::string());
        break;
    case WINACTION_COPY:
        graphics().CopyTextToClipboard(CopiedText());
        // taken: no space behind the console copies its own text over it
        outcome.set(id, mouse, OUTCOME_NONE);
        break;
    case WINACTION_PASTE:
        Paste(text);
        outcome.set(id, mouse, OUTCOME_DRAWTYPE);
        break;
    default: break;
    }
    return outcome;
}
