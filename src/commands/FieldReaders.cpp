/*
 * Prepares the text fields of a command for conversion into typed values. It tests whether fields
 * read as finite decimal numbers, reattaches unit words typed apart from their numbers, and splits
 * bracketed groups into components that remember their source field. JoinUnitFields uses
 * FieldsReadAsNumbers and WithoutBrackets to make sure a unit follows a number. read_fields picks
 * the typed reader from the type an Any holds.
 */
#include "commands/FieldReaders.h"

#include <cmath>
#include <cstdlib>
#include <utility>

namespace field_reader_detail {

// A count beyond the fields joins those there are; zero or less gives an empty text.
std::string join_fields(const std::vector<std::string>& fields, int count)
{
    std::string text;
    for (int i = 0; i < count && i < static_cast<int>(fields.size()); i++) {
        if (i) text += ' ';
        text += fields[i];
    }
    return text;
}

} // namespace field_reader_detail

// Fields are tested after ApplyUnit, and one field may hold several numbers. A missing field gives
// false, but a count of zero gives true.
bool FieldsReadAsNumbers(const std::vector<std::string>& fields, size_t position, int count, const std::string& unit)
{
    // Stays set across pieces and fields once a number was read, so an exponent piece is accepted
    // only after a number.
    bool followsNumber = false;
    for (int i = 0; i < count; i++) {
        if (position + static_cast<size_t>(i) >= fields.size()) return false;
        const std::string text = ApplyUnit(fields[position + static_cast<size_t>(i)], unit);
        size_t start = 0;
        while (start < text.size()) {
            const size_t end = text.find_first_of(" \t,;", start);
            const std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            start = end == std::string::npos ? text.size() : end + 1;
            if (piece.empty()) continue;
            // the exponent that a prefixed unit leaves after a blank ("5 nm" reads "5 e-9")
            const bool exponent = followsNumber && (piece[0] == 'e' || piece[0] == 'E');
            // The leading "1" makes the exponent testable as a number: "e-9" is checked as "1e-9".
            const std::string number = exponent ? "1" + piece : piece;
            // decimal numbers only: strtod would also take "0x1", "inf" and "nan"
            if (!IsDecimalNumber(number) || !std::isfinite(std::strtod(number.c_str(), nullptr))) return false;
            followsNumber = true;
        }
    }
    return true;
}

std::string WithoutBrackets(std::string field)
{
    if (!field.empty() && field.front() == '(') field.erase(0, 1);
    // Tested for empty again, since a lone "(" has just been erased to nothing.
    if (!field.empty() && field.back() == ')') field.pop_back();
    return field;
}

// With unit "m", the fields "5", "nm,4", "nm" become "5nm,", "4nm": "nm," joins the 5, the
// remaining "4" goes round the loop as a field of its own, and the last "nm" joins it.
std::vector<std::string> JoinUnitFields(std::vector<std::string> fields, const std::string& unit)
{
    if (unit.empty()) return fields;
    std::vector<std::string> joined;
    joined.reserve(fields.size());
    for (std::string& given : fields) {
        std::string field = std::move(given);
        while (true) {
            // the unit word may carry the separator or the bracket after the value ("nm," "nm)"),
            // and the next value after a separator without a blank ("nm,4")
            const size_t word_end = field.find_first_of(",;)");
            const std::string word = field.substr(0, word_end);
            // The test for an empty list comes first because back() needs an element. Brackets are
            // taken off for the number test, so "(5" can still receive its unit.
            if (joined.empty() || !IsUnitWord(word, unit) || !EndsNumber(joined.back()) ||
                !FieldsReadAsNumbers({WithoutBrackets(joined.back())}, 0, 1, unit)) {
                joined.push_back(std::move(field));
                break;
            }
            const size_t next = word_end == std::string::npos ? word_end : field.find_first_not_of(",;)", word_end);
            joined.back() += field.substr(0, next);
            if (next == std::string::npos) break;
            field.erase(0, next);
        }
    }
    return joined;
}

// Gives the number of fields from the opening bracket to the closing one: "(1,", "2)" gives 2. The
// result is 0 when no bracket opens at position, none closes, or nothing stands between them, as
// in "()".
size_t BracketedFields(const std::vector<std::string>& fields, size_t position)
{
    if (position >= fields.size() || fields[position].empty() || fields[position].front() != '(') return 0;
    bool holds = false;
    for (size_t last = position; last < fields.size(); last++) {
        const std::string& field = fields[last];
        const size_t from = last == position ? 1 : 0;
        // The size test comes before back(), which must not be called on an empty field.
        const bool closes = field.size() > from && field.back() == ')';
        if (field.size() > from + (closes ? 1 : 0)) holds = true;
        if (closes) return holds ? last - position + 1 : 0;
    }
    return 0;
}

// Each entry of groups is a field count as BracketedFields gives it. The fields must exist and
// carry their brackets, because they are indexed and trimmed here without a check. Each component
// keeps its separator and the index of its field.
std::vector<std::pair<std::string, size_t>> BracketedComponents(const std::vector<std::string>& fields, size_t position,
                                                                const std::vector<size_t>& groups)
{
    std::vector<std::pair<std::string, size_t>> components;
    size_t at = position;
    for (size_t count : groups) {
        // one value after another: the first ends where the next begins ("(0, 0, 0) (5, 5, 5)"
        // reads as "0, 0, 0; 5, 5, 5")
        if (!components.empty() && components.back().first.find_last_of(",;") != components.back().first.size() - 1)
            components.back().first += ';';
        for (size_t k = at; k < at + count; k++) {
            std::string field = fields[k];
            // A group of one field, such as "(1,2)", loses both brackets in the same pass.
            if (k == at) field.erase(0, 1);
            if (k + 1 == at + count) field.pop_back();
            size_t i = 0;
            while (i < field.size()) {
                const size_t separator = field.find_first_of(",;", i);
                const size_t end = separator == std::string::npos ? field.size() : separator;
                // An empty stretch makes no component: "1,,2" gives "1,,", "2".
                if (end > i) components.emplace_back(field.substr(i, end - i), k);
                if (separator == std::string::npos) break;
                // a separator standing alone (", ") closes the component before it
                if (components.empty()) return {};
                components.back().first += field[separator];
                i = separator + 1;
            }
        }
        at += count;
    }
    return components;
}

int read_fields(Any& value, FieldsWithUnit fields_with_unit)
{
    // Stays 0 for a file sequence type, for which ReadFieldsAs is not even instantiated.
    int consumed = 0;
    any_detail::visit_index(any_detail::index_of_name(value.get_type_name()), [&](auto tag) {
        using T = typename decltype(tag)::type;
        if constexpr (!text_detail::is_file_sequence<T>::value) consumed = ReadFieldsAs<T>(value, std::move(fields_with_unit));
    });
    return consumed;
}
