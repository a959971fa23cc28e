/*
 * Lays out, paints and operates a one-line menu bar with at most one pop-up open below it. Two
 * atomics carry the state: open is the index of the shown pop-up and hot its highlighted row, -1
 * for none in both. Key and Mouse change them and hand a chosen item's id back to the caller
 * instead of running it, while changed() asks for a repaint. Hit tests and painting share
 * TitleRect, popup_rect and row_height, so both work on the same rectangles. Paint also records
 * the window width for which TitleRect closes the titles up.
 */
#include "media/MenuBar.h"

#include <algorithm>

#include "media/GlDevice.h"

namespace media {

namespace {

const FLT4 BAR_COLOUR(0.94f, 0.94f, 0.94f, 1.0f);
const FLT4 TEXT_COLOUR(0.0f, 0.0f, 0.0f, 1.0f);
const FLT4 GREY_TEXT(0.55f, 0.55f, 0.55f, 1.0f);
const FLT4 HOT_COLOUR(0.0f, 0.47f, 0.84f, 1.0f);
const FLT4 HOT_TEXT(1.0f, 1.0f, 1.0f, 1.0f);
const FLT4 EDGE_COLOUR(0.6f, 0.6f, 0.6f, 1.0f);

constexpr int SEPARATOR_HEIGHT = 7;

} // namespace

MenuBar::MenuBar(MainMenu& menu_) : menu(menu_) {}

void MenuBar::SetMetrics(int cw, int lh)
{
    // Both are kept at 1 or more, so that titles and rows never shrink to nothing on an empty font
    // cell.
    charWidth = std::max(1, cw);
    lineHeight = std::max(1, lh);
}

void MenuBar::changed()
{
    if (onChange) onChange();
}

void MenuBar::Open(int popup)
{
    if (popup < 0 || popup >= (int)menu_popups().size()) return;
    // The check marks are read before open is stored, because the drawing thread may paint the
    // pop-up as soon as open names it.
    menu.RefreshChecks();
    open = popup;
    hot = -1;
    changed();
}

void MenuBar::Close()
{
    // Closing a closed bar asks for no repaint, so callers may close again after Key or Mouse
    // already did.
    if (open < 0) return;
    open = -1;
    hot = -1;
    changed();
}

int MenuBar::PopupByMnemonic(char letter) const
{
    const auto& popups = menu_popups();
    for (int i = 0; i < (int)popups.size(); i++)
        if (mnemonic_of(popups[i].title) == letter) return i;
    return -1;
}

void MenuBar::TitleRect(int popup, int& l, int& r) const
{
    // With 8-pixel cells, 20 letters and 5 titles the gap is 16 and the titles take 160 + 80 = 240
    // pixels. In a window 220 wide the gap becomes (220 - 160) / 5 = 12. An empty list never
    // reaches the division, since 0 is not larger than layoutWidth.
    const auto& popups = menu_popups();
    // two cells between titles, less when the window is too narrow for that (at least 4 pixels)
    int letters = 0;
    for (const MenuPopup& p : popups) letters += (int)item_label(p.title).size();
    int gap = 2 * charWidth;
    if (layoutWidth > 0 && letters * charWidth + gap * (int)popups.size() > layoutWidth)
        gap = std::max(4, (layoutWidth - letters * charWidth) / (int)popups.size());
    int x = gap / 4;
    for (int i = 0; i < (int)popups.size(); i++) {
        const int w = (int)item_label(popups[i].title).size() * charWidth + gap;
        if (i == popup) {
            l = x;
            r = x + w;
            return;
        }
        x += w;
    }
    // An index that matches no title gets an empty range behind the last one, which no point can
    // hit.
    l = r = x;
}

int MenuBar::TitleAt(int x, int y) const
{
    if (y < 0 || y >= Height()) return -1;
    for (int i = 0; i < (int)menu_popups().size(); i++) {
        int l = 0, r = 0;
        TitleRect(i, l, r);
        if (x >= l && x < r) return i;
    }
    return -1;
}

int MenuBar::row_height(const MenuItem& item) const { return item.kind == MenuKind::Separator ? SEPARATOR_HEIGHT : lineHeight + 4; }

void MenuBar::PopupRect(int& l, int& t, int& r, int& b) const { popup_rect(open, l, t, r, b); }

void MenuBar::popup_rect(int popup, int& l, int& t, int& r, int& b) const
{
    l = t = r = b = 0;
    if (popup < 0) return;
    // Only negative indexes are turned away above; the upper bound rests on Open, which stores
    // nothing outside the list.
    const MenuPopup& p = menu_popups()[popup];
    size_t label = 0, key = 0;
    int height = 0;
    for (const MenuItem& m : p.items) {
        label = std::max(label, item_label(m.text).size());
        key = std::max(key, item_key_text(m.text).size());
        height += row_height(m);
    }
    int titleRight = 0;
    TitleRect(popup, l, titleRight);
    t = Height();
    // the check column, the label, a gap, the key text
    r = l + (int)(2 + label + 3 + key + 1) * charWidth;
    // The 2 extra pixels are the edge, one above the rows and one below. RowAt and Paint therefore
    // both start their rows at t + 1.
    b = t + height + 2;
}

int MenuBar::RowAt(int x, int y) const
{
    int l, t, r, b;
    PopupRect(l, t, r, b);
    // The one-pixel edge at the top and bottom belongs to no row. A closed bar has an all-zero
    // rectangle and ends here too, before open is used as an index.
    if (open < 0 || x < l || x >= r || y < t + 1 || y >= b - 1) return -1;
    int rowTop = t + 1;
    const auto& items = menu_popups()[open].items;
    for (int i = 0; i < (int)items.size(); i++) {
        const int h = row_height(items[i]);
        if (y >= rowTop && y < rowTop + h) return i;
        rowTop += h;
    }
    return -1;
}

// Enabled is asked anew on each call, so an item that goes grey while the pop-up is open can no
// longer be chosen.
bool MenuBar::selectable(const MenuItem& item) const { return item.kind != MenuKind::Separator && menu.Enabled(item.id); }

void MenuBar::move_hot(int step)
{
    const auto& items = menu_popups()[open].items;
    const int n = (int)items.size();
    int i = hot;
    for (int tries = 0; tries < n; tries++) {
        // Without a highlight, Down starts at the first row and Up at the last. Otherwise the step
        // wraps: with 5 rows, Up from row 0 gives (0 - 1 + 5) % 5 = 4. Adding n keeps the left
        // side of % from going negative.
        i = i < 0 ? (step > 0 ? 0 : n - 1) : (i + step + n) % n;
        // Separators and disabled items are stepped over. After n tries without a hit the
        // highlight stays where it was, which also ends the search in a pop-up that has nothing to
        // select.
        if (selectable(items[i])) {
            hot = i;
            return;
        }
    }
}

int MenuBar::Key(SDL_Keycode key)
{
    if (open < 0) return -1;
    const auto& popups = menu_popups();
    const auto& items = popups[open].items;
    switch (key) {
    case SDLK_ESCAPE: Close(); return -1;
    case SDLK_DOWN: move_hot(1); break;
    case SDLK_UP: move_hot(-1); break;
    // Left from the first of 5 pop-ups gives (0 + 4) % 5 = 4, the last. Open reports the change
    // itself, so these cases return before the changed() at the end.
    case SDLK_LEFT: Open((open + (int)popups.size() - 1) % (int)popups.size()); return -1;
    case SDLK_RIGHT: Open((open + 1) % (int)popups.size()); return -1;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        if (hot >= 0 && selectable(items[hot])) {
            // The id is taken before Close, which resets hot to -1 and would leave no row to look
            // up.
            const int id = items[hot].id;
            Close();
            return id;
        }
        return -1;
    default:
        // Letter and digit keycodes equal their ASCII values, so the cast gives the lower-case
        // character to compare. The first selectable item with that mnemonic wins.
        if ((key >= SDLK_a && key <= SDLK_z) || (key >= SDLK_0 && key <= SDLK_9)) {
            for (const MenuItem& m : items)
                if (selectable(m) && mnemonic_of(m.text) == (char)key) {
                    Close();
                    return m.id;
                }
        }
        return -1;
    }
    changed();
    return -1;
}

bool MenuBar::Mouse(Uint32 type, int x, int y, int& chosen)
{
    chosen = -1;
    const int title = TitleAt(x, y);
    if (type == SDL_MOUSEBUTTONDOWN) {
        if (title >= 0) {
            // A press on the title of the open pop-up closes it; a press on another title switches
            // straight to that one.
            if (title == open) Close();
            else Open(title);
            return true;
        }
        if (open < 0) return y < Height();
        const int row = RowAt(x, y);
        if (row < 0) {
            // a click outside the pop-up closes it and does nothing else
            Close();
            return true;
        }
        const MenuItem& m = menu_popups()[open].items[row];
        // A press on a separator or a disabled item is taken but leaves the pop-up open and chosen
        // at -1.
        if (selectable(m)) {
            Close();
            chosen = m.id;
        }
        return true;
    }
    if (type == SDL_MOUSEMOTION && open >= 0) {
        // Hovering switches pop-ups only once one is open. Open also moves the index, so the row
        // below is looked up in the new pop-up.
        if (title >= 0 && title != open) Open(title);
        const int row = RowAt(x, y);
        const int newHot = row >= 0 && selectable(menu_popups()[open].items[row]) ? row : -1;
        // Mouse moves within one row ask for no repaint.
        if (newHot != hot) {
            hot = newHot;
            changed();
        }
        return true;
    }
    return open >= 0 || y < Height();
}

void MenuBar::Paint(QuadBatch& batch, FontFaces& font, int windowWidth, int windowHeight) const
{
    (void)windowHeight;
    // Stored even though Paint is const: later hit tests must lay the titles out for the width
    // they were last painted at.
    layoutWidth = windowWidth;
    // the state as it is now: the window thread may change it meanwhile
    const int shown = open, shownHot = hot;
    const auto& popups = menu_popups();
    const float top = 2.0f;
    batch.fill(font, 0, 0, (float)windowWidth, (float)Height(), BAR_COLOUR);
    for (int i = 0; i < (int)popups.size(); i++) {
        int l = 0, r = 0;
        TitleRect(i, l, r);
        if (i == shown) batch.fill(font, (float)l, 0, (float)r, (float)Height(), HOT_COLOUR);
        const FLT4 colour = i == shown ? HOT_TEXT : TEXT_COLOUR;
        batch.text(font, item_label(popups[i].title), (float)(l + (r - l - (int)item_label(popups[i].title).size() * charWidth) / 2), top, 0,
                   colour);
    }
    if (shown < 0) return;
    int l, t, r, b;
    popup_rect(shown, l, t, r, b);
    // The edge is a full rectangle in the edge colour with the background laid over it one pixel
    // further in, so the order of the two fills matters.
    batch.fill(font, (float)l, (float)t, (float)r, (float)b, EDGE_COLOUR);
    batch.fill(font, (float)l + 1, (float)t + 1, (float)r - 1, (float)b - 1, BAR_COLOUR);
    int rowTop = t + 1;
    const auto& items = popups[shown].items;
    size_t label = 0;
    // The widest label is measured as in popup_rect, so that the key texts start in the column for
    // which that rectangle left room.
    for (const MenuItem& m : items) label = std::max(label, item_label(m.text).size());
    for (int i = 0; i < (int)items.size(); i++) {
        const MenuItem& m = items[i];
        const int h = row_height(m);
        if (m.kind == MenuKind::Separator) {
            // A row 7 high gives h / 2 = 3, so the line is one pixel thick with 3 pixels free
            // above and below it.
            batch.fill(font, (float)l + 4, (float)rowTop + h / 2, (float)r - 4, (float)rowTop + h / 2 + 1, EDGE_COLOUR);
        }
        else {
            const bool isHot = i == shownHot;
            if (isHot) batch.fill(font, (float)l + 1, (float)rowTop, (float)r - 1, (float)(rowTop + h), HOT_COLOUR);
            const FLT4 colour = !menu.Enabled(m.id) ? GREY_TEXT : isHot ? HOT_TEXT : TEXT_COLOUR;
            if (menu.Checked(m.id)) batch.text(font, "\u2713", (float)l + charWidth / 2, (float)rowTop + 2, 0, colour);
            batch.text(font, item_label(m.text), (float)(l + 2 * charWidth), (float)rowTop + 2, 0, colour);
            const std::string key = item_key_text(m.text);
            if (!key.empty()) batch.text(font, key, (float)(l + (int)(2 + label + 3) * charWidth), (float)rowTop + 2, 0, colour);
        }
        rowTop += h;
    }
}

} // namespace media
