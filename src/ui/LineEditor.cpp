/*
 * Keeps a caret and a selection on the last logical line of a text display and edits the text
 * there. Caret and selection are cell positions in that line; cell_at turns one into a window
 * rectangle by way of the wrapped line that holds it. UpdateCaret stores these rectangles and
 * DrawCaret paints from them, so UpdateCaret has to run after a change of text, caret or selection
 * and before drawing.
 */
#include "ui/LineEditor.h"

#include <algorithm>

#include "ui/Utf8Cells.h"

namespace {
const FLT4 CARET_COLOUR(211.0f / 255.0f, 211.0f / 255.0f, 211.0f / 255.0f, 0.7f);
}

FloatRect EditableTextDisplay::cell_at(int position) const
{
    auto [line, p] = store.to_wrapped_position(store.last(), position);
    FloatRect r = store.lines[line].caret_rect(p);
    const float dy = top - VisibleTop();
    return FloatRect(r.left + left, r.top + dy, r.right + left, r.bottom + dy);
}

void EditableTextDisplay::UpdateCaret(bool scroll)
{
    // InputLength() itself is allowed: the caret may stand one cell past the last character.
    caret = std::clamp(caret, 0, InputLength());
    // Scrolling comes first because cell_at works from VisibleTop().
    if (scroll) ScrollToEnd();
    caretRect = cell_at(caret);
    if (HasSelection()) {
        const FloatRect lo = cell_at(std::min(selectionStart, selectionEnd));
        const FloatRect hi = cell_at(std::max(selectionStart, selectionEnd));
        selectionRect = FloatRect(lo.left, lo.top, hi.right, hi.bottom);
    }
}

bool EditableTextDisplay::CaretLeft()
{
    if (caret < 1) return false;
    caret--;
    UpdateCaret(true);
    return true;
}

bool EditableTextDisplay::CaretRight()
{
    if (caret >= InputLength()) return false;
    caret++;
    UpdateCaret(true);
    return true;
}

void EditableTextDisplay::CaretEnd()
{
    caret = InputLength();
    UpdateCaret(true);
}

void EditableTextDisplay::CaretHome()
{
    caret = 0;
    UpdateCaret(true);
}

void EditableTextDisplay::DeleteText()
{
    if (!HasSelection()) {
        auto [line, p] = store.to_wrapped_position(store.last(), caret);
        store.lines[line].delete_char(p);
        return;
    }
    const int lo = std::min(selectionStart, selectionEnd);
    const int hi = std::min(std::max(selectionStart, selectionEnd), InputLength() - 1);
    // The text closes up after a deletion, so the same position lo is used again: a selection of 2
    // to 4 takes three deletions at 2. The wrapped line is looked up anew because the wrapping may
    // have changed.
    for (int i = lo; i <= hi; i++) {
        auto [line, p] = store.to_wrapped_position(store.last(), lo);
        store.lines[line].delete_char(p);
    }
    ClearSelection();
    caret = lo;
}

void EditableTextDisplay::InsertAtCaret(const std::string& text)
{
    auto [line, p] = store.to_wrapped_position(store.last(), caret);
    store.lines[line].insert_text(p, text);
}

void EditableTextDisplay::SelectWord()
{
    const std::string T = InputText();
    const int n = utf8_length(T);
    const int c = caret;
    if (c < 0 || c > n) {
        selectionStart = selectionEnd = 0;
        return;
    }
    int end = n - 1;
    for (int i = c; i < n; i++)
        if (utf8_char_at(T, i) == " ") {
            end = i - 1;
            break;
        }
    int start = 0;
    // In "ab cde f" with the caret at 4 the two scans stop at the spaces 6 and 2, which selects 3
    // to 5. A caret just past the text starts from the last character.
    for (int i = std::min(c, n - 1); i >= 0; i--)
        if (utf8_char_at(T, i) == " ") {
            start = i + 1;
            break;
        }
    selectionStart = start;
    selectionEnd = end;
}

std::string EditableTextDisplay::CopiedText() const
{
    const std::string T = InputText();
    if (!HasSelection()) return utf8_char_at(T, caret);
    const int lo = std::min(selectionStart, selectionEnd);
    const int hi = std::max(selectionStart, selectionEnd);
    return utf8_substr(T, lo, hi - lo + 1);
}

void EditableTextDisplay::ExtendSelection(int action)
{
    switch (action) {
    case WINACTION_SHIFTLEFT:
    case WINACTION_SHIFTRIGHT:
        if (!HasSelection()) selectionStart = selectionEnd = caret;
        if (action == WINACTION_SHIFTLEFT ? CaretLeft() : CaretRight()) {
            selectionEnd += action == WINACTION_SHIFTLEFT ? -1 : 1;
            // The caret move has already refreshed the rectangles, but with the old selectionEnd,
            // so the highlight is computed again.
            UpdateCaret(true);
        }
        break;
    case WINACTION_SHIFTEND:
        selectionStart = selectionEnd = caret;
        CaretEnd();
        selectionEnd = caret;
        UpdateCaret(true);
        break;
    case WINACTION_SHIFTHOME:
        selectionStart = selectionEnd = caret;
        caret = 0;
        UpdateCaret(true);
        selectionEnd = 0;
        UpdateCaret(true);
        break;
    default: break;
    }
}

bool EditableTextDisplay::PositionAt(INT2 mouse, int& position) const
{
    auto [line, object, p] = CharAt(mouse);
    // On a miss, position keeps the value the caller gave it.
    if (line < 0 || object < 0 || p < 0 || !InLastLine(line)) return false;
    position = store.to_logical_position(line, p);
    return true;
}

void EditableTextDisplay::DrawCaret()
{
    const FloatRect& r = HasSelection() ? selectionRect : caretRect;
    if (top <= r.top && r.bottom <= bottom && r.right <= right) graphics().FillRectangle(r, CARET_COLOUR);
}
