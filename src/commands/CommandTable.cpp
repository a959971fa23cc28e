/*
 * Turns the static command rows into the run-time command table and answers the console's look-ups
 * on it. BuildCommandTable walks the rows, make_entry puts each row's texts behind their markup
 * prefixes, and LimitsReader parses the row's bound text into pairs of Any. Checks at compile time
 * keep codes and table indices in step. RunMenuCommand and CompleteCommandName only read the
 * table, so it has to be built before they are called.
 */
#include "commands/CommandTable.h"

#include "core/CellThreads.h"
#include "core/Rect.h"
#include "core/VAL.h"
#include "text/TextConversion.h"


#include <charconv>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace {

// One row of the table file.
struct CommandRow {
    int code;
    const char* name;
    // May be empty but not null: make_entry reads its first character to decide whether the
    // command takes fields. The same holds for returnValues.
    const char* arguments;
    const char* unit;
    const char* limits;
    const char* returnValues;
    const char* description;
    // When false, the usage text stays at the bare prefix, even if the row lists arguments.
    bool nameInUsage;
};

constexpr CommandRow COMMAND_ROWS[] = {
#define COMMAND(id, code, name, arguments, unit, limits, returns, description) \
    { code, name, arguments, unit, limits, returns, description, true },
#define COMMAND_BARE_USAGE(id, code, name, arguments, unit, limits, returns, description) \
    { code, name, arguments, unit, limits, returns, description, false },
#include "commands/CommandTable.inc"
#undef COMMAND
#undef COMMAND_BARE_USAGE
};

// Index 0 belongs to the empty entry, which has no row, hence one row fewer than the table has
// entries.
static_assert(std::size(COMMAND_ROWS) == COMMAND_TABLE_SIZE - 1, "one row per command code");

// Row i must hold code i + 1. Two swapped rows would pass the count check above but fail here.
constexpr bool rows_in_code_order()
{
    for (size_t i = 0; i < std::size(COMMAND_ROWS); i++)
        if (COMMAND_ROWS[i].code != static_cast<int>(i) + 1) return false;
    return true;
}
static_assert(rows_in_code_order(), "the rows hold the codes 1, 2, 3, ... in order");

// Reads the bound notation of the table rows.
class LimitsReader {
    // A view only: the string behind it must outlive the reader.
    std::string_view text;
    // Index of the next unread character; it only moves forward and never passes text.size(), so
    // the substr calls cannot throw.
    size_t position = 0;
    int processors;

    [[noreturn]] void fail(const std::string& what) const
    {
        throw std::invalid_argument("bound notation \"" + std::string(text) + "\", at " + std::to_string(position) +
                                    ": " + what);
    }

    void skip_blanks()
    {
        while (position < text.size() && text[position] == ' ') position++;
    }

    // Looks ahead: blanks are skipped for good, but the token itself stays unread.
    bool at(std::string_view token)
    {
        skip_blanks();
        return text.substr(position, token.size()) == token;
    }

    bool take(std::string_view token)
    {
        if (!at(token)) return false;
        position += token.size();
        return true;
    }

    void expect(std::string_view token)
    {
        if (!take(token)) fail("expected \"" + std::string(token) + "\"");
    }

    // A word that ends at a blank, a separator or the end of the text.
    bool take_word(std::string_view word)
    {
        // The end test keeps "-5" from being taken as the open bound "-": the character after the
        // "-" is a digit, so the word is refused and bound() goes on to read a number.
        if (!at(word)) return false;
        size_t end = position + word.size();
        if (end < text.size() && text[end] != ' ' && text[end] != ';') return false;
        position = end;
        return true;
    }

    // A number: an int when it has neither a decimal point nor an exponent.
    struct Number {
        double value;
        bool real;
    };
    Number number()
    {
        skip_blanks();
        // The scan is greedy and takes dots too, so a number needs a blank before "..": "0 .. 5"
        // reads as 0, while "0..5" is taken as one piece and fails as a bad number.
        size_t end = position;
        while (end < text.size() && std::string_view("+-.0123456789eE").find(text[end]) != std::string_view::npos) end++;
        std::string_view digits = text.substr(position, end - position);
        if (digits.empty()) fail("expected a number");
        const bool real = digits.find_first_of(".eE") != std::string_view::npos;
        Number n{ 0.0, real };
        // from_chars must use up the whole piece, so "1-2" fails instead of reading as 1. It takes
        // no leading "+" either, and an integer outside the range of int is an error.
        if (real) {
            auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n.value);
            if (ec != std::errc() || p != digits.data() + digits.size()) fail("bad number");
        }
        else {
            int value = 0;
            auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
            if (ec != std::errc() || p != digits.data() + digits.size()) fail("bad integer");
            n.value = value;
        }
        position = end;
        return n;
    }

    // "(a, b)" or "(a, b, c)"; components real when any one is written as real.
    struct Vector {
        std::vector<double> components;
        bool real = false;
    };
    Vector tuple()
    {
        expect("(");
        Vector v;
        do {
            Number n = number();
            v.components.push_back(n.value);
            // One real component makes the whole tuple real: "(1, 2.0, 3)" counts as real.
            v.real = v.real || n.real;
        } while (take(","));
        expect(")");
        if (v.components.size() != 2 && v.components.size() != 3) fail("a vector has two or three components");
        return v;
    }

    // A tuple, or a sum of tuples of one length.
    Vector vector()
    {
        Vector sum = tuple();
        // Adds component by component: "(1, 2, 3) + (0.5, 0, 0)" gives (1.5, 2, 3), real because
        // one term is.
        while (take("+")) {
            Vector term = tuple();
            if (term.components.size() != sum.components.size()) fail("sum of vectors of different lengths");
            for (size_t i = 0; i < sum.components.size(); i++) sum.components[i] += term.components[i];
            sum.real = sum.real || term.real;
        }
        return sum;
    }

    DBL3 point()
    {
        Vector v = vector();
        if (v.components.size() != 3) fail("a rectangle point has three components");
        return DBL3(v.components[0], v.components[1], v.components[2]);
    }

    // The form of the text picks the type held by the Any. The words are tried before numbers,
    // because "-" is also a character of a number.
    Any bound()
    {
        skip_blanks();
        if (take_word("-")) return Any();
        if (take_word("processors")) return Any(processors);
        if (take_word("false")) return Any(false);
        if (take_word("true")) return Any(true);
        if (take("[")) {
            DBL3 s = point();
            expect(",");
            DBL3 e = point();
            expect("]");
            return Any(Rect(s, e));
        }
        if (at("(")) {
            Vector v = vector();
            const auto& c = v.components;
            // Two components always give DBL2, even when written as integers; three give INT3
            // unless one is real.
            if (c.size() == 2) return Any(DBL2(c[0], c[1]));
            if (v.real) return Any(DBL3(c[0], c[1], c[2]));
            return Any(INT3(static_cast<int>(c[0]), static_cast<int>(c[1]), static_cast<int>(c[2])));
        }
        Number n = number();
        if (n.real) return Any(n.value);
        return Any(static_cast<int>(n.value));
    }

