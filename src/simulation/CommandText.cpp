/*
 * Text work around a command line: it splits and reorders the words of a line, builds the manual
 * and the reply to a script client, and words the refusals for unknown names and unusable paths.
 * The refusals for names run through one chain: an edit distance ranks the candidates, the nearest
 * few are kept, and these become a question put into the message. The refusals for paths first
 * find out what the path is, then test the obstacles in a fixed order, so the first one found
 * gives the reason. Nothing is remembered between calls; the path functions read the file system
 * afresh each time.
 */
#include "simulation/CommandText.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/Files.h"
#include "text/StringUtils.h"

namespace {

// The zero character is excluded first because strchr also finds the terminator of its set. This
// tests single characters, not whether they form a valid number; the letters e and E belong to the
// set for exponents.
bool is_number_character(char c) { return c != '\0' && std::strchr("0123456789eE-+.", c) != nullptr; }

std::string without_trailing_spaces(std::string text)
{
    const size_t end = text.find_last_not_of(' ');
    // A text of nothing but spaces becomes empty. Tabs are kept, since only the space character is
    // looked for.
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

bool all_digits(const std::string& text)
{
    // The empty check is needed because all_of is true for an empty range, which would make a
    // missing suffix count as a number.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The decimal digits of a number plus one, without leading zeros; any length.
std::string count_up(std::string digits)
{
    int i = static_cast<int>(digits.size()) - 1;
    for (; i >= 0; i--) {
        if (digits[i] == '9') digits[i] = '0';
        else {
            digits[i]++;
            break;
        }
    }
    // Running off the front means that every digit was a 9 and is now 0, so a new leading digit is
    // due: "99" became "00" and turns into "100".
    if (i < 0) digits.insert(digits.begin(), '1');
    // Leading zeros go only after the addition: "007" becomes "008" and then "8", while "099"
    // gives "100".
    const size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? "0" : digits.substr(first);
}

} // namespace

// Cuts a text into number groups and the text between them, in their order. A group can start at
// the first character or after a space: "field 1 2 T" gives "field", "1 2" and "T". An empty text
// gives no pieces.
std::vector<std::string> SplitTextAndNumbers(const std::string& text)
{
    std::vector<std::string> pieces;
    if (text.empty()) return pieces;

    const size_t n = text.size();
    // where the text after the last group begins: its stop character
    size_t after_group = 0;
    bool any_group = false;
    size_t p = 0;
    while (p < n) {
        if (p > 0 && text[p] != ' ') {
            p++;
            continue;
        }
        if (p > 0) {
            // a space: the candidate is the character after it
            if (++p == n) break;
        }
        if (!is_number_character(text[p])) {
            p++;
            continue;
        }

        size_t q = p;
        bool spaced = false;
        while (q < n && (is_number_character(text[q]) || text[q] == ' ')) {
            if (text[q] == ' ') spaced = true;
            q++;
        }
        // The run counts as a group only if it holds a space or reaches the end of the text. In
        // "2d mesh" the run "2" stops at the d without a space, so it stays part of the text,
        // whereas the 5 of "size 5" ends the text and is taken.
        if (spaced || q == n) {
            if (p > after_group) {
                std::string before = without_trailing_spaces(text.substr(after_group, p - after_group));
                if (!before.empty()) pieces.push_back(before);
            }
            pieces.push_back(without_trailing_spaces(text.substr(p, q - p)));
            after_group = q;
            any_group = true;
        }
        // on past the stop character
        p = q + 1;
    }

    // Without a group the whole text is the single piece, and it is added even if trimming left it
    // empty; the pieces around groups are dropped when empty.
    if (!any_group) pieces.push_back(without_trailing_spaces(text));
    else if (after_group < n) {
        std::string rest = without_trailing_spaces(text.substr(after_group));
        if (!rest.empty()) pieces.push_back(rest);
    }
    return pieces;
}

// Changes the name until the callback no longer reports it as taken; a free name comes back
// unchanged. "mesh" is tried as "mesh_1", then "mesh_2"; "a_b" becomes "a_b_1", because b is no
// number. The counter is kept as text, so a long suffix cannot overflow an integer.
std::string MakeUniqueName(std::string name, const std::function<bool(const std::string&)>& taken)
{
    while (taken(name)) {
        const size_t underscore = name.rfind('_');
        const std::string suffix = underscore == std::string::npos ? std::string() : name.substr(underscore + 1);
        if (all_digits(suffix)) name = name.substr(0, underscore + 1) + count_up(suffix);
        else name += "_1";
    }
    return name;
}

// Moves the first field that is a name to the front and keeps the order of the others: 5, A, 7
// becomes A, 5, 7. If there is none, the fallback is inserted, so the list grows by one, and false
// tells the caller so.
bool MoveNameFirst(std::vector<std::string>& fields, const std::function<bool(const std::string&)>& is_name,
                   const std::string& fallback)
{
    for (size_t i = 0; i < fields.size(); i++) {
        if (!is_name(fields[i])) continue;
        std::rotate(fields.begin(), fields.begin() + static_cast<std::ptrdiff_t>(i),
                    fields.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        return true;
    }
    fields.insert(fields.begin(), fallback);
    return false;
}

std::string MakeCommandListText(const vector_key<CommandSpec>& commandTable)
{
    std::vector<std::string> names;
    for (int i = 0; i < commandTable.size(); i++) names.push_back(commandTable.get_key_from_index(i));
    std::sort(names.begin(), names.end());

    std::string text;
    for (const std::string& name : names) {
        const CommandSpec& command = commandTable[name];
        text += name + "\n\n";
        text += command.usage + "\n\n";
        text += command.description + "\n";
        if (!command.returnValues.empty()) text += command.returnValues + "\n\n";
        else text += "\n";
    }

    // the colour tags that open the help texts, then the bold and italic tags; other markup of
    // the descriptions stays
    text = EraseAll(text, "[tc0,0.5,0,1/tc]", "[tc0,0.5,0.5,1/tc]");
    return EraseAll(EraseAll(text, "<b>", "</b>"), "<i>", "</i>");
}

// A list holding one empty text gives the same lone tab as an empty list.
std::string ScriptReturnBlock(const std::vector<std::string>& returnData)
{
    if (returnData.empty()) return "\t";
    std::string block;
    for (const std::string& text : returnData) block += "\t" + text;
    return block;
}

namespace {

// Edit distance of two texts with case ignored: the fewest single-character insertions,
// deletions and substitutions that turn one into the other.
size_t edit_distance_ignoring_case(const std::string& a, const std::string& b)
{
    auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    // One row of the distance table is enough: before each pass it holds the distances from the
    // first i - 1 characters of a to every prefix of b, and the pass overwrites it with those for
    // i characters.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); j++) row[j] = j;
    for (size_t i = 1; i <= a.size(); i++) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); j++) {
            // The old value is saved before it is overwritten, because the next column needs it as
            // its diagonal neighbour.
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

} // namespace

std::vector<std::string> SimilarNames(const std::vector<std::string>& names, const std::string& word)
{
    constexpr size_t MOST = 3;
    // a quarter of the word's letters may be wrong, at least one and at most three
    const size_t allowed = std::clamp<size_t>(word.size() / 4, 1, 3);
    std::vector<std::pair<size_t, std::string>> near;
    for (const std::string& candidate : names) {
        if (candidate.empty()) continue;
        // names much longer or shorter cannot be near: skip the distance
        const size_t gap = candidate.size() > word.size() ? candidate.size() - word.size() : word.size() - candidate.size();
        if (gap > allowed) continue;
        const size_t distance = edit_distance_ignoring_case(word, candidate);
        if (distance <= allowed) near.emplace_back(distance, candidate);
    }
    // The stable sort keeps names of equal distance in the order in which they were given.
    std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> nearest;
    for (size_t i = 0; i < near.size() && nearest.size() < MOST; i++) nearest.push_back(near[i].second);
    return nearest;
}

std::vector<std::string> SimilarCommandNames(const vector_key<CommandSpec>& commandTable, const std::string& name)
{
    std::vector<std::string> names;
    // The entry at index 0 is left out, so it is never suggested.
    for (int i = 1; i < commandTable.size(); i++) names.push_back(commandTable.get_key_from_index(i));
    return SimilarNames(names, name);
}

namespace {

// A word as it may be shown on a line: control characters (a line end left in it) written out.
std::string shown_word(const std::string& word)
{
    std::string shown;
    for (char c : word) {
        // The cast below matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would
        // be negative and be taken for control characters. They pass unchanged, while an escape
        // character is shown as \x1B.
        if (c == '\r') shown += "\\r";
        else if (c == '\n') shown += "\\n";
        else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            static const char* const hex = "0123456789ABCDEF";
            shown += std::string("\\x") + hex[(c >> 4) & 0xf] + hex[c & 0xf];
        }
        else shown += c;
    }
    return shown;
}

// "did you mean a, b or c?"; empty for no name.
std::string did_you_mean(const std::vector<std::string>& nearest)
{
    if (nearest.empty()) return std::string();
    std::string text = "did you mean " + nearest[0];
    for (size_t i = 1; i < nearest.size(); i++) text += (i + 1 == nearest.size() ? " or " : ", ") + nearest[i];
    return text + "?";
}

} // namespace

// With a command "run" in the table, the word "runn" is answered with "did you mean run?" and a
// pointer to ?run, the nearest name. An empty name gives an empty text.
std::string UnknownCommandText(const vector_key<CommandSpec>& commandTable, const std::string& name)
{
    if (name.empty()) return std::string();
    const std::vector<std::string> names = SimilarCommandNames(commandTable, name);
    std::string text = "\"" + shown_word(name) + "\" is no command; ";
    if (names.empty()) return text + "manual lists every command, ?name shows the help of one.";
    return text + did_you_mean(names) + " ?" + names[0] + " shows its help, manual lists every command.";
}

std::string UnknownNameText(const std::string& word, const std::string& kind, const std::vector<std::string>& names,
                            const std::string& listing)
{
    const std::string nearest = did_you_mean(SimilarNames(names, word));
    return "\"" + shown_word(word) + "\" is no " + kind + "; " + (nearest.empty() ? std::string() : nearest + " ") + listing +
           " lists them.";
}

namespace {

// A class-qualified operation name and nothing else: identifiers joined by "::", each may have
// template arguments ("MatP<double,double>::set_s_scaling").
bool is_operation_name(const std::string& given)
{
    // the template arguments are left out, brackets and all
    std::string text;
    int depth = 0;
    for (const char c : given) {
        if (c == '<') depth++;
        else if (c == '>') {
            if (--depth < 0) return false;
        }
        else if (depth == 0) text += c;
    }
    // An unclosed bracket makes the text no operation name, just as a closing bracket before its
    // opening one does above.
    if (depth != 0) return false;
    auto identifier_character = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '~'; };
    size_t parts = 0;
    // The loop also runs with at equal to the size, so that a trailing "::" is seen as an empty
    // identifier and refused. After the last part, end + 2 lies beyond the size and ends the loop.
    for (size_t at = 0; at <= text.size();) {
        const size_t end = std::min(text.find("::", at), text.size());
        if (end == at || !std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at), text.begin() + static_cast<std::ptrdiff_t>(end),
                                      identifier_character))
            return false;
        parts++;
        at = end + 2;
    }
    // A single identifier is not enough, so a one-word reason such as a mesh name is kept as a
    // reason.
    return parts >= 2;
}

} // namespace

