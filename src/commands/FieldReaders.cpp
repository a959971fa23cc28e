#include "commands/FieldReaders.h"

#include <cmath>
#include <cstdlib>
#include <utility>

namespace field_reader_detail {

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

bool FieldsReadAsNumbers(const std::vector<std::string>& fields, size_t position, int count, const std::string& unit)
{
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
    if (!field.empty() && field.back() == ')') field.pop_back();
    return field;
}

std::vector<std::string> JoinUnitFields(std::vector<std::string> fields, const std::string& unit)
{
    if (unit.empty()) return fields;
    std::vector<std::string> joined;
    joined.reserve(fields.size());
    for (std::string& field : fields) {
        // the unit word may carry the separator or the bracket after the value ("nm," "nm)")
        const size_t word_end = field.find_last_not_of(",;)");
        const std::string word = word_end == std::string::npos ? std::string() : field.substr(0, word_end + 1);
        if (!joined.empty() && IsUnitWord(word, unit) && EndsNumber(joined.back()) &&
            FieldsReadAsNumbers({WithoutBrackets(joined.back())}, 0, 1, unit))
            joined.back() += field;
        else joined.push_back(std::move(field));
    }
    return joined;
}

size_t BracketedFields(const std::vector<std::string>& fields, size_t position)
{
    if (position >= fields.size() || fields[position].size() < 2 || fields[position].front() != '(') return 0;
    for (size_t last = position; last < fields.size(); last++) {
        const std::string& field = fields[last];
        if (field.back() != ')') continue;
        if (field.size() < (last == position ? 3u : 2u)) return 0;
        return last - position + 1;
    }
    return 0;
}

int read_fields(Any& value, FieldsWithUnit fields_with_unit)
{
    int consumed = 0;
    any_detail::visit_index(any_detail::index_of_name(value.get_type_name()), [&](auto tag) {
        using T = typename decltype(tag)::type;
        if constexpr (!text_detail::is_file_sequence<T>::value) consumed = ReadFieldsAs<T>(value, std::move(fields_with_unit));
    });
    return consumed;
}
