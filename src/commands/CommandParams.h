#pragma once

// Parsing of a command's arguments: the fields (the words of the command line after the command
// word) fill the caller's output variables in order, then the values are tested against the
// command's bounds.
//
//   - each output takes as many fields as its type reads (commands/FieldReaders.h): int, unsigned
//     int, double, bool and a text one field; VAL2 two or one; VAL3 three or one; Rect six, three,
//     two or one - the largest count that the fields left allow;
//   - numbers are read with the command's unit, so that they may carry an SI prefix ("40nm"); a
//     unit written after a blank ("40 nm") is joined to the number before it first;
//   - when the last output is a text, every field left over is appended to it after a single blank,
//     so that it holds the rest of the line; fields left over after a last output of another type
//     do not fit this form of the command;
//   - the filled values are tested with CheckBounds from pair 0.
//
// Result: an empty record; code 15 ("Parameters mismatch.", silent) when the fields run out before
// every output was read or are left over after the last one (the caller may then try another form
// of the command); or the bound test's code 17 with its text. A number output whose fields hold no
// number ("abc", "9O", "nan", which the readers would store as 0 or a part of the number) gives
// code 15 too. A whole-number output (int, unsigned int, a vector of ints, an on/off flag) is read
// by ReadWholeNumber: a field in another notation ("0x1", "1,5", "--1") gives code 15, a number
// that is not whole or beyond the range of its type (0 and 1 for a flag) code 17, never a value
// truncated ("2.5", "1e5" read as 2, 1), clamped or wrapped. A value of numbers may stand in
// brackets ("(4nm," "4nm," "5nm)"): it is read from the fields inside them and must take all of
// them. Nothing is restored on failure: outputs read before it keep their new values, the output
// at which the parse stopped and all later ones keep the caller's values.
// ParseParametersNoting also says which field was refused and why (ParseRefusal), so that the
// command's error can name the word.

#include "commands/BoundsCheck.h"
#include "commands/CommandSpec.h"
#include "commands/FieldReaders.h"
#include "core/ErrorRecord.h"
#include "text/Any.h"
#include "text/TextConversion.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

// The field a failed parse refused, and why.
struct ParseRefusal {
    enum Kind { NONE, NOT_A_NUMBER, TOO_MANY, OUT_OF_RANGE, NOT_WHOLE, NOT_ON_OFF, MISSING_COMPONENT };
    Kind kind = NONE;
    // the refused field, as it was written
    std::string field;
    // the command's unit for a number field
    std::string unit;
    // what the field should have held, where it is no number at all
    enum Wanted { A_NUMBER, A_WHOLE_NUMBER, ON_OFF };
    Wanted wanted = A_NUMBER;

    explicit operator bool() const { return kind != NONE; }

    // What was refused and why, for the front of the error's Info.
    std::string text() const
    {
        switch (kind) {
        case NOT_A_NUMBER:
            return "\"" + field + "\" is not a number" + (unit.empty() ? std::string() : " in " + unit) +
                   (wanted == A_WHOLE_NUMBER ? " (a whole number is written in decimal digits: 16, -3, 1e3)"
                    : wanted == ON_OFF      ? " (0 for off, 1 for on)"
                                            : "");
        case TOO_MANY: return "one field too many: \"" + field + "\"";
        case OUT_OF_RANGE: return WholeNumberRefusalText(WholeNumberReading::OUT_OF_RANGE, field);
        case NOT_WHOLE: return WholeNumberRefusalText(WholeNumberReading::NOT_WHOLE, field);
        case NOT_ON_OFF: return "\"" + field + "\" is neither 0 (off) nor 1 (on)";
        case MISSING_COMPONENT: return "a component is missing in \"" + field + "\" (two separators with no number between them)";
        default: return std::string();
        }
    }
};

// The refusal of a field that a whole-number reading refused (kind NONE for a number it read).
inline ParseRefusal WholeNumberRefusal(WholeNumberReading reading, const std::string& field)
{
    ParseRefusal refusal;
    refusal.field = field;
    refusal.wanted = ParseRefusal::A_WHOLE_NUMBER;
    switch (reading) {
    case WholeNumberReading::NOT_A_NUMBER: refusal.kind = ParseRefusal::NOT_A_NUMBER; break;
    case WholeNumberReading::NOT_WHOLE: refusal.kind = ParseRefusal::NOT_WHOLE; break;
    case WholeNumberReading::OUT_OF_RANGE: refusal.kind = ParseRefusal::OUT_OF_RANGE; break;
    default: break;
    }
    return refusal;
}

