#pragma once

// Text to value: SI prefixes joined to the unit become decimal exponents, the bare unit is erased,
// then scalars are read by the standard formatted extraction and composite values by one reader
// per type. Nothing is reported: text that cannot be read leaves the type's start value.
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

#include <locale>
#include <sstream>
#include <string>
#include <vector>

// The unit step of TextToValue: every prefix letter directly followed by the unit becomes its
// exponent ("40nm" with the unit "m" becomes "40e-9"), then every remaining occurrence of the
// unit is erased. An empty unit leaves the text unchanged.
std::string ApplyUnit(std::string text, const std::string& unit);

template <typename T>
T TextToValue(TextWithUnit value_text);

namespace text_detail {

template <typename T>
T read_scalar(const std::string& text)
{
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

// A field of a composite text read as one component: blanks removed, no unit.
template <typename C>
C field_value(const std::string& field)
{
    return TextToValue<C>(TextWithUnit(RemoveSpaces(field), ""));
}

// Three consecutive fields read as one value: joined by ", " (a double takes the first number).
template <typename C>
C trio_value(const std::vector<std::string>& fields, size_t first)
{
    return TextToValue<C>(TextWithUnit(RemoveSpaces(fields[first]) + ", " + RemoveSpaces(fields[first + 1]) + ", " +
                                           RemoveSpaces(fields[first + 2]),
                                       ""));
}

// Fields of a value record: split at ","; a text without "," is split at single blanks.
std::vector<std::string> record_fields(const std::string& text);
// Fields of a rectangle, box or generator: split at "," and ";"; without either, at single blanks.
std::vector<std::string> part_fields(const std::string& text);

template <typename C>
void read_text(const std::string& text, VAL2<C>& v)
{
    std::vector<std::string> p = record_fields(text);
    if (p.size() == 1) v.x = v.y = field_value<C>(p[0]);
    else if (p.size() == 2) {
        v.x = field_value<C>(p[0]);
        v.y = field_value<C>(p[1]);
    }
}

template <typename C>
void read_text(const std::string& text, VAL3<C>& v)
{
    std::vector<std::string> p = record_fields(text);
    if (p.size() == 1) v.x = v.y = v.z = field_value<C>(p[0]);
    else if (p.size() == 3) {
        v.x = field_value<C>(p[0]);
        v.y = field_value<C>(p[1]);
        v.z = field_value<C>(p[2]);
    }
    else if (p.size() == 2) {
        // polar form "r; theta, phi"
        std::vector<std::string> rt = SplitText(p[0], ";");
        if (rt.size() != 2) return;
        constexpr double deg = 0.017453292519943295;
        double r = field_value<double>(rt[0]);
        double theta = field_value<double>(rt[1]) * deg;
        double phi = field_value<double>(p[1]) * deg;
        v.x = number_to<C>(std::cos(phi) * (std::sin(theta) * r));
        v.y = number_to<C>(std::sin(phi) * (std::sin(theta) * r));
        v.z = number_to<C>(std::cos(theta) * r);
    }
}

template <typename C>
void read_text(const std::string& text, VAL4<C>& v)
{
    std::vector<std::string> p = record_fields(text);
    if (p.size() == 1) v.x = v.y = v.z = v.t = field_value<C>(p[0]);
    else if (p.size() == 4) {
        v.x = field_value<C>(p[0]);
        v.y = field_value<C>(p[1]);
        v.z = field_value<C>(p[2]);
        v.t = field_value<C>(p[3]);
    }
}

// Start and end corners of a Box (C int) or Rect (C double).
template <typename C>
bool read_corners(const std::string& text, VAL3<C>& s, VAL3<C>& e)
{
    std::vector<std::string> p = part_fields(text);
    switch (p.size()) {
    case 6:
        s = VAL3<C>(field_value<C>(p[0]), field_value<C>(p[1]), field_value<C>(p[2]));
        e = VAL3<C>(field_value<C>(p[3]), field_value<C>(p[4]), field_value<C>(p[5]));
        return true;
    case 3:
        s = VAL3<C>();
        e = VAL3<C>(field_value<C>(p[0]), field_value<C>(p[1]), field_value<C>(p[2]));
        return true;
    case 2:
        s = field_value<VAL3<C>>(p[0]);
        e = field_value<VAL3<C>>(p[1]);
        return true;
    case 1:
        s = VAL3<C>();
        e = field_value<VAL3<C>>(p[0]);
        return true;
    default: return false;
    }
}

inline void read_text(const std::string& text, Box& b) { read_corners(text, b.s, b.e); }
inline void read_text(const std::string& text, Rect& r) { read_corners(text, r.s, r.e); }

// Reads start, end and steps of a sweep (Sequence over T, or SequencePolar with T = DBL3).
template <typename T, typename G>
void read_sweep(const std::string& text, G& g)
{
    std::vector<std::string> p = part_fields(text);
    if (p.size() == 3) {
        g.start = field_value<T>(p[0]);
        g.end = field_value<T>(p[1]);
        g.steps = field_value<int>(p[2]);
    }
    else if (p.size() == 7) {
        g.start = trio_value<T>(p, 0);
        g.end = trio_value<T>(p, 3);
        g.steps = field_value<int>(p[6]);
    }
}

template <typename T>
void read_text(const std::string& text, Sequence<T>& g) { read_sweep<T>(text, g); }
inline void read_text(const std::string& text, SequencePolar& g) { read_sweep<DBL3>(text, g); }

template <typename T>
void read_text(const std::string& text, CosSequence<T>& g)
{
    std::vector<std::string> p = part_fields(text);
    if (p.size() == 4) {
        g.offset = field_value<T>(p[0]);
        g.amplitude = field_value<T>(p[1]);
        g.steps_per_cycle = field_value<int>(p[2]);
        g.cycles = field_value<int>(p[3]);
    }
    else if (p.size() == 8) {
        g.offset = trio_value<T>(p, 0);
        g.amplitude = trio_value<T>(p, 3);
        g.steps_per_cycle = field_value<int>(p[6]);
        g.cycles = field_value<int>(p[7]);
    }
}

template <typename G>
    requires is_oscillation<G>::value
void read_text(const std::string& text, G& g)
{
    using T = decltype(g.amplitude);
    std::vector<std::string> p = part_fields(text);
    if (p.size() == 3) {
        g.amplitude = field_value<T>(p[0]);
        g.steps_per_cycle = field_value<int>(p[1]);
        g.cycles = field_value<int>(p[2]);
    }
    else if (p.size() == 5) {
        g.amplitude = trio_value<T>(p, 0);
        g.steps_per_cycle = field_value<int>(p[3]);
        g.cycles = field_value<int>(p[4]);
    }
}

inline void read_text(const std::string& text, StringSequence& g) { g = StringSequence(text); }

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
