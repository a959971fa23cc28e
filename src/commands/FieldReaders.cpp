#include "commands/FieldReaders.h"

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

int read_fields(Any& value, FieldsWithUnit fields_with_unit)
{
    int consumed = 0;
    any_detail::visit_index(any_detail::index_of_name(value.get_type_name()), [&](auto tag) {
        using T = typename decltype(tag)::type;
        if constexpr (!text_detail::is_file_sequence<T>::value) consumed = ReadFieldsAs<T>(value, std::move(fields_with_unit));
    });
    return consumed;
}
