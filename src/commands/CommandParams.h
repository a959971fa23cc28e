#pragma once

// Parsing of a command's arguments: the fields (the words of the command line after the command
// word) fill the caller's output variables in order, then the values are tested against the
// command's bounds.
//
//   - each output takes as many fields as its type reads (commands/FieldReaders.h): int, unsigned
//     int, double, bool and a text one field; VAL2 two or one; VAL3 three or one; Rect six, three,
//     two or one - the largest count that the fields left allow;
//   - numbers are read with the command's unit, so that they may carry an SI prefix ("40nm");
//   - when the last output is a text, every field left over is appended to it after a single blank,
//     so that it holds the rest of the line; fields left over after a last output of another type
//     are ignored;
//   - the filled values are tested with CheckBounds from pair 0.
//
// Result: an empty record; code 15 ("Parameters mismatch.", silent) when the fields run out before
// every output was read (the caller may then try a shorter form of the command); or the bound
// test's code 17 with its text. A number output whose fields hold no number ("abc", "9O", "nan",
// which the readers would store as 0 or a part of the number) gives code 15 too. Nothing is
// restored on failure: outputs read before it keep their new values, the output at which the
// parse stopped and all later ones keep the caller's values.

#include "commands/BoundsCheck.h"
#include "commands/CommandSpec.h"
#include "commands/FieldReaders.h"
#include "core/ErrorRecord.h"
#include "text/Any.h"
#include "text/TextConversion.h"

#include <climits>
#include <cstddef>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace parse_detail {

// The fields from position to the end, with the unit.
inline FieldsWithUnit fields_from(const std::vector<std::string>& fields, size_t position, const std::string& unit)
{
    return FieldsWithUnit(std::vector<std::string>(fields.begin() + static_cast<std::ptrdiff_t>(position), fields.end()),
                          unit);
}

// One output of the parse, seen through an Any that refers to the caller's variable.
template <typename T>
class OutputSlot {
    Any value;

public:
    explicit OutputSlot(T& variable) : value(refer_to, variable) {}

    int read(const std::vector<std::string>& fields, size_t position, const std::string& unit)
    {
        const int consumed = read_fields(value, fields_from(fields, position, unit));
        // a number field that holds no number is refused, not read as 0
        if constexpr (!std::is_same_v<T, std::string> && !std::is_same_v<T, StringSequence>)
            if (consumed > 0 && !FieldsReadAsNumbers(fields, position, consumed, unit)) return -1;
        return consumed;
    }

    // The last output takes the fields left over when it is a text: its own word, then each
    // remaining field after a single blank.
    void take_rest(const std::vector<std::string>& fields, size_t position)
    {
        if (!value.is_type(GetTypeName<std::string>())) return;
        std::vector<std::string> rest(fields.begin() + static_cast<std::ptrdiff_t>(position), fields.end());
        value = value.convert_to<std::string>() + " " + JoinText(rest, " ");
    }
};

// An unsigned int output is read as a whole number from one field. A negative number reads as 0
// and one beyond the unsigned range as its largest value, instead of wrapping around.
template <>
class OutputSlot<unsigned int> {
    unsigned int& variable;

public:
    explicit OutputSlot(unsigned int& variable_) : variable(variable_) {}

    int read(const std::vector<std::string>& fields, size_t position, const std::string& unit)
    {
        if (position >= fields.size()) return 0;
        if (!FieldsReadAsNumbers(fields, position, 1, unit)) return -1;
        const long long number = TextToValue<long long>(TextWithUnit(fields[position], unit));
        if (number < 0) variable = 0;
        else if (number > static_cast<long long>(UINT_MAX)) variable = UINT_MAX;
        else variable = static_cast<unsigned int>(number);
        return 1;
    }

    void take_rest(const std::vector<std::string>&, size_t) {}
};

// Reads the next output; false when no field is left, the read consumed none, or (malformed set
// to the output's position) its fields hold no number where the output needs one.
template <typename Slot>
bool read_next(Slot& slot, const std::vector<std::string>& fields, size_t& position, const std::string& unit,
               int index, int& malformed)
{
    if (position >= fields.size()) return false;
    const int consumed = slot.read(fields, position, unit);
    if (consumed < 0) malformed = index;
    if (consumed <= 0) return false;
    position += static_cast<size_t>(consumed);
    return true;
}

} // namespace parse_detail

// Fills outputs from fields (see above) and tests them against the command's bounds. Neither the
// command nor the fields are changed.
template <typename... Outputs>
ErrorRecord ParseParameters(const CommandSpec& command, const std::vector<std::string>& fields, Outputs&... outputs)
{
    static_assert(sizeof...(Outputs) >= 1 && sizeof...(Outputs) <= 9, "a command parses one to nine outputs");
    static_assert((bounds_detail::BoundedType<Outputs> && ...), "no reader for this output type");

    std::tuple<parse_detail::OutputSlot<Outputs>...> slots(outputs...);

    size_t position = 0;
    int index = 0, malformed = -1;
    const bool complete = std::apply(
        [&](auto&... slot) {
            return (parse_detail::read_next(slot, fields, position, command.unit, index++, malformed) && ...);
        },
        slots);
    // a number output whose fields hold no number does not fit this form of the command: the
    // caller may try a shorter form, as for fields that run out
    if (!complete || malformed >= 0) return ErrorRecord(ERRCODE_PARAMMISMATCH_SILENT);

    if (position < fields.size()) std::get<sizeof...(Outputs) - 1>(slots).take_rest(fields, position);

    return CheckBounds(command, 0, outputs...);
}