namespace parse_detail {

// consumed-count answers of the readers below beside the number of fields read
constexpr int NOT_A_NUMBER = -1;
constexpr int OUT_OF_RANGE = -2;
constexpr int NOT_WHOLE = -3;
constexpr int NOT_ON_OFF = -4;
constexpr int NOT_ONE_VALUE = -5;

// The fields from position to the end, with the unit.
inline FieldsWithUnit fields_from(const std::vector<std::string>& fields, size_t position, const std::string& unit)
{
    return FieldsWithUnit(std::vector<std::string>(fields.begin() + static_cast<std::ptrdiff_t>(position), fields.end()),
                          unit);
}

// Whole-number outputs: int, unsigned int, an on/off flag (bool, 0 or 1) and a vector of ints.
// Each number is read by ReadWholeNumber within the range of its type: never truncated ("2.5" as
// 2, "1e5" as 1), clamped, wrapped, or read from another notation ("0x1" as 0, "1,5" as 1).
template <typename T>
struct WholeNumber : std::false_type {};
template <typename T>
    requires std::is_integral_v<T>
struct WholeNumber<T> : std::true_type {
    using Component = T;
    static constexpr int components = 1;
};
template <>
struct WholeNumber<INT3> : std::true_type {
    using Component = int;
    static constexpr int components = 3;
};

// The number texts of a whole-number output of n components read from count fields from position,
// each with the field it stands in: one number per field, or for a vector given in one field
// its one or three numbers ("4" for every component, "4,4,5"). Empty when the fields hold
// another count of numbers.
inline std::vector<std::pair<std::string, size_t>> whole_number_texts(const std::vector<std::string>& fields, size_t position,
                                                                      int count, int n, const std::string& unit)
{
    std::vector<std::pair<std::string, size_t>> texts;
    if (count == n) {
        for (int c = 0; c < n; c++) {
            std::string text = ApplyUnit(fields[position + static_cast<size_t>(c)], unit);
            // the comma that separates the components of a vector ("4, 4, 5")
            if (c + 1 < n && !text.empty() && text.back() == ',') text.pop_back();
            texts.emplace_back(std::move(text), position + static_cast<size_t>(c));
        }
        return texts;
    }
    const std::string text = ApplyUnit(fields[position], unit);
    const std::vector<std::string> numbers = n == 1 ? std::vector<std::string>{text} : text_detail::record_fields(text);
    if (numbers.size() != 1 && numbers.size() != static_cast<size_t>(n)) return texts;
    for (int c = 0; c < n; c++) texts.emplace_back(numbers[numbers.size() == 1 ? 0 : static_cast<size_t>(c)], position);
    return texts;
}

// One output of the parse, seen through an Any that refers to the caller's variable.
template <typename T>
class OutputSlot {
    // (a whole-number output is read through a number of its own)
    struct NoValue {
        NoValue(const refer_to_t&, T&) {}
    };
    T& variable;
    std::conditional_t<WholeNumber<T>::value, NoValue, Any> value;

    // the number of fields read, or why they were refused (refused names the field)
    int read_whole(const std::vector<std::string>& fields, size_t position, const std::string& unit, size_t& refused)
    {
        using Component = typename WholeNumber<T>::Component;
        constexpr int n = WholeNumber<T>::components;
        const size_t available = fields.size() - position;
        const int count = available >= static_cast<size_t>(n) ? n : 1;
        const auto texts = whole_number_texts(fields, position, count, n, unit);
        if (texts.empty()) return NOT_A_NUMBER;
        Component parts[n] = {};
        for (int c = 0; c < n; c++) {
            refused = texts[static_cast<size_t>(c)].second;
            switch (ReadWholeNumberAs(texts[static_cast<size_t>(c)].first, parts[c])) {
            case WholeNumberReading::WHOLE: break;
            case WholeNumberReading::NOT_A_NUMBER: return NOT_A_NUMBER;
            case WholeNumberReading::NOT_WHOLE: return std::is_same_v<Component, bool> ? NOT_ON_OFF : NOT_WHOLE;
            case WholeNumberReading::OUT_OF_RANGE: return std::is_same_v<Component, bool> ? NOT_ON_OFF : OUT_OF_RANGE;
            }
        }
        if constexpr (n == 1) variable = parts[0];
        else variable = T(parts[0], parts[1], parts[2]);
        return count;
    }

public:
    static constexpr bool whole = WholeNumber<T>::value;
    static constexpr bool on_off = std::is_same_v<T, bool>;
    // an output of numbers (no text)
    static constexpr bool number = !std::is_same_v<T, std::string> && !std::is_same_v<T, StringSequence>;

