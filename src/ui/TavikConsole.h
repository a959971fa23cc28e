#pragma once

// TavikConsole: the console window space. Printed lines go above the input line, the last
// logical line, where commands are typed: shown as the command echo (the command word bold, the
// rest italic, both yellow), edited with the keyboard and the mouse, kept in a history for Up and
// Down, and handed on as a command line on Enter. What is typed, pasted or set is literal text:
// nothing in it is read as markup. Clicks on interactive objects go to their handlers.

#include <functional>
#include <string>

#include "ui/LineEditor.h"

class TavikConsole : public EditableTextDisplay {
public:
    // the entered lines, oldest first (no handler, no wrapping)
    TextLineStore history;
    int historyIndex = 0;
    bool handCursor = false;
    // the line as it may be shown and kept: a line that holds a secret comes back changed (then
    // its echo shows the returned text and it stays out of the history)
    std::function<std::string(const std::string&)> echoMask;

    TavikConsole(FLT4 fractions, INT2 id_, std::unique_ptr<SimTOFunct> handler);

    void Draw() override;
    void Refresh() override;
    InputOutcome ProcessWindowInput(int action, INT2 mouse, std::string text) override;
    void SetDefaultCursor() override { graphics().SetCursor(CURSOR_IBEAM); }

    // inserts a word at the caret, with a blank before it unless one stands there
    void InsertWord(const std::string& text);
    void Paste(const std::string& text);
    // the input line becomes the first line of the text
    void SetEntryLine(const std::string& text);
    // Enter: the input line's text, left in the console as its echo above a fresh input line;
    // false when it is empty
    bool TakeInputLine(std::string& text);
    // the echo of a command line as styled runs of its literal text
    static TextLine CommandEchoLine(const std::string& text);
    void ReformatInputLine();

protected:
    void LinesAdded() override { UpdateCaret(true); }

private:
    void replace_input_line(const TextLine& line);
};
