#pragma once

// Value to text. ValueToText writes a value plainly with the process-wide text precision;
// ValueToTextWithUnit writes every number scaled to an SI prefix joined to the unit
// (4e-8 with the unit "m" is "40nm"). Components are joined by ", ", the parts of composite values
// (rectangle, box, generators) by "; ". These are the forms TextToValue reads back.

#include "text/NumberConvert.h"
#include "text/TextWithUnit.h"
#include "text/ValueTraits.h"

#include <cmath>
#include <locale>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace text_detail {

// A number through a fresh stream: classic conventions, general notation, text precision digits.
template <typename S>
std::string plain_number(S value)
{
    std::ostringstream os;
    os.imbue(std::locale::classic());
    os.precision(GetTextPrecision());
    os << value;
    return os.str();
}

// Mantissa and SI prefix letter of a number; the mantissa is unscaled (and the prefix empty) for 0,
// magnitudes below 1e-18 or from 1e18 up, NaN and the infinities.
void scale_to_prefix(double v, double& mantissa, const char*& prefix);

template <typename T>
inline constexpr bool is_text_v = std::is_convertible_v<const T&, std::string> && !std::is_arithmetic_v<T>;

} // namespace text_detail

template <typename T>
std::string ValueToTextWithUnit(const T& value, std::string unit);

template <typename T>
std::string ValueToText(const T& value)
{
    if constexpr (text_detail::is_text_v<T>) return std::string(value);
    else if constexpr (std::is_arithmetic_v<T>) return text_detail::plain_number(value);
    else if constexpr (text_detail::is_value_record_v<T>) {
        constexpr int n = text_detail::components_of<T>();
        std::string text = ValueToText(value.x) + ", " + ValueToText(value.y);
        if constexpr (n >= 3) text += ", " + ValueToText(value.z);
        if constexpr (n == 4) text += ", " + ValueToText(value.t);
        return text;
    }
    else if constexpr (std::is_same_v<T, Rect> || std::is_same_v<T, Box>)
        return ValueToText(value.s) + "; " + ValueToText(value.e);
    else return ValueToTextWithUnit(value, std::string());
}

// One element of a bit vector: 1 or 0.
inline std::string ValueToText(std::vector<bool>::reference bit) { return bool(bit) ? "1" : "0"; }

template <typename S>
std::string TextWithUnit::scalar_to_text(S value) const
{
    static_assert(std::is_arithmetic_v<S>, "scalar_to_text takes one number");
    if (unit.empty()) return ValueToText(value);

    // A char counts as a signed number, a bool as 0 or 1.
    double v;
    if constexpr (std::is_same_v<S, char>) v = static_cast<double>(static_cast<signed char>(value));
    else if constexpr (std::is_same_v<S, bool>) v = value ? 1.0 : 0.0;
    else v = static_cast<double>(value);

    double mantissa = v;
    const char* prefix = "";
    text_detail::scale_to_prefix(v, mantissa, prefix);
    return text_detail::plain_number(mantissa) + prefix + unit;
}

namespace text_detail {

template <typename T>
void append(TextWithUnit& out, const T& value)
{
    if constexpr (is_text_v<T>) out.text += value;
    else if constexpr (std::is_arithmetic_v<T>) out.text += out.scalar_to_text(value);
    else if constexpr (is_value_record_v<T>) {
        constexpr int n = components_of<T>();
        out.text += out.scalar_to_text(value.x) + ", " + out.scalar_to_text(value.y);
        if constexpr (n >= 3) out.text += ", " + out.scalar_to_text(value.z);
        if constexpr (n == 4) out.text += ", " + out.scalar_to_text(value.t);
    }
    else if constexpr (std::is_same_v<T, Rect> || std::is_same_v<T, Box>) {
        append(out, value.s);
        out.text += "; ";
        append(out, value.e);
    }
    else if constexpr (is_sequence<T>::value) {
        append(out, value.start);
        out.text += "; ";
        append(out, value.end);
        out.text += "; " + ValueToText(value.steps);
    }
    else if constexpr (std::is_same_v<T, SequencePolar>) {
        // magnitudes with prefix and unit, the angles (degrees) plainly
        out.text += out.scalar_to_text(value.start.x) + ", " + ValueToText(DBL2(value.start.y, value.start.z)) + "; ";
        out.text += out.scalar_to_text(value.end.x) + ", " + ValueToText(DBL2(value.end.y, value.end.z)) + "; ";
        out.text += ValueToText(value.steps);
    }
    else if constexpr (is_cos_sequence<T>::value) {
        append(out, value.offset);
        out.text += "; ";
        append(out, value.amplitude);
        out.text += "; " + ValueToText(value.steps_per_cycle) + "; " + ValueToText(value.cycles);
    }
    else if constexpr (is_oscillation<T>::value) {
        append(out, value.amplitude);
        out.text += "; " + ValueToText(value.steps_per_cycle) + "; " + ValueToText(value.cycles);
    }
    else if constexpr (std::is_same_v<T, StringSequence>) out.text += value.sequence_text;
    else if constexpr (is_file_sequence<T>::value) out.text += value.file_name;
    else static_assert(sizeof(T) == 0, "no text form for this type");
}

} // namespace text_detail

template <typename T>
TextWithUnit& TextWithUnit::operator<<(const T& value)
{
    text_detail::append(*this, value);
    return *this;
}

template <typename T>
std::string ValueToTextWithUnit(const T& value, std::string unit)
{
    if constexpr (text_detail::is_text_v<T>) return std::string(value);
    else {
        TextWithUnit out(std::string(), std::move(unit));
        out << value;
        return std::move(out.text);
    }
}

// Text form of the value records on output streams: the components, each by ValueToText of its
// type, joined by ", ".
template <typename C>
    requires std::is_arithmetic_v<C>
std::ostream& operator<<(std::ostream& os, const VAL2<C>& v) { return os << ValueToText(v); }
template <typename C>
    requires std::is_arithmetic_v<C>
std::ostream& operator<<(std::ostream& os, const VAL3<C>& v) { return os << ValueToText(v); }
template <typename C>
    requires std::is_arithmetic_v<C>
std::ostream& operator<<(std::ostream& os, const VAL4<C>& v) { return os << ValueToText(v); }