    explicit OutputSlot(T& variable_) : variable(variable_), value(refer_to, variable_) {}

    int read(const std::vector<std::string>& fields, size_t position, const std::string& unit, size_t& refused)
    {
        refused = position;
        constexpr bool text = std::is_same_v<T, std::string> || std::is_same_v<T, StringSequence>;
        if constexpr (text) return read_unbracketed(fields, position, unit, refused);
        // brackets that follow one another ("(0, 0, 0) (80nm, 80nm, 10nm)")
        std::vector<size_t> groups;
        size_t at = position;
        while (const size_t count = BracketedFields(fields, at)) {
            groups.push_back(count);
            at += count;
        }
        if (groups.empty()) return read_unbracketed(fields, position, unit, refused);
        // A value in brackets is read from the components inside them and takes all of them: as
        // many groups as one value takes, the first alone when no more make one value.
        for (size_t taken = groups.size(); taken >= 1; taken--) {
            const std::vector<size_t> used(groups.begin(), groups.begin() + static_cast<std::ptrdiff_t>(taken));
            const auto components = BracketedComponents(fields, position, used);
            if (components.empty()) return NOT_A_NUMBER;
            std::vector<std::string> inside(fields.begin(), fields.begin() + static_cast<std::ptrdiff_t>(position));
            for (const auto& component : components) inside.push_back(component.first);
            const T before = variable;
            size_t inner = position;
            const int consumed = read_unbracketed(inside, position, unit, inner);
            size_t span = 0;
            for (size_t count : used) span += count;
            if (consumed > 0 && static_cast<size_t>(consumed) == components.size()) return static_cast<int>(span);
            variable = before;
            if (taken > 1) continue;
            if (consumed <= 0) {
                if (inner >= position && inner - position < components.size()) refused = components[inner - position].second;
                return consumed;
            }
            refused = components[static_cast<size_t>(consumed)].second;
            return NOT_ONE_VALUE;
        }
        return 0;
    }

    // The last output takes the fields left over when it is a text: its own word, then each
    // remaining field after a single blank.
    void take_rest(const std::vector<std::string>& fields, size_t position)
    {
        if constexpr (!WholeNumber<T>::value) take_text_rest(fields, position);
    }

private:
    int read_unbracketed(const std::vector<std::string>& fields, size_t position, const std::string& unit, size_t& refused)
    {
        if constexpr (WholeNumber<T>::value) return read_whole(fields, position, unit, refused);
        else {
            // read into a copy, so that a refused field leaves the caller's variable as it was
            T read_value = variable;
            Any as_read(refer_to, read_value);
            const int consumed = read_fields(as_read, fields_from(fields, position, unit));
            // a number field that holds no number is refused, not read as 0
            if constexpr (!std::is_same_v<T, std::string> && !std::is_same_v<T, StringSequence>)
                if (consumed > 0 && !FieldsReadAsNumbers(fields, position, consumed, unit)) return NOT_A_NUMBER;
            if (consumed > 0) variable = std::move(read_value);
            return consumed;
        }
    }

