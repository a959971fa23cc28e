/*
 * Splits, joins, replaces and erases text, slices lists of texts and takes paths apart, keeping no
 * state between calls. The loops over separators and matches share one pattern: a position moves
 * past each match, the stretch before the match is copied out, and what follows the last match is
 * added at the end. Empty search texts are handled before such a loop, because a match of length
 * zero would never move the position. The SplitText and EraseAll overloads funnel into one worker
 * each, and both folder functions pass their result through NormalizePathSeparators.
 */
#include "text/StringUtils.h"

#include <algorithm>

std::vector<std::string> SplitText(const std::string& text, const std::vector<std::string>& separators)
{
    std::vector<std::string> fields;
    if (separators.empty()) {
        fields.push_back(text);
        return fields;
    }
    // This test has to follow the one for an empty separator list: an empty text with no
    // separators gives one empty field, with separators it gives none.
    if (text.empty()) return fields;

    // Next occurrence of each separator at or after the position; a separator is searched again
    // only once the position has passed its last occurrence, so that a separator that occurs
    // rarely (or never) is not searched for through the rest of the text at every field.
    std::vector<size_t> next(separators.size(), 0);
    // A flag is needed besides next, because the start value 0 is also a valid match position.
    std::vector<bool> searched(separators.size(), false);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nearest = std::string::npos;
        size_t nearest_len = 0;
        for (size_t i = 0; i < separators.size(); i++) {
            const std::string& sep = separators[i];
            // An empty separator would never advance the position: it is not a separator.
            if (sep.empty()) continue;
            // A separator that was not found keeps npos and is not searched again: the position
            // only grows, so it cannot turn up later.
            if (!searched[i] || (next[i] != std::string::npos && next[i] < pos)) {
                next[i] = text.find(sep, pos);
                searched[i] = true;
            }
            size_t found = next[i];
            // The strict comparison lets the separator listed first win a tie: "xab" split at
            // {"a", "ab"} gives "x" and "b".
            if (found < nearest) {
                nearest = found;
                nearest_len = sep.size();
            }
        }
        if (nearest == std::string::npos) {
            fields.push_back(text.substr(pos));
            break;
        }
        fields.push_back(text.substr(pos, nearest - pos));
        // After a separator at the very end the position equals the text's size and the loop
        // stops, so "a,b," gives two fields while ",a" gives an empty one and "a".
        pos = nearest + nearest_len;
    }
    return fields;
}

std::vector<std::string> SplitText(const std::string& text, const std::string& separator)
{
    return SplitText(text, std::vector<std::string>{separator});
}

std::vector<std::string> SplitText(const std::string& text, const char* separator)
{
    // The pointer must not be null, since a std::string is built from it; the same holds for both
    // pointers of the next overload.
    return SplitText(text, std::vector<std::string>{std::string(separator)});
}

std::vector<std::string> SplitText(const std::string& text, const char* separator1, const char* separator2)
{
    return SplitText(text, std::vector<std::string>{std::string(separator1), std::string(separator2)});
}

std::vector<std::string> SplitWords(const std::string& text)
{
    std::vector<std::string> words;
    size_t at = text.find_first_not_of(" \t");
    while (at != std::string::npos) {
        const size_t end = text.find_first_of(" \t", at);
        words.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        // For " a \tb " the position goes from 1 to 4 and then to npos, so the blanks at the end
        // add no word.
        at = end == std::string::npos ? end : text.find_first_not_of(" \t", end);
    }
    return words;
}

bool ReplaceAll(std::string& text, const std::string& search, const std::string& replacement)
{
    // An empty search text would be found at the same position again and again, and the loop below
    // would not end.
    if (text.empty() || search.empty()) return false;
    // The result is built in one pass: resuming after each inserted replacement means that the
    // occurrences replaced are the non-overlapping ones of the original text, left to right.
    size_t found = text.find(search);
    if (found == std::string::npos) return false;
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (found != std::string::npos) {
        out.append(text, pos, found - pos);
        out += replacement;
        pos = found + search.size();
        found = pos < text.size() ? text.find(search, pos) : std::string::npos;
    }
    // When the last match ends the text, pos equals its size; append accepts that and adds
    // nothing.
    out.append(text, pos, std::string::npos);
    // The text is unchanged up to this point, so search or replacement may refer to the same
    // string as text.
    text.swap(out);
    return true;
}

