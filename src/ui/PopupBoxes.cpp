/*
 * Draws three kinds of pop-up box and turns their input into outcomes. None of them closes itself:
 * each passes input through TextInput first and then asks its caller for a close, a move or a
 * redraw. The edit box keeps its caret, selection and width in step with a single line of text.
 * After a text change it therefore refits the width and then updates the caret.
 */
#include "ui/PopupBoxes.h"

#include "text/StringUtils.h"
#include "ui/TerminalDisplay.h"
#include "ui/Utf8Cells.h"

// Walks lines and objects by reference, so the stored objects themselves are detached and not
// copies.
void detach_handlers(TextLineStore& store)
{
    for (auto& line : store.lines)
        for (auto& object : line.objects) object.detach_handler();
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// hover box

void TavikHoverInfoTextBox::Draw()
{
    FillBackground();
    LayOutText(true);
}

InputOutcome TavikHoverInfoTextBox::ProcessWindowInput(int action, INT2 mouse, std::string)
{
    InputOutcome outcome;
    TextInput(outcome, action, mouse);
    // Leaving the box is enough to ask for its closing; no click is needed.
    if (action == WINACTION_MOUSEMOVE && !Contains(mouse)) outcome.set(id, mouse, OUTCOME_CLOSESPACE);
    return outcome;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// pop-up text box

void TavikIOIPopupTextBox::Draw()
{
    FillBackground();
    LayOutText(true);
}

InputOutcome TavikIOIPopupTextBox::ProcessWindowInput(int action, INT2 mouse, std::string)
{
    InputOutcome outcome;
    TextInput(outcome, action, mouse);
    if (action == WINACTION_LEFTUP) outcome.set(id, mouse, OUTCOME_POPUPDROPPED);
    else if (action == WINACTION_MOUSEMOVE) {
        if (leftHeld) {
            const float dx = (float)(mouse.x - dragAnchor.x), dy = (float)(mouse.y - dragAnchor.y);
            // All four edges move by the same amount, so the size is kept. With the anchor at
            // (100, 50) and the mouse at (104, 47), left and right gain 4 and top and bottom lose
            // 3. The anchor then follows, so the next move adds only its own part.
            left += dx;
            right += dx;
            top += dy;
            bottom += dy;
            dragAnchor = mouse;
            outcome.add(id, mouse, OUTCOME_POPUPDRAGGED);
        }
        // Tested after the shift, so a box that has just followed the mouse is judged by its new
        // place.
        if (!Contains(mouse)) outcome.set(id, mouse, OUTCOME_CLOSESPACE);
    }
    return outcome;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// pop-up edit box

TavikIOIPopupEditBox::TavikIOIPopupEditBox(FLT4 fractions, INT2 id_, std::unique_ptr<SimTOFunct> handler)
    : EditableTextDisplay(fractions, id_, std::move(handler))
{
    // Gives the box its caret and width before the first draw. FitWidth reads the first object of
    // the first line, so the base constructor must have provided one.
    ResetCaret();
}

void TavikIOIPopupEditBox::SetEditText(const std::string& text, const TextStyle& style)
{
    SetTextLine(text, style);
    // The old caret and selection refer to the replaced text, so the caret goes to the end of the
    // new one.
    ResetCaret();
}

// The argument is ignored, and the base is given false whatever the caller passes.
void TavikIOIPopupEditBox::UpdateCaret(bool) { EditableTextDisplay::UpdateCaret(false); }

// Serves Backspace, Delete and typing over a selection, so each of them also shrinks the box.
void TavikIOIPopupEditBox::DeleteText()
{
    EditableTextDisplay::DeleteText();
    FitWidth();
    UpdateCaret();
}

// The left edge stays fixed and one caret cell is added, so a caret behind the last character
// still fits: text 80 wide with a cell of 8 gives a width of 88.
void TavikIOIPopupEditBox::FitWidth()
{
    const TextLine& line = store.lines[0];
    const float cell = line.caret_rect(caret).width();
    const FloatRect& o = line.objects[0].rect;
    right = left + (o.right - o.left) + cell;
    width = right - left;
}

void TavikIOIPopupEditBox::ResetCaret()
{
    caret = InputLength();
    FitWidth();
    ClearSelection();
    UpdateCaret();
}

void TavikIOIPopupEditBox::Paste(const std::string& text)
{
    if (text.empty()) return;
    ClearSelection();
    // The box has one line, so only the piece before the first line break is inserted: of "abc"
    // and "def" on two lines, just "abc". The selection is dropped beforehand, so pasting does not
    // replace the selected text.
    const std::vector<std::string> pieces = SplitText(text, "\r", "\n");
    if (!pieces.empty()) InsertAtCaret(strip_control_characters(pieces[0]));
    FitWidth();
    UpdateCaret();
}

void TavikIOIPopupEditBox::Draw()
{
    FillBackground();
    LayOutText(true);
    DrawCaret();
    DrawOuterFrame();
}

InputOutcome TavikIOIPopupEditBox::ProcessWindowInput(int action, INT2 mouse, std::string text)
{
    InputOutcome outcome;
    TextInput(outcome, action, mouse);
    switch (action) {
    case WINACTION_LEFTDOWN: {
        // Checked before the active flag, so a press outside abandons the edit in either case.
        if (!Contains(mouse)) {
            outcome.set(id, mouse, OUTCOME_CLOSESPACE);
            break;
        }
        if (!active) break;
        int act = action;
        CheckDoubleClick(act);
        int position = 0;
        // A single click collapses the selection onto the caret, which also fixes the start for a
        // following drag. That drag moves only selectionEnd.
        if (PositionAt(mouse, position)) {
            caret = position;
            if (act == WINACTION_DOUBLECLICK) SelectWord();
            else selectionStart = selectionEnd = position;
        }
        UpdateCaret();
        break;
    }
    case WINACTION_RIGHTDOWN:
        if (!Contains(mouse)) outcome.set(id, mouse, OUTCOME_CLOSESPACE);
        else ClearSelection();
        break;
    // Has its own case because the default would close the box on every button release.
    case WINACTION_LEFTUP: break;
    case WINACTION_MOUSEMOVE: {
        int position = 0;
        if (active && leftHeld && PositionAt(mouse, position)) {
            selectionEnd = position;
            UpdateCaret();
            outcome.set(id, mouse, OUTCOME_DRAWTYPE);
        }
        break;
    }
    case WINACTION_CHAR: {
        outcome.set2(id, mouse, OUTCOME_COMPLETEWORD, OUTCOME_DRAWTYPE);
        // A selection goes first, so that the typed text takes its place.
        if (HasSelection()) DeleteText();
        const std::string typed = strip_control_characters(text);
        InsertAtCaret(typed);
        // Advances by utf8_length and not by the byte count. Control characters are already
        // stripped, so the count covers only what was inserted. The caret must move before
        // FitWidth, which measures the cell at the caret.
        caret += utf8_length(typed);
        FitWidth();
        UpdateCaret();
        // Hands over the whole line rather than the typed character, to go with the word
        // completion request.
        outcome.text = InputText();
        break;
    }
    case WINACTION_ENTER: outcome.set(id, mouse, OUTCOME_EDITFINISHED); break;
    case WINACTION_BACKSPACE:
        // Backspace is a step to the left followed by a delete; when CaretLeft reports false,
        // nothing is removed.
        if (CaretLeft()) DeleteText();
        UpdateCaret();
        outcome.set(id, mouse, OUTCOME_DRAWALL);
        break;
    case WINACTION_DELETE:
        DeleteText();
        UpdateCaret();
        outcome.set(id, mouse, OUTCOME_DRAWALL);
        break;
    case WINACTION_LEFT:
    case WINACTION_RIGHT:
    case WINACTION_END:
    case WINACTION_HOME:
        // Moving without Shift gives up the selection, whereas the Shift variants below extend it.
        ClearSelection();
        if (action == WINACTION_LEFT) CaretLeft();
        else if (action == WINACTION_RIGHT) CaretRight();
        else if (action == WINACTION_END) CaretEnd();
        else CaretHome();
        outcome.set(id, mouse, OUTCOME_DRAWTYPE);
        break;
    case WINACTION_SHIFTLEFT:
    case WINACTION_SHIFTRIGHT:
    case WINACTION_SHIFTEND:
    case WINACTION_SHIFTHOME:
        ExtendSelection(action);
        outcome.set(id, mouse, OUTCOME_DRAWTYPE);
        break;
    case WINACTION_COPY:
        graphics().CopyTextToClipboard(CopiedText());
        // taken: the console behind the box does not copy its own line over it
        outcome.set(id, mouse, OUTCOME_NONE);
        break;
    case WINACTION_PASTE:
        Paste(text);
        outcome.set(id, mouse, OUTCOME_DRAWTYPE);
        break;
    default:
        // Esc and everything the box does not handle abandon the edit
        outcome.set(id, mouse, OUTCOME_CLOSESPACE);
        break;
    }
    return outcome;
}