    void take_text_rest(const std::vector<std::string>& fields, size_t position)
    {
        if (!value.is_type(GetTypeName<std::string>())) return;
        std::vector<std::string> rest(fields.begin() + static_cast<std::ptrdiff_t>(position), fields.end());
        value = value.template convert_to<std::string>() + " " + JoinText(rest, " ");
    }
};

// The fields of a number value, joined with blanks, when a component is missing from them: a
// separator ("," or ";") right after an opening bracket or after another separator, with
// nothing but blanks between ("4nm, 4nm,, 5nm" would read its third component as 0); else empty.
inline std::string missing_component_text(const std::vector<std::string>& fields, size_t position, int count)
{
    const std::string joined = field_reader_detail::join_fields(
        std::vector<std::string>(fields.begin() + static_cast<std::ptrdiff_t>(position), fields.end()), count);
    bool after_separator = false;
    for (const char c : joined) {
        if (c == ' ' || c == '\t') continue;
        const bool separator = c == ',' || c == ';';
        if (separator && after_separator) return joined;
        after_separator = separator || c == '(';
    }
    return std::string();
}

// Reads the next output; false when no field is left, the read consumed none, or (refusal set)
// its fields hold no number where the output needs one, or a component of it is missing, or a
// whole number out of its type's range.
template <typename Slot>
bool read_next(Slot& slot, const std::vector<std::string>& fields, size_t& position, const std::string& unit,
               ParseRefusal& refusal)
{
    if (position >= fields.size()) return false;
    size_t refused = position;
    const int consumed = slot.read(fields, position, unit, refused);
    if (consumed > 0 && Slot::number)
        if (std::string missing = missing_component_text(fields, position, consumed); !missing.empty()) {
            refusal.kind = ParseRefusal::MISSING_COMPONENT;
            refusal.field = std::move(missing);
            return false;
        }
    if (consumed == OUT_OF_RANGE || consumed == NOT_WHOLE || consumed == NOT_ON_OFF) {
        refusal.kind = consumed == OUT_OF_RANGE ? ParseRefusal::OUT_OF_RANGE
                       : consumed == NOT_WHOLE  ? ParseRefusal::NOT_WHOLE
                                                : ParseRefusal::NOT_ON_OFF;
        refusal.field = fields[refused < fields.size() ? refused : position];
    }
    else if (consumed == NOT_ONE_VALUE) {
        // brackets around more fields than one value takes
        refusal.kind = ParseRefusal::TOO_MANY;
        refusal.field = fields[refused < fields.size() ? refused : position];
    }
    else if (consumed == NOT_A_NUMBER) {
        // the field a whole-number reader refused, else the first of the output's fields that
        // holds no number (a vector reads up to its count)
        refusal.kind = ParseRefusal::NOT_A_NUMBER;
        refusal.field = fields[refused < fields.size() ? refused : position];
        if (!Slot::whole)
            for (size_t i = position; i < fields.size(); i++)
                if (!FieldsReadAsNumbers({WithoutBrackets(fields[i])}, 0, 1, unit)) {
                    refusal.field = fields[i];
                    break;
                }
        refusal.unit = unit;
        if (Slot::whole) refusal.wanted = Slot::on_off ? ParseRefusal::ON_OFF : ParseRefusal::A_WHOLE_NUMBER;
    }
    if (consumed <= 0) return false;
    position += static_cast<size_t>(consumed);
    return true;
}

} // namespace parse_detail

// Fills outputs from fields (see above) and tests them against the command's bounds; a refusal,
// when given, learns the field a failure refused. Neither the command nor the fields are changed.
template <typename... Outputs>
ErrorRecord ParseParametersNoting(ParseRefusal* refused, const CommandSpec& command, const std::vector<std::string>& given,
                                  Outputs&... outputs)
{
    // a number and its unit written apart ("5 nm") form one field
    const std::vector<std::string> fields = JoinUnitFields(given, command.unit);
    static_assert(sizeof...(Outputs) >= 1 && sizeof...(Outputs) <= 9, "a command parses one to nine outputs");
    static_assert((bounds_detail::BoundedType<Outputs> && ...), "no reader for this output type");

    std::tuple<parse_detail::OutputSlot<Outputs>...> slots(outputs...);

    ParseRefusal refusal;
    size_t position = 0;
    const bool complete = std::apply(
        [&](auto&... slot) { return (parse_detail::read_next(slot, fields, position, command.unit, refusal) && ...); },
        slots);
    if (refused) *refused = refusal;
    // a number a whole-number output cannot hold (beyond its type's range, not whole, a flag
    // neither 0 nor 1) is out of bounds, whatever the other forms take
    if (refusal.kind == ParseRefusal::OUT_OF_RANGE || refusal.kind == ParseRefusal::NOT_WHOLE ||
        refusal.kind == ParseRefusal::NOT_ON_OFF) {
        ErrorRecord range(refusal.text());
        return range.set_error(ERRCODE_OUTOFBOUNDS);
    }
    // a number output whose fields hold no number does not fit this form of the command: the
    // caller may try a shorter form, as for fields that run out
    if (!complete || refusal) return ErrorRecord(ERRCODE_PARAMMISMATCH_SILENT);

    if (position < fields.size()) {
        using Last = std::tuple_element_t<sizeof...(Outputs) - 1, std::tuple<Outputs...>>;
        if constexpr (std::is_same_v<Last, std::string>) std::get<sizeof...(Outputs) - 1>(slots).take_rest(fields, position);
        else {
            // more fields than this form takes
            if (refused) {
                refused->kind = ParseRefusal::TOO_MANY;
                refused->field = fields[position];
            }
            return ErrorRecord(ERRCODE_PARAMMISMATCH_SILENT);
        }
    }

    return CheckBounds(command, 0, outputs...);
}

// ParseParametersNoting without the refusal.
template <typename... Outputs>
ErrorRecord ParseParameters(const CommandSpec& command, const std::vector<std::string>& fields, Outputs&... outputs)
{
    return ParseParametersNoting(nullptr, command, fields, outputs...);
}
