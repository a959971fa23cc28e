#pragma once

// TextDisplay: the window space that shows the lines of a TextLineStore from a first visible
// line downwards, wrapped at the space's width: the base of the console, the data box and the
// pop-up boxes. It adds to the window space: the store, scrolling, maximising and resizing with
// re-wrapping, hit tests of the text under the mouse and the copy of one object for a pop-up.

#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>

#include "ui/TextLineStore.h"
#include "ui/WinSpace.h"

class TextDisplay : public WinSpace {
public:
    TextLineStore store;
    int firstLine = 0;
    // the store's wrap width follows the space's width
    bool wrapToWidth = true;
    // the simulation's state lock (none: objects are always refreshed)
    std::mutex* stateMutex = nullptr;

    TextDisplay(FLT4 fractions, INT2 id_, std::unique_ptr<SimTOFunct> handler);

    void AddTextLine(const std::string& text, const TextStyle& style);
    void AddMarkedUpTextLine(const std::string& text);
    void InsertMarkedUpTextLine(int index, const std::string& text);
    void ClearText();
    void SetTextLine(const std::string& text, const TextStyle& style);
    // wraps the visible lines; with refreshAndDraw their objects are refreshed (when the state
    // may be read) and they are drawn
    void LayOutText(bool refreshAndDraw);
    void DrawText();
    void ScrollToEnd();
    // the shared handling of text spaces: the window space's, with re-wrapping on a border drag
    void TextInput(InputOutcome& outcome, int action, INT2 mouse);
    void Resize(FloatRect delta) override;
    void ToggleMaximise(INT2 mouse, InputOutcome& outcome);
    bool InLastLine(int line) const;
    std::pair<int, int> ObjectAt(INT2 mouse) const;
    std::tuple<int, int, int> CharAt(INT2 mouse) const;
    // a line holding a copy of one object, placed where the object is shown
    TextLine CopyObjectLine(int line, int object) const;
    TextObject& ObjectAtPosition(int line, int object) { return store.line_at(line).object_at(object); }
    // the top of the first visible line (the store's y of the space's top edge)
    float VisibleTop() const { return store.line_at(firstLine).first_rect().top; }

protected:
    // after lines were added: the view follows the end
    virtual void LinesAdded() { ScrollToEnd(); }
    void follow_width()
    {
        if (wrapToWidth) store.wrapWidth = width;
    }
};

// the style of a fresh input line: yellow, bold
TextStyle input_line_style();
