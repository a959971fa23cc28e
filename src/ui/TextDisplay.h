#pragma once

// TextDisplay: the lines of a text panel (the console text, the data box) as parsed text
// objects. A panel always holds at least one line; its last line is kept empty by its users
// (the data box inserts its fields before it).

#include <string>
#include <vector>

#include "ui/ConsoleMarkup.h"

class TextDisplay {
    std::vector<std::vector<MarkupObject>> lines{std::vector<MarkupObject>(1)};

public:
    // Empties the panel, leaving one empty line.
    void ClearText() { lines.assign(1, std::vector<MarkupObject>(1)); }

    int GetNumLines() const { return (int)lines.size(); }

    // Parses the marked-up text as one line and inserts it before the line at index (clamped to
    // the panel: a negative index inserts first, one past the end appends).
    void InsertMarkedUpTextLine(int index, const std::string& text)
    {
        if (index < 0) index = 0;
        if (index > (int)lines.size()) index = (int)lines.size();
        lines.insert(lines.begin() + index, parse_markup(text));
    }
    void AddMarkedUpTextLine(const std::string& text) { lines.push_back(parse_markup(text)); }

    // The objects of a line; an index outside the panel gives an empty list.
    std::vector<MarkupObject> GetLine(int index) const
    {
        if (index < 0 || index >= (int)lines.size()) return {};
        return lines[index];
    }
    // The visible text of a line (empty outside the panel).
    std::string GetLineText(int index) const { return markup_plain_text(GetLine(index)); }

    // Sets the text of one object of a line; false when the line or object does not exist.
    bool SetObjectText(int index, int object, const std::string& text)
    {
        if (index < 0 || index >= (int)lines.size()) return false;
        if (object < 0 || object >= (int)lines[index].size()) return false;
        lines[index][object].text = text;
        return true;
    }
};
