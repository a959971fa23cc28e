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

std::vector<std::string> JoinUnitFields(std::vector<std::string> fields, const std::string& unit)
{
    if (unit.empty()) return fields;
    std::vector<std::string> joined;
    joined.reserve(fields.size());
    for (std::string& field : fields) {
        if (!joined.empty() && IsUnitWord(field, unit) && EndsNumber(joined.back()) &&
            FieldsReadAsNumbers(joined, joined.size() - 1, 1, unit))
            joined.back() += field;
        else joined.push_back(std::move(field));
    }
    return joined;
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
