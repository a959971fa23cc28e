// The help texts of the console objects, read once at construction from their notation
// (Simulation_ObjectTextHelp.inc) into objectHelpTable, keyed by (kind, minor): a kind with one
// text has it at minor 0; a kind with a text per item has the kind's head followed by the item's
// description at the item's minor (the slots below it that no item has hold empty texts).

#include <map>
#include <string>
#include <vector>

#include "simulation/Simulation.h"

namespace {

const char* const helpSource =
#include "simulation/Simulation_ObjectTextHelp.inc"
    ;

const std::string lineFeedMark = "\xE2\x8F\x8E";
const std::string yellow = "[tc1,1,0,1/tc]";

// A text in the notation: Y"..." and "..." lines, joined where a line-feed mark stands between
// them; two marks in a row enclose an empty line, a mark at the end ends the text with a line feed.
std::string read_text(const std::string& notation)
{
    std::string text;
    size_t at = 0;
    while (at < notation.size()) {
        if (notation.compare(at, lineFeedMark.size(), lineFeedMark) == 0) {
            text += "\n";
            at += lineFeedMark.size();
        }
        else if (notation[at] == 'Y' && at + 1 < notation.size() && notation[at + 1] == '"') {
            text += yellow;
            at++;
        }
        else if (notation[at] == '"') {
            // a quoted line ends at the quote that a line-feed mark or the end of the text follows
            size_t end = at + 1;
            for (;; end++) {
                end = notation.find('"', end);
                if (end == std::string::npos) return text;
                if (end + 1 == notation.size() || notation.compare(end + 1, lineFeedMark.size(), lineFeedMark) == 0) break;
            }
            text += notation.substr(at + 1, end - at - 1);
            at = end + 1;
        }
        else at++;
    }
    return text;
}

int read_number(const std::string& text, size_t& at)
{
    int value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') value = value * 10 + (text[at++] - '0');
    return value;
}

} // namespace

void Simulation::BuildInteractiveObjectInfo()
{
    objectHelpTable.clear();
    // the per-item kinds' descriptions by minor, for the kinds that take another's
    std::map<int, std::map<int, std::string>> descriptions;
    std::map<int, std::string> heads;
    int itemKind = -1;
    size_t start = 0;
    const std::string source = helpSource;
    while (start < source.size()) {
        size_t end = source.find('\n', start);
        if (end == std::string::npos) end = source.size();
        const std::string line = source.substr(start, end - start);
        start = end + 1;

        if (line.rfind("Kind ", 0) == 0) {
            size_t at = 5;
            itemKind = read_number(line, at);
        }
        else if (line.rfind("Head: ", 0) == 0 && itemKind >= 0) heads[itemKind] = read_text(line.substr(6));
        else if (line.rfind("Descriptions: those of kind ", 0) == 0 && itemKind >= 0) {
            size_t at = 28;
            descriptions[itemKind] = descriptions[read_number(line, at)];
        }
        else if (line.rfind("- ", 0) == 0) {
            const size_t colon = line.find(": ");
            if (colon == std::string::npos) continue;
            size_t at = 2;
            const int first = read_number(line, at);
            const std::string notation = line.substr(colon + 2);
            if (itemKind < 0) {
                // one text: "- K", "- K to M" or "- K and M"
                int last = first;
                if (line.compare(at, 4, " to ") == 0 || line.compare(at, 5, " and ") == 0) {
                    at += line[at + 1] == 't' ? 4 : 5;
                    last = read_number(line, at);
                }
                const std::string text = read_text(notation);
                for (int kind = first; kind <= last; kind++) objectHelpTable.push_back(text, kind);
            }
            else descriptions[itemKind][first] = notation == "without description" ? std::string() : read_text(notation);
        }
    }
    for (const auto& [kind, items] : descriptions)
        for (const auto& [minor, description] : items) objectHelpTable.set(heads[kind] + description, LUTId(kind, minor));
}
