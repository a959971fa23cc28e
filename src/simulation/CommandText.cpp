#include "simulation/CommandText.h"

#include <algorithm>
#include <cstring>

#include "text/StringUtils.h"

namespace {

bool is_number_character(char c) { return c != '\0' && std::strchr("0123456789eE-+.", c) != nullptr; }

std::string without_trailing_spaces(std::string text)
{
    const size_t end = text.find_last_not_of(' ');
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

bool all_digits(const std::string& text)
{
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
    if (i < 0) digits.insert(digits.begin(), '1');
    const size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? "0" : digits.substr(first);
}

} // namespace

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

    if (!any_group) pieces.push_back(without_trailing_spaces(text));
    else if (after_group < n) {
        std::string rest = without_trailing_spaces(text.substr(after_group));
        if (!rest.empty()) pieces.push_back(rest);
    }
    return pieces;
}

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

std::string ScriptReturnBlock(const std::vector<std::string>& returnData)
{
    if (returnData.empty()) return "\t";
    std::string block;
    for (const std::string& text : returnData) block += "\t" + text;
    return block;
}