void KeepReasonsOnly(ErrorRecord& error)
{
    std::vector<std::string>& texts = error.context_texts;
    // When there is nothing but operation names they all stay, as removing them would leave the
    // error without any text.
    if (std::all_of(texts.begin(), texts.end(), is_operation_name)) return;
    texts.erase(std::remove_if(texts.begin(), texts.end(), is_operation_name), texts.end());
}

namespace {

enum class PathKind { NONE, FOLDER, FILE };

PathKind path_kind(const std::string& path)
{
    struct stat status {};
    // Any failure of stat counts as NONE, also a path that may not be looked up. FILE stands for
    // everything that exists and is not a folder; links are followed.
    if (path.empty() || ::stat(path.c_str(), &status) != 0) return PathKind::NONE;
    return S_ISDIR(status.st_mode) ? PathKind::FOLDER : PathKind::FILE;
}

// The folder part of a path, "./" when it has none.
std::string folder_of(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

} // namespace

std::string FolderRefusalText(const std::string& folder)
{
    // One trailing slash is taken off before the look-up, because stat fails for a file's path
    // with a slash after it, and the file would be reported as a missing folder. A lone "/" is
    // left as it is.
    switch (path_kind(folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder)) {
    case PathKind::NONE: return "no such folder: \"" + folder + "\"";
    case PathKind::FILE: return "\"" + folder + "\" is a file, not a folder";
    default: return "no file can be made in \"" + folder + "\"";
    }
}

// Words the reason why a path cannot be read or written. The cause is an errno value, used only
// when no test here explains the failure; 0 means that it is not known.
std::string FileRefusalText(const std::string& path, bool writing, int cause)
{
    const std::string start = (writing ? "cannot write \"" : "cannot read \"") + path + "\": ";
    const PathKind kind = path_kind(path);
    if (kind == PathKind::FOLDER) return start + "it is a folder";
    if (writing) {
        if (platform::is_command_file(path)) return start + COMMAND_FILE_REFUSAL;
        // A holder other than 0 means that the file is being written elsewhere; only a positive
        // one is shown as a process number.
        if (const long holder = platform::file_write_lock_holder(path))
            return start + "another run (" + (holder > 0 ? "process " + std::to_string(holder) : std::string("process not known")) +
                   ") is writing it";
        const std::string folder = folder_of(path);
        if (path_kind(folder) != PathKind::FOLDER || ::access(folder.c_str(), W_OK) != 0) return start + FolderRefusalText(folder);
    }
    else if (kind == PathKind::NONE)
        return start + "no such file";
    return start + (cause ? std::string(std::strerror(cause)) : std::string("the system refused it"));
}

// Empty when none of the tests finds an obstacle, which does not promise that the write will
// succeed. The conditions mirror the writing branch of FileRefusalText and must be kept in step
// with it, or a refusal would get only its general last wording.
std::string FileWriteRefusal(const std::string& path)
{
    const std::string folder = folder_of(path);
    if (!platform::is_command_file(path) && !platform::file_write_lock_holder(path) && path_kind(path) != PathKind::FOLDER && path_kind(folder) == PathKind::FOLDER && ::access(folder.c_str(), W_OK) == 0)
        return std::string();
    return FileRefusalText(path, true);
}
