#pragma once

// TerminalDisplay: the display on a text terminal. Console lines are written to a stream
// (standard output by default) as they are printed, each line whole under the display mutex.
// On a terminal the markup's text and background colours become the nearest ANSI colours, bold
// and italic their ANSI forms and "</c>" a reset; frames and interactive-object descriptions are
// dropped and their text kept. On any other stream the text is plain, without colour words (the
// listings mark what is set with a plain marker of their own instead). A marked-up block is read
// as a person reads it: its interactive objects are refreshed once from the simulation's state
// first, and its tied anchors are padded into columns.
// Control characters of the printed text never reach the stream (tabs excepted).
// Error and warning lines also go to a second stream when one is given: on standard output that
// is not a terminal (a batch job's log), standard error gets them too, in the order printed
// (unless both are the same file).
//
// The data box keeps its lines without drawing them; the mesh window shows nothing.

#include <ostream>
#include <string>
#include <vector>

#include "ui/ConsoleMarkup.h"
#include "ui/TavikDisplay.h"

class TerminalDisplay : public TavikDisplay {
    std::ostream& os;
    bool colour;
    // where error and warning lines go as well (none: only os)
    std::ostream* alerts;
    // the text being typed (the terminal's input line)
    std::string inputLine;
    // the data box's lines, kept without drawing
    TextLineStore dataBoxLines;
    // the simulation's refresher of interactive objects (none until a simulation attaches)
    SimTOFunct::StateHandler stateHandler;

public:
    // Standard output, in colour when it is a terminal; when it is not, errors and warnings go
    // to standard error as well.
    TerminalDisplay();
    // The given stream, in colour or plain; the mesh window a settings record unless given;
    // errors and warnings also to alerts_ when given.
    TerminalDisplay(std::ostream& os_, bool colour_, std::unique_ptr<TavikMeshWindow> meshWindow_ = nullptr,
                    std::ostream* alerts_ = nullptr);
    ~TerminalDisplay() override;

    void PrintNotice(std::string text) override;
    void PrintError(std::string text) override;
    void PrintWarning(std::string text) override;
    void PrintPlain(std::string text) override;
    void PrintMarkup(std::string text) override;

    void AttachSimulation(const SimTOFunct& handler, EchoMask echoMask, std::mutex* stateMutex) override;

    void ClearConsole() override {}

    // lines are on the terminal as soon as they are printed: nothing to redraw
    void Refresh(int) override {}
    void RefreshAll(int) override {}

    // Typed characters, Backspace, Esc and pasted text edit the input line (outcomes 2 and 12,
    // with the line as text); Enter on a non-empty line submits it (outcomes 3 and 8, the line as
    // text) and empties it; a dropped file gives outcome 5 with its path. Other actions: [0].
    InputOutcome ProcessWindowInput(int action, INT2 point, std::string text) override;

    void SetInputLineText(std::string text) override;
    std::string GetInputLineText() const override { return inputLine; }

    bool IsColour() const { return colour; }

private:
    // prints each line of the text as one object in the style, under the mutex; an alert (an
    // error or a warning) to the alerts stream as well
    void print_styled(const std::string& text, const TextStyle& style, bool alert = false);
    // each interactive object once through the refresher, acting on its answer (object or line
    // removed, line replaced by a fresh one or lines inserted after it, each refreshed once)
    void refresh_objects(std::vector<std::vector<MarkupObject>>& lines, bool replaced = false);
    // writes parsed lines, one write per line
    void write_lines(const std::vector<std::vector<MarkupObject>>& lines, bool alert = false);
};

// The pieces of a text between "\r" and "\n" separators (none at the very end; two in a row
// give an empty piece; an empty text gives none).
std::vector<std::string> split_console_lines(const std::string& text);

// The text without control characters (tabs kept), the UTF-8 forms of the C1 controls included.
std::string strip_control_characters(const std::string& text);

// The ANSI select-graphic-rendition parameter of the nearest of the 16 terminal colours
// ("30" to "37", "90" to "97"); empty for the default text colour (white).
std::string ansi_colour_parameter(FLT4 colour);
// The same for a background ("40" to "47", "100" to "107"); empty for a transparent one.
std::string ansi_background_parameter(FLT4 background);
// Pads the anchors of parsed lines with blanks so that the text after anchors tied together
// starts in the column of the one furthest right (counting code points of what each object
// shows). "[aN/a]" starts a column; "[saN/sa]" joins
// the anchor N of the line above or, when that line has none, of the line below.
void align_anchors(std::vector<std::vector<MarkupObject>>& lines);

// One parsed line as terminal text: with colour, ANSI sequences for the styles and a reset at
// the end when a style was set; without, the plain text. Object texts lose their control characters.
std::string render_terminal_line(const std::vector<MarkupObject>& line, bool colour);