public:
    LimitsReader(std::string_view text_, int processors_) : text(text_), processors(processors_) {}

    // Reads pairs separated by ";": "0 .. 10; - .. 5" gives (0, 10) and (open, 5). Empty or blank
    // text gives no pairs, and a trailing ";" fails because another bound must follow it.
    std::vector<std::pair<Any, Any>> pairs()
    {
        std::vector<std::pair<Any, Any>> limits;
        skip_blanks();
        if (position == text.size()) return limits;
        do {
            Any minimum = bound();
            expect("..");
            Any maximum = bound();
            limits.emplace_back(std::move(minimum), std::move(maximum));
        } while (take(";"));
        skip_blanks();
        if (position != text.size()) fail("unexpected text");
        return limits;
    }
};

// Builds one table entry; an empty returnValues text stays empty, without the prefix, so that the
// entry shows that nothing is returned.
CommandSpec make_entry(const CommandRow& row, int processors)
{
    CommandSpec entry(row.code);
    entry.usage = USAGE_PREFIX;
    if (row.nameInUsage) {
        entry.usage += std::string("<b>") + row.name + "</b>";
        if (*row.arguments) entry.usage += std::string(" <i>") + row.arguments + "</i>";
    }
    entry.description = std::string(DESCRIPTION_PREFIX) + row.description;
    if (*row.returnValues) entry.returnValues = std::string(RETURN_VALUES_PREFIX) + row.returnValues;
    entry.unit = row.unit;
    entry.takesFields = *row.arguments != '\0';
    // The reader knows only the notation text, so the command's name is put in front of its
    // message here.
    try {
        entry.limits = ParseLimitsNotation(row.limits, processors);
    }
    catch (const std::invalid_argument& e) {
        throw std::invalid_argument(std::string("command ") + row.name + ": " + e.what());
    }
    return entry;
}

} // namespace

std::vector<std::pair<Any, Any>> ParseLimitsNotation(const std::string& notation, int processors)
{
    // The reader is a temporary that ends with this statement, so its view of notation stays valid
    // throughout.
    return LimitsReader(notation, processors).pairs();
}

void BuildCommandTable(vector_key<CommandSpec>& commandTable)
{
    // the bound of a team of threads: the processors of the affinity mask, or OMP_NUM_THREADS
    // when it is set to fewer
    const int processors = default_thread_count();

    // Clearing first lets the table be built again from scratch. The rows then fill the indices
    // from 1 upwards without a gap, as the compile-time checks guarantee.
    commandTable.clear();
    commandTable.set_at(0, CommandSpec(0), std::string());
    for (const CommandRow& row : COMMAND_ROWS) commandTable.set_at(row.code, make_entry(row, processors), row.name);
}

std::string RunMenuCommand(const vector_key<CommandSpec>& commandTable, const std::string& menuLine)
{
    std::vector<std::string> fields = SplitText(menuLine, " ");
    if (fields.empty()) return std::string();

    const int code = TextToValue<int>(TextWithUnit(fields[0], ""));
    std::string line = commandTable.get_key_from_index(code);
    // Arguments are added only to a name that was found, so an unknown code does not leave a line
    // made of arguments alone.
    if (fields.size() > 1 && !line.empty())
        line += " " + JoinText(std::vector<std::string>(fields.begin() + 1, fields.end()), " ");
    return line;
}

// With the names "abc" and "abd", "abc" completes to itself, "ab" is left alone, and "abx" goes
// back to "ab".
std::optional<std::string> CompleteCommandName(const vector_key<CommandSpec>& commandTable, const std::string& inputLine)
{
    if (inputLine.find(' ') != std::string::npos) return std::nullopt;

    std::string prefix;
    std::string word = inputLine;
    if (!word.empty() && word[0] == '?') {
        prefix = "?";
        word.erase(0, 1);
    }

    std::vector<int> matches = commandTable.keys_starting_with(word);
    if (matches.size() == 1) return prefix + commandTable.get_key_from_index(matches[0]);
    // The test for an empty word guards pop_back, which needs at least one character. Only one
    // character is dropped, so a word wrong by two or more is left as typed.
    if (matches.empty() && !word.empty()) {
        word.pop_back();
        if (!commandTable.keys_starting_with(word).empty()) return prefix + word;
    }
    return std::nullopt;
}
