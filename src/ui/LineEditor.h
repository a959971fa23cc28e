#pragma once

// EditableTextDisplay: a text display whose last logical line is edited with a caret and a
// selection (the console's input line, the pop-up edit box's text). Positions count character
// cells of the whole logical line; the selection covers both of its ends.

#include <string>

#include "ui/TextDisplay.h"

class EditableTextDisplay : public TextDisplay {
public:
    int caret = 0;
    int selectionStart = 0;
    int selectionEnd = 0;
    FloatRect caretRect;
    FloatRect selectionRect;

    EditableTextDisplay(FLT4 fractions, INT2 id_, std::unique_ptr<SimTOFunct> handler) : TextDisplay(fractions, id_, std::move(handler)) {}

    // the edited text and its length
    std::string InputText() const { return store.logical_text(store.last()); }
    int InputLength() const { return store.logical_length(store.last()); }
    // the first store line of the edited line
    int InputStart() const { return store.group_start(store.last()); }

    bool HasSelection() const { return selectionStart != selectionEnd; }
    void ClearSelection() { selectionStart = selectionEnd = 0; }

    // the caret clamped to the text, its cell and the selection's highlight in window pixels
    virtual void UpdateCaret(bool scroll);
    bool CaretLeft();
    bool CaretRight();
    void CaretEnd();
    void CaretHome();
    // removes the character at the caret, or the selected characters
    virtual void DeleteText();
    // inserts plain text at the caret (nothing in it is markup)
    void InsertAtCaret(const std::string& text);
    // a double click: the word around the caret
    void SelectWord();
    // the caret's character, or the selected characters
    std::string CopiedText() const;
    // Shift + Left / Right / End / Home
    void ExtendSelection(int action);
    // a click or drag in the edited line at the mouse: true when the mouse is on its text
    bool PositionAt(INT2 mouse, int& position) const;
    // fills the caret block, or the selection's highlight, when inside the space
    void DrawCaret();

private:
    FloatRect cell_at(int position) const;
};
