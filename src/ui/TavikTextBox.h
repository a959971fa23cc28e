#pragma once

// TavikTextBox: the data box, one field per line (an interactive label, then the value) above
// one empty last line. A double click maximises it; a click on a field's label goes to its
// handler (which may ask for a pop-up text box); the wheel scrolls it.

#include "ui/TextDisplay.h"

class TavikTextBox : public TextDisplay {
public:
    TavikTextBox(FLT4 fractions, INT2 id_, std::unique_ptr<SimTOFunct> handler) : TextDisplay(fractions, id_, std::move(handler)) {}

    void Draw() override;
    void Refresh() override { Draw(); }
    InputOutcome ProcessWindowInput(int action, INT2 mouse, std::string text) override;
    void SetDefaultCursor() override { graphics().SetCursor(CURSOR_HAND); }

protected:
    void LinesAdded() override {}
};

// the wheel's notches scroll a text display (kept within its lines)
void scroll_by_notches(TextDisplay& display, const std::string& notches);
