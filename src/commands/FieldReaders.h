#pragma once

// Readers of one command argument from the command fields (the words of the command line after
// the command name that are not yet consumed).
//
// Each value type accepts a fixed list of field counts; the largest count that does not exceed
// the fields left is taken, whatever the fields hold. The fields taken are joined with single
// blanks and converted with TextToValue and the command's unit ("40nm" with the unit "m" reads
// as 4e-8); a text takes exactly one field, unchanged. The count chosen is final: a text that does
// not read as a number is stored as TextToValue converts it (0), and still counts as read.
//
//   bool, char, int, float, double, text, StringSequence     1
//   VAL2                                                      2, 1
//   VAL3                                                      3, 1
//   VAL4                                                      4, 1
//   Box, Rect                                                 6, 3, 2, 1
//   Sequence<double>                                          3
//   Sequence<VAL3<double>>, SequencePolar                     7, 3
//   CosSequence<double>                                       4
//   CosSequence<VAL3<double>>                                 8, 4
//   SinOscillation<double>, CosOscillation<double>            3
//   SinOscillation<VAL3<double>>, CosOscillation<VAL3<double>> 5, 3
//   FileSequence (either kind)                                nothing is read

#include "commands/CommandSpec.h"
#include "text/Any.h"
#include "text/TextConversion.h"

#include <array>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace field_reader_detail {

// The accepted field counts of T, largest first; empty for a type that is not read from fields.
template <typename T>
constexpr auto accepted_counts_of()
{
    using namespace text_detail;
    if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, std::string> || std::is_same_v<T, StringSequence>)
        return std::array<int, 1>{ 1 };
    else if constexpr (is_val2<T>::value) return std::array<int, 2>{ 2, 1 };
    else if constexpr (is_val3<T>::value) return std::array<int, 2>{ 3, 1 };
    else if constexpr (is_val4<T>::value) return std::array<int, 2>{ 4, 1 };
    else if constexpr (std::is_same_v<T, Box> || std::is_same_v<T, Rect>) return std::array<int, 4>{ 6, 3, 2, 1 };
    else if constexpr (std::is_same_v<T, Sequence<double>>) return std::array<int, 1>{ 3 };
    else if constexpr (std::is_same_v<T, Sequence<DBL3>> || std::is_same_v<T, SequencePolar>)
        return std::array<int, 2>{ 7, 3 };
    else if constexpr (std::is_same_v<T, CosSequence<double>>) return std::array<int, 1>{ 4 };
    else if constexpr (std::is_same_v<T, CosSequence<DBL3>>) return std::array<int, 2>{ 8, 4 };
    else if constexpr (std::is_same_v<T, SinOscillation<double>> || std::is_same_v<T, CosOscillation<double>>)
        return std::array<int, 1>{ 3 };
    else if constexpr (std::is_same_v<T, SinOscillation<DBL3>> || std::is_same_v<T, CosOscillation<DBL3>>)
        return std::array<int, 2>{ 5, 3 };
    else return std::array<int, 0>{};
}

template <typename T>
inline constexpr auto accepted_counts = accepted_counts_of<T>();

// The first c fields joined with single blanks.
std::string join_fields(const std::vector<std::string>& fields, int count);

} // namespace field_reader_detail

// Reads one value of type T from the fields into the value held or referred to by value; returns
// the number of fields consumed, 0 (value untouched) when too few fields are left, when T is not
// read from fields, or when value holds no T.
template <typename T>
int ReadFieldsAs(Any& value, FieldsWithUnit fields_with_unit)
{
    T* target = value.value_as<T>();
    if (!target) return 0;

    const int available = static_cast<int>(fields_with_unit.fields.size());
    int count = 0;
    for (int c : field_reader_detail::accepted_counts<T>) {
        if (c <= available) {
            count = c;
            break;
        }
    }
    if (count == 0) return 0;

    if constexpr (std::is_same_v<T, std::string>) {
        // a text takes its field unchanged, without the unit
        *target = fields_with_unit.fields[0];
    }
    else {
        *target = TextToValue<T>(
            TextWithUnit(field_reader_detail::join_fields(fields_with_unit.fields, count), fields_with_unit.unit));
    }
    return count;
}

// True when each of the count fields from position, with the unit applied, holds only finite
// numbers (separated by blanks, ", " or "; "): false for a word such as "abc", "9O" or "nan",
// which the readers above would store as 0 or a part of the number.
bool FieldsReadAsNumbers(const std::vector<std::string>& fields, size_t position, int count, const std::string& unit);

// The fields with each unit word that follows a number field joined to that number ("5", "nm"
// become "5nm" with the unit "m"; "(4", "nm," become "(4nm,"), so that a value written with a
// blank before its unit takes one field; the other fields are kept as they are. An empty unit
// joins nothing.
std::vector<std::string> JoinUnitFields(std::vector<std::string> fields, const std::string& unit);

// A value written in brackets over one or more fields ("(4nm," "4nm," "5nm)", "(" "5nm," ...
// "5nm" ")"): the number of fields from position up to the one that closes the bracket, 0 when
// the field at position opens none (or the bracket holds nothing).
size_t BracketedFields(const std::vector<std::string>& fields, size_t position);

// The components written inside consecutive bracketed groups from position (groups: the field
// count of each, as BracketedFields gives them), one text per component with the separator that
// ends it ("4nm,"), each with the index of the field it stands in; the groups follow one another
// as the parts of one value (a ";" between them). Empty when a separator stands before any number.
std::vector<std::pair<std::string, size_t>> BracketedComponents(const std::vector<std::string>& fields, size_t position,
                                                                const std::vector<size_t>& groups);

// The field without a bracket that opens or closes it.
std::string WithoutBrackets(std::string field);

// Reads one value from the fields into value by the type its type name names (the 29 type-name
// texts, tested in their fixed order); the number of fields consumed, 0 when nothing was read
// (no field left, a type name that names none of the types, or a file sequence).
int read_fields(Any& value, FieldsWithUnit fields_with_unit);
