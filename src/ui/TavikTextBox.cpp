/*
 * Lays out and draws a text display, scrolls it, and passes clicks on its objects to their
 * handlers. ProcessWindowInput lets TextInput see the action first; a press then counts just when
 * the box is active and under the mouse.
 */
#include "ui/TavikTextBox.h"

#include <algorithm>

#include "text/TextToValue.h"

void scroll_by_notches(TextDisplay& display, const std::string& notches)
{
    display.firstLine = std::clamp(display.firstLine - TextToValue<int>(TextWithUnit(notches, "")), 0, display.store.last());
}

void TavikTextBox::Draw()
{
    FillBackground();
    LayOutText(true);
    DrawFrame();
}

InputOutcome TavikTextBox::ProcessWindowInput(int action, INT2 mouse, std::string text)
{
    InputOutcome outcome;
    TextInput(outcome, action, mouse);
    const bool here = active && Contains(mouse);
    switch (action) {
    case WINACTION_LEFTDOWN: {
        if (!here) break;
        int act = action;
        // Tested before the handler, so a double click on a label maximises the box and does not
        // reach the handler.
        if (CheckDoubleClick(act)) {
            ToggleMaximise(mouse, outcome);
            break;
        }
        auto [line, object] = ObjectAt(mouse);
        if (line >= 0 && object >= 0 && store.lines[line].objects[object].handler) {
            if (store.lines[line].objects[object].CallHandler(WINACTION_LEFTDOWN).code == OUTCOME_POPUPTEXTBOX)
                outcome.add(id, mouse, OUTCOME_POPUPTEXTBOX);
        }
        break;
    }
    case WINACTION_RIGHTDOWN: {
        if (!here) break;
        auto [line, object] = ObjectAt(mouse);
        if (line >= 0 && object >= 0 && store.lines[line].objects[object].handler)
            store.lines[line].objects[object].CallHandler(WINACTION_RIGHTDOWN);
        break;
    }
    case WINACTION_WHEEL:
        // The wheel is handed back when the box is inactive, wherever the mouse is.
        if (!active) {
            outcome.set(id, mouse, OUTCOME_NOTFORME);
            break;
        }
        outcome.set(id, mouse, OUTCOME_DRAWALL);
        scroll_by_notches(*this, text);
        break;
    default: break;
    }
    return outcome;
}
