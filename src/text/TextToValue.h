#pragma once

// Text to value: SI prefixes joined to the unit become decimal exponents, the bare unit is erased,
// then scalars are read by the standard formatted extraction (an integer first as an exact whole
// number, ReadWholeNumber) and composite values by one reader per type. A prefix after a number in
// exponent form moves its exponent ("5e-6mm" is 5e-9 m). Nothing is reported: text that cannot be
// read leaves the type's start value.
//
// Composite forms (components ", ", parts "; "; blanks separate the numbers of a text that holds
// no separator of its type; blanks inside a field are removed before it is read):
//   VAL2 / VAL4       "x, y" / "x, y, z, t", or one number for every component
//   VAL3              "x, y, z", one number, or the polar form "r; theta, phi" (degrees)
//   Box, Rect         "sx, sy, sz; ex, ey, ez", "ex, ey, ez", "s; e", or one number for the end
//   Sequence          "start; end; steps" (7 numbers for three-component values)
//   CosSequence       "offset; amplitude; steps per cycle; cycles" (8 numbers for vectors)
//   Sin/CosOscillation "amplitude; steps per cycle; cycles" (5 numbers for vectors)
//   StringSequence    "N: text"
//   FileSequence      the whole text is the file name

#include "text/NumberConvert.h"
#include "text/StringUtils.h"
#include "text/TextWithUnit.h"
#include "text/ValueTraits.h"

#include <array>
#include <climits>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

// The unit step of TextToValue: a unit written after blanks that follow a number belongs to that
// number ("5 nm" is read as "5nm"); every prefix letter directly followed by the unit becomes its
// exponent ("40nm" with the unit "m" becomes "40e-9"; "5e-6mm" becomes "5e-9"), then every
// remaining occurrence of the unit is erased. An empty unit leaves the text unchanged.
std::string ApplyUnit(std::string text, const std::string& unit);

// True when the word is the unit alone or one SI prefix letter followed by the unit ("nm", "m"
// with the unit "m"); false for an empty unit.
bool IsUnitWord(const std::string& word, const std::string& unit);

// True when the text's last character can end a number (a digit or a decimal point).
bool EndsNumber(const std::string& text);

// The blanks between a number and a unit word after it removed ("5 nm, 10 kA/m" with the unit
// "m" becomes "5nm, 10 kA/m"); a unit word that follows no number keeps its blanks.
std::string JoinUnitsToNumbers(std::string text, const std::string& unit);

// A value text with the brackets around its vectors taken away: "(0, 0, 100kA/m)" is
// "0, 0, 100kA/m"; bracketed parts after one another are parts of the value ("(1, 0, 0) (2, 0, 0)
// 10" is "1, 0, 0; 2, 0, 0; 10"). A text with nested or unmatched brackets is returned unchanged.
std::string WithoutValueBrackets(const std::string& text);

// A decimal number and nothing else: an optional sign, digits with an optional decimal point
// ("5", "-2.5", ".5", "5."), then an optional exponent ("e" or "E", an optional sign, digits).
// False for hexadecimal ("0x1"), "inf", "nan", an empty text and any character around the number.
bool IsDecimalNumber(const std::string& text);

// How a text reads as a whole number.
enum class WholeNumberReading { WHOLE, NOT_A_NUMBER, NOT_WHOLE, OUT_OF_RANGE };

// The one reader of whole numbers: a decimal number (IsDecimalNumber) whose value is exactly a
// whole number from lowest to highest ("7", "-3", "1e5", "4.0", "2.5e1"); value is set only then.
// Otherwise why not: no decimal number ("0x1", "1,5", "--1", "abc"), a number with a fraction
// ("2.5", "5e-9"), or a whole number outside the range ("1e30"). The test is exact, on the digits.
// Blanks before and after the number are passed over.
WholeNumberReading ReadWholeNumber(const std::string& text, long long lowest, long long highest, long long& value);

