#pragma once

// The pop-up boxes the display opens over an interactive object: the pop-up text box carries a
// copy of the object while it is dragged onto another object or window space; the pop-up edit
// box edits the object's value in place; the hover box shows an object's help at the mouse.
// The text and edit boxes remember where their object came from: the display delivers a drop or
// an edit only while that place still holds the same object.

#include "ui/LineEditor.h"

// what a pop-up box remembers of its object's origin
struct PopupSource {
    // the text display the object belongs to
    INT2 sourceSpaceId;
    // the object's (kind, minor id)
    INT2 sourceObjectId;
    // (line, object index) in that display
    INT2 sourcePosition;
};

// every object of the store loses its handler: the copy in a box is plain text
void detach_handlers(TextLineStore& store);

class TavikHoverInfoTextBox : public TextDisplay {
public:
    TavikHoverInfoTextBox(FLT4 fractions, INT2 id_) : TextDisplay(fractions, id_, nullptr) {}

    void Draw() override;
    void Refresh() override { Draw(); }
    // a move outside closes the box
    InputOutcome ProcessWindowInput(int action, INT2 mouse, std::string text) override;
    void SetDefaultCursor() override { graphics().SetCursor(CURSOR_HAND); }

protected:
    void LinesAdded() override {}
};

class TavikIOIPopupTextBox : public TextDisplay, public PopupSource {
public:
    TavikIOIPopupTextBox(FLT4 fractions, INT2 id_, std::unique_ptr<SimTOFunct> handler) : TextDisplay(fractions, id_, std::move(handler)) {}

    void Draw() override;
    void Refresh() override { Draw(); }
    // moves with the mouse while held (18), released (19), left behind (17)
    InputOutcome ProcessWindowInput(int action, INT2 mouse, std::string text) override;
    void SetDefaultCursor() override { graphics().SetCursor(CURSOR_HAND); }
    void DetachHandlers() { detach_handlers(store); }

protected:
    void LinesAdded() override {}
};

class TavikIOIPopupEditBox : public EditableTextDisplay, public PopupSource {
public:
    TavikIOIPopupEditBox(FLT4 fractions, INT2 id_, std::unique_ptr<SimTOFunct> handler);

    void Draw() override;
    void Refresh() override { Draw(); }
    // Enter finishes the edit (22); Esc, a press outside and every action it does not handle
    // abandon it (17)
    InputOutcome ProcessWindowInput(int action, INT2 mouse, std::string text) override;
    void SetDefaultCursor() override { graphics().SetCursor(CURSOR_HAND); }
    virtual void SetEditText(const std::string& text, const TextStyle& style);

    void UpdateCaret(bool scroll = false) override;
    void DeleteText() override;
    // the box is as wide as its text and one cell for the caret
    void FitWidth();
    void ResetCaret();
    void Paste(const std::string& text);
    void DetachHandlers() { detach_handlers(store); }

protected:
    void LinesAdded() override {}
};
