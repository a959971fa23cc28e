#pragma once

// The menu bar drawn above the back buffer (one text line high) and its open pop-up: layout,
// drawing into the window's overlay, and the keys and clicks that move through it. Opening a
// pop-up reads the check marks again.

#include <SDL.h>

#include <atomic>
#include <functional>
#include <vector>

#include "media/MainMenu.h"

namespace media {

class QuadBatch;
class FontFaces;

class MenuBar {
public:
    explicit MenuBar(MainMenu& menu);

    // the font cell the bar is laid out in
    void SetMetrics(int charWidth, int lineHeight);
    int Height() const { return lineHeight + 4; }

    bool IsOpen() const { return open >= 0; }
    int OpenPopup() const { return open; }
    void Open(int popup);
    void Close();
    // the first pop-up whose title has this letter (lower case), -1 for none
    int PopupByMnemonic(char letter) const;

    // A key while a pop-up is open: moves the highlight, switches pop-ups, closes on Esc; the item
    // to choose (Enter, or an item's letter), -1 for none. The pop-up is closed before an item is
    // chosen.
    int Key(SDL_Keycode key);
    // A mouse event at the window point: true when the bar took it (on the bar, or anywhere while
    // a pop-up is open); chosen is set to a clicked item's id.
    bool Mouse(Uint32 type, int x, int y, int& chosen);

    // the bar and the open pop-up, in window pixels
    void Paint(QuadBatch& batch, FontFaces& font, int windowWidth, int windowHeight) const;

    // called whenever what is drawn changes (the window repaints)
    std::function<void()> onChange;

    // the pop-up's title at a window point on the bar, -1 for none
    int TitleAt(int x, int y) const;
    // the item row at a window point inside the open pop-up: its index in the pop-up, -1 for none
    int RowAt(int x, int y) const;
    // the rectangle of the open pop-up, window pixels
    void PopupRect(int& l, int& t, int& r, int& b) const;
    // the rectangle of a pop-up's title on the bar
    void TitleRect(int popup, int& l, int& r) const;

private:
    MainMenu& menu;
    int charWidth = 8, lineHeight = 16;
    // the window width the titles were last laid out for (they close up in a narrow window)
    mutable std::atomic<int> layoutWidth{0};
    // read by the drawing thread that presents a frame
    std::atomic<int> open{-1}, hot{-1};

    int row_height(const MenuItem& item) const;
    void popup_rect(int popup, int& l, int& t, int& r, int& b) const;
    void changed();
    bool selectable(const MenuItem& item) const;
    void move_hot(int step);
};

} // namespace media