// Why a field that is no whole number was refused, for the front of an error's Info: "\"0x5\" is
// not a number (a whole number is written in decimal digits: 16, -3, 1e3)", "... is not a whole
// number", "... is beyond the range of a whole number here"; empty for WHOLE.
std::string WholeNumberRefusalText(WholeNumberReading reading, const std::string& field);

// ReadWholeNumber within the range of an integer type (0 and 1 for bool; an unsigned 64-bit type
// up to the largest long long).
template <typename I>
    requires std::is_integral_v<I>
WholeNumberReading ReadWholeNumberAs(const std::string& text, I& value)
{
    using Limits = std::numeric_limits<I>;
    const long long lowest = static_cast<long long>(Limits::min());
    const long long highest = static_cast<unsigned long long>(Limits::max()) > static_cast<unsigned long long>(LLONG_MAX)
                                  ? LLONG_MAX
                                  : static_cast<long long>(Limits::max());
    long long number = 0;
    const WholeNumberReading reading = ReadWholeNumber(text, lowest, highest, number);
    if (reading == WholeNumberReading::WHOLE) value = static_cast<I>(number);
    return reading;
}

template <typename T>
T TextToValue(TextWithUnit value_text);

namespace text_detail {

template <typename T>
T read_scalar(const std::string& text)
{
    if constexpr (std::is_integral_v<T>) {
        // a whole number in any decimal notation ("1e5") reads exactly
        T whole{};
        if (ReadWholeNumberAs(text, whole) == WholeNumberReading::WHOLE) return whole;
    }
    std::istringstream ss(text);
    ss.imbue(std::locale::classic());
    if constexpr (std::is_same_v<T, bool>) {
        // read as an integer: 1 is true; 0, any other integer and no number are false
        long number = 0;
        ss >> number;
        return number == 1;
    }
    T value{};
    // Reading stops at the first character that cannot continue the value; the stream's state is
    // not examined (a failed read stores 0, or the nearest limit on overflow).
    ss >> value;
    return value;
}

// The values of a field that blanks separate: "1 0 0" holds three, " 2.5 " one. A word that
// does not begin a number (such as "e-9", left where a blank stood before a prefixed unit) or
// follows a lone sign continues the value before it, so "5 e-9" and "- 5" each hold one value.
std::vector<std::string> blank_separated_values(const std::string& field);

// A field of a composite text read as one number, no unit. False (out unchanged) when blanks
// separate several values in it: they are never joined into one number.
template <typename C>
    requires std::is_arithmetic_v<C>
bool read_field(const std::string& field, C& out)
{
    const std::vector<std::string> values = blank_separated_values(field);
    if (values.size() > 1) return false;
    // a count or a cell index is a whole number: a fraction is not cut off, nor a word read as 0
    if constexpr (std::is_integral_v<C>)
        if (!values.empty()) return ReadWholeNumberAs(values[0], out) == WholeNumberReading::WHOLE;
    out = TextToValue<C>(TextWithUnit(values.empty() ? std::string() : values[0], ""));
    return true;
}

// A field read as a three-component value: one value fills every component, three values that
// blanks separate ("1 0 0") are the components in order; any other count does not fit.
template <typename C>
bool read_field(const std::string& field, VAL3<C>& out)
{
    const std::vector<std::string> values = blank_separated_values(field);
    if (values.size() == 3) {
        VAL3<C> v;
        read_field(values[0], v.x);
        read_field(values[1], v.y);
        read_field(values[2], v.z);
        out = v;
        return true;
    }
    if (values.size() > 1) return false;
    C c{};
    read_field(values.empty() ? std::string() : values[0], c);
    out = VAL3<C>(c, c, c);
    return true;
}

// Three consecutive fields read as one value: the components of a three-component value, each
// read as its component type, or for a number the first of the three.
template <typename T>
bool read_trio(const std::vector<std::string>& fields, size_t first, T& out)
{
    if constexpr (std::is_arithmetic_v<T>) {
        T x{}, y{}, z{};
        if (!read_field(fields[first], x) || !read_field(fields[first + 1], y) || !read_field(fields[first + 2], z))
            return false;
        out = x;
    }
    else {
        T r;
        if (!read_field(fields[first], r.x) || !read_field(fields[first + 1], r.y) || !read_field(fields[first + 2], r.z))
            return false;
        out = r;
    }
    return true;
}

// Fields of a value record: split at ","; a text without "," is split at single blanks.
std::vector<std::string> record_fields(const std::string& text);
// Fields of a rectangle, box or generator: split at "," and ";"; without either, at single blanks.
std::vector<std::string> part_fields(const std::string& text);

// Each reader fills the value when the text fits one of its forms and reports whether it did; a
// text that fits none leaves the value as it was.

template <typename C>
bool read_text(const std::string& text, VAL2<C>& v)
{
    std::vector<std::string> p = record_fields(text);
    VAL2<C> r;
    if (p.size() == 1 && read_field(p[0], r.x)) r.y = r.x;
    else if (p.size() != 2 || !read_field(p[0], r.x) || !read_field(p[1], r.y)) return false;
    v = r;
    return true;
}

template <typename C>
bool read_text(const std::string& text, VAL3<C>& v)
{
    std::vector<std::string> p = record_fields(text);
    VAL3<C> r;
    if (p.size() == 1 && read_field(p[0], r.x)) r.y = r.z = r.x;
    else if (p.size() == 3) {
        if (!read_field(p[0], r.x) || !read_field(p[1], r.y) || !read_field(p[2], r.z)) return false;
    }
    else if (p.size() == 2) {
        // polar form "r; theta, phi"
        std::vector<std::string> rt = SplitText(p[0], ";");
        constexpr double deg = 0.017453292519943295;
        double m = 0.0, theta = 0.0, phi = 0.0;
        if (rt.size() != 2 || !read_field(rt[0], m) || !read_field(rt[1], theta) || !read_field(p[1], phi)) return false;
        theta *= deg;
        phi *= deg;
        r.x = number_to<C>(std::cos(phi) * (std::sin(theta) * m));
        r.y = number_to<C>(std::sin(phi) * (std::sin(theta) * m));
        r.z = number_to<C>(std::cos(theta) * m);
    }
    else return false;
    v = r;
    return true;
}

template <typename C>
bool read_text(const std::string& text, VAL4<C>& v)
{
    std::vector<std::string> p = record_fields(text);
    VAL4<C> r;
    if (p.size() == 1 && read_field(p[0], r.x)) r.y = r.z = r.t = r.x;
    else if (p.size() != 4 || !read_field(p[0], r.x) || !read_field(p[1], r.y) || !read_field(p[2], r.z) ||
             !read_field(p[3], r.t))
        return false;
    v = r;
    return true;
}

// Start and end corners of a Box (C int) or Rect (C double).
template <typename C>
bool read_corners(const std::string& text, VAL3<C>& s, VAL3<C>& e)
{
    std::vector<std::string> p = part_fields(text);
    VAL3<C> rs, re;
    bool fits = false;
    switch (p.size()) {
    case 6: fits = read_trio(p, 0, rs) && read_trio(p, 3, re); break;
    case 3: fits = read_trio(p, 0, re); break;
    case 2: fits = read_field(p[0], rs) && read_field(p[1], re); break;
    case 1: fits = read_field(p[0], re); break;
    default: break;
    }
    if (fits) {
        s = rs;
        e = re;
    }
    return fits;
}

inline bool read_text(const std::string& text, Box& b) { return read_corners(text, b.s, b.e); }
inline bool read_text(const std::string& text, Rect& r) { return read_corners(text, r.s, r.e); }

// The parts of a generator: its values (of type T), then its counts. In the short form each part
// is one field; in the long form each value is three consecutive fields (its components, or for
// a number the first of them). A field count of neither form, or a field that does not read as
// its part, leaves every part as it was.
template <typename T, size_t NV, size_t NC>
bool read_generator(const std::string& text, const std::array<T*, NV>& values, const std::array<int*, NC>& counts)
{
    const std::vector<std::string> p = part_fields(text);
    size_t width = 0;
    if (p.size() == NV + NC) width = 1;
    else if (p.size() == 3 * NV + NC) width = 3;
    else return false;

    std::array<T, NV> v{};
    std::array<int, NC> c{};
    for (size_t i = 0; i < NV; i++)
        if (!(width == 1 ? read_field(p[i], v[i]) : read_trio(p, 3 * i, v[i]))) return false;
    for (size_t i = 0; i < NC; i++)
        if (!read_field(p[width * NV + i], c[i])) return false;
    for (size_t i = 0; i < NV; i++) *values[i] = v[i];
    for (size_t i = 0; i < NC; i++) *counts[i] = c[i];
    return true;
}

template <typename T>
bool read_text(const std::string& text, Sequence<T>& g)
{
    return read_generator<T, 2, 1>(text, {&g.start, &g.end}, {&g.steps});
}
inline bool read_text(const std::string& text, SequencePolar& g)
{
    return read_generator<DBL3, 2, 1>(text, {&g.start, &g.end}, {&g.steps});
}

template <typename T>
bool read_text(const std::string& text, CosSequence<T>& g)
{
    return read_generator<T, 2, 2>(text, {&g.offset, &g.amplitude}, {&g.steps_per_cycle, &g.cycles});
}

template <typename G>
    requires is_oscillation<G>::value
bool read_text(const std::string& text, G& g)
{
    using T = decltype(g.amplitude);
    return read_generator<T, 1, 2>(text, {&g.amplitude}, {&g.steps_per_cycle, &g.cycles});
}

inline bool read_text(const std::string& text, StringSequence& g)
{
    g = StringSequence(text);
    return true;
}

template <typename T>
concept readable_composite = requires(const std::string& text, T& value) { read_text(text, value); };

} // namespace text_detail