std::string RemoveSpaces(std::string text)
{
    // std::remove only moves the kept characters forward and returns their new end; erase then
    // cuts off the leftover tail.
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

std::string JoinText(const std::vector<std::string>& fields, const std::string& separator)
{
    std::string joined;
    for (size_t i = 0; i < fields.size(); i++) {
        // SplitText does not always undo this: {"a", ""} joined with "," is "a,", which splits
        // into "a" alone.
        if (i) joined += separator;
        joined += fields[i];
    }
    return joined;
}

std::string EraseAll(std::string text, const std::string& search)
{
    if (search.empty()) return text;
    // One pass: resuming at the erase point, a match can only begin in the text not yet searched,
    // so the occurrences erased are the non-overlapping ones of the original text, left to right.
    size_t found = text.find(search);
    if (found == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (found != std::string::npos) {
        // Text that closes up around an erased match is not matched again: "aabb" without "ab" is
        // "ab".
        out.append(text, pos, found - pos);
        pos = found + search.size();
        found = text.find(search, pos);
    }
    out.append(text, pos, std::string::npos);
    return out;
}

std::string EraseAll(std::string text, const std::string& search1, const std::string& search2)
{
    // The second pass sees the text as the first one left it, so the order counts: "axb" without
    // "x" and then "ab" is empty, but without "ab" and then "x" it is "ab".
    return EraseAll(EraseAll(std::move(text), search1), search2);
}

std::string EraseAll(std::string text, const std::string& search1, const std::string& search2, const std::string& search3)
{
    return EraseAll(EraseAll(EraseAll(std::move(text), search1), search2), search3);
}

std::string substring_before(const std::string& text, const std::string& search)
{
    if (search.empty()) return std::string();
    size_t found = text.find(search);
    // The result is also empty when the text begins with search, so a caller cannot tell the two
    // cases apart by it.
    if (found == std::string::npos) return std::string();
    return text.substr(0, found);
}

std::string substring_after(const std::string& text, const std::string& search)
{
    size_t found = text.find(search);
    if (found == std::string::npos) return std::string();
    return text.substr(found + search.size());
}

std::vector<std::string> GetSubVector(const std::vector<std::string>& list, int start, int end)
{
    const long size = static_cast<long>(list.size());
    long last = end < 0 ? size : std::min<long>(end, size);
    long first = std::clamp<long>(start, 0, size);
    // A reversed or empty range must leave here, before the iterators are formed. With five
    // elements, (-2, 3) gives indices 0 to 2, (3, -1) gives 3 and 4, and (4, 2) gives nothing.
    if (last <= first) return {};
    return std::vector<std::string>(list.begin() + first, list.begin() + last);
}

int find_string_index(const std::vector<std::string>& list, const std::string& text)
{
    for (size_t i = 0; i < list.size(); i++)
        if (list[i] == text) return static_cast<int>(i);
    return -1;
}

bool VectorContains(const std::vector<int>& list, int value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

std::vector<std::string> make_string_vector(const std::string& first, const std::string& second)
{
    return {first, second};
}

std::string NormalizePathSeparators(std::string path)
{
    // Converting first makes a mixed run such as "\/" count as one run below. A run at the start
    // is folded like one in the middle.
    std::replace(path.begin(), path.end(), '\\', '/');
    std::string out;
    out.reserve(path.size());
    size_t i = 0;
    while (i < path.size()) {
        if (path[i] != '/') {
            out += path[i++];
            continue;
        }
        size_t run_end = i;
        while (run_end < path.size() && path[run_end] == '/') run_end++;
        if (run_end == path.size()) out.append(path, i, run_end - i); // a run at the very end stays
        else out += '/';
        i = run_end;
    }
    return out;
}

std::string GetDirectory(std::string& path)
{
    size_t last = path.find_last_of("/\\");
    if (last == std::string::npos) return std::string();
    // The folder has to be copied before path is cut down to the file name. The separators before
    // the name stand at the end of this piece, so a double one survives: "data\run//a.txt" gives
    // "data/run//" and "a.txt".
    std::string folder = NormalizePathSeparators(path.substr(0, last + 1));
    path = path.substr(last + 1);
    return folder;
}

std::string GetFileExtension(const std::string& text)
{
    // Only the last dot counts, so "a.tar.gz" gives ".gz"; the search does not stop at a path
    // separator.
    size_t dot = text.find_last_of('.');
    if (dot == std::string::npos) return std::string();
    return text.substr(dot);
}

std::string GetFileDirectory(const std::string& text)
{
    size_t last = text.find_last_of("/\\");
    if (last == std::string::npos) return std::string();
    // The cut is the same as in GetDirectory, but the caller's text keeps its folder.
    return NormalizePathSeparators(text.substr(0, last + 1));
}