template <typename T>
T TextToValue(TextWithUnit value_text)
{
    if constexpr (std::is_same_v<T, std::string>) {
        // Texts are taken over unchanged.
        return std::move(value_text.text);
    }
    else {
        T result{};
        std::string text = ApplyUnit(std::move(value_text.text), value_text.unit);
        if constexpr (std::is_arithmetic_v<T>) result = text_detail::read_scalar<T>(text);
        else if constexpr (text_detail::is_file_sequence<T>::value) {
            result.file_name = std::move(text);
            result.LoadFile();
        }
        else {
            static_assert(text_detail::readable_composite<T>, "TextToValue: no text reader for this type");
            text_detail::read_text(text, result);
        }
        return result;
    }
}

// Whether a text, after the unit step, reads as a T by one of its forms: a number holds at most
// one value (blanks between two values never make one number of them), an integer is a whole
// number in its type's range (ReadWholeNumber) and so are the counts of a generator, a composite value fits a
// form of its reader with every field readable as its part; texts and string and file sequences
// always fit. TextToValue of a text that does not fit gives the leading number, or for a
// composite value the type's start value.
template <typename T>
bool TextFitsValue(TextWithUnit value_text)
{
    if constexpr (std::is_same_v<T, std::string> || text_detail::is_file_sequence<T>::value) return true;
    else {
        const std::string text = ApplyUnit(std::move(value_text.text), value_text.unit);
        if constexpr (std::is_integral_v<T>) {
            T probe{};
            return ReadWholeNumberAs(text, probe) == WholeNumberReading::WHOLE;
        }
        else if constexpr (std::is_arithmetic_v<T>) return text_detail::blank_separated_values(text).size() <= 1;
        else {
            T probe{};
            return text_detail::read_text(text, probe);
        }
    }
}

// Stream readers of the composite types: each fills the value from the stream's whole text (not
// only its unread rest); the stream's position and state are left alone. A text that fits no
// form leaves the value as it was.
template <typename T>
    requires text_detail::readable_composite<T>
std::stringstream& operator>>(std::stringstream& ss, T& value)
{
    text_detail::read_text(ss.str(), value);
    return ss;
}

template <typename T>
TextWithUnit::operator T() const
{
    return TextToValue<T>(*this);
}
