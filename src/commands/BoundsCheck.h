#pragma once

// Bound test of parsed command arguments.
//
// A command-table entry carries one (minimum, maximum) pair of Any bounds per argument position;
// an Any that holds no value leaves that side open. Argument k (from 0) is tested against pair
// min(k, n - 1) of the n pairs, so the last pair also bounds every later argument, and a command
// without pairs accepts everything. A set bound is converted to the argument's type when it is
// tested. Bounds are inclusive:
//   int, unsigned int, double    exact comparison
//   bool                         false below true
//   text                         byte order (unsigned bytes), a proper prefix sorts first
//   VAL2<double>, VAL3<double>   per component, within the tolerance 1e-12 (single precision)
//   VAL3<int>                    per component, exact
//   Rect                         minimum: start not below and sides not shorter, within the
//                                tolerance; maximum: end not beyond and sides not longer
// A number that is not a number (NaN), alone or as a component, fails every set bound.
// A text argument is tested only against text bounds, and a text bound applies only to a text
// argument: a number converted to text is empty (and a text converted to a number is 0), which
// would otherwise turn every such bound into a refusal of ordinary values.
//
// The first argument out of bounds gives error code 17 with one context text:
//   "Parameter " + pair index + ", " + ("Min : " + minimum + " to " | "Min : N/A to ")
//                                    + ("Max : " + maximum | "Max : N/A")
// with the bounds written as values of the argument's type (numbers of the floating and vector
// types with the command's unit and SI prefixes); a rectangle bound as what it tests, "start s,
// sides d" for a minimum and "end e, sides d" for a maximum, with the unit.

#include "commands/CommandSpec.h"
#include "core/ErrorRecord.h"
#include "core/Rect.h"
#include "core/VAL.h"
#include "text/Any.h"
#include "text/TextConversion.h"

#include <cmath>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace bounds_detail {

// The argument types that the bound test accepts.
template <typename T>
concept BoundedType = std::is_same_v<T, int> || std::is_same_v<T, unsigned int> || std::is_same_v<T, double> ||
                      std::is_same_v<T, bool> || std::is_same_v<T, std::string> || std::is_same_v<T, DBL2> ||
                      std::is_same_v<T, INT3> || std::is_same_v<T, DBL3> || std::is_same_v<T, Rect>;

inline bool below(int v, int lo) { return v < lo; }
inline bool above(int v, int hi) { return v > hi; }

inline bool below(unsigned int v, unsigned int lo) { return v < lo; }
inline bool above(unsigned int v, unsigned int hi) { return v > hi; }

inline bool below(double v, double lo) { return std::isnan(v) || v < lo; }
inline bool above(double v, double hi) { return std::isnan(v) || v > hi; }

inline bool below(bool v, bool lo) { return !v && lo; }
inline bool above(bool v, bool hi) { return v && !hi; }

// std::string compares through char_traits<char>, which orders bytes as unsigned characters and
// puts a proper prefix first.
inline bool below(const std::string& v, const std::string& lo) { return v.compare(lo) < 0; }
inline bool above(const std::string& v, const std::string& hi) { return hi.compare(v) < 0; }

// One floating component against its bound, with the tolerance.
inline bool component_below(double v, double lo) { return std::isnan(v) || v - lo <= -TOLERANCE_D; }
inline bool component_above(double v, double hi) { return std::isnan(v) || v - hi >= TOLERANCE_D; }

inline bool below(const DBL2& v, const DBL2& lo) { return component_below(v.x, lo.x) || component_below(v.y, lo.y); }
inline bool above(const DBL2& v, const DBL2& hi) { return component_above(v.x, hi.x) || component_above(v.y, hi.y); }

inline bool below(const DBL3& v, const DBL3& lo)
{
    return component_below(v.x, lo.x) || component_below(v.y, lo.y) || component_below(v.z, lo.z);
}
inline bool above(const DBL3& v, const DBL3& hi)
{
    return component_above(v.x, hi.x) || component_above(v.y, hi.y) || component_above(v.z, hi.z);
}

inline bool below(const INT3& v, const INT3& lo) { return v.x < lo.x || v.y < lo.y || v.z < lo.z; }
inline bool above(const INT3& v, const INT3& hi) { return v.x > hi.x || v.y > hi.y || v.z > hi.z; }

inline bool has_nan(const Rect& r)
{
    return std::isnan(r.s.x) || std::isnan(r.s.y) || std::isnan(r.s.z) || std::isnan(r.e.x) || std::isnan(r.e.y) ||
           std::isnan(r.e.z);
}
// The rectangle's own bound tests: start and sides against a minimum, end and sides against a maximum.
inline bool below(const Rect& v, const Rect& lo) { return has_nan(v) || !(v >= lo); }
inline bool above(const Rect& v, const Rect& hi) { return has_nan(v) || !(v <= hi); }

// A bound takes part in the test of a T argument when it holds a value of a kind that applies:
// text bounds to text arguments, bounds of the other types to arguments of the other types.
template <typename T>
bool bound_applies(const Any& bound)
{
    if (!bound.holds_value()) return false;
    const bool text_bound = bound.is_type(GetTypeName<std::string>());
    return std::is_same_v<T, std::string> == text_bound;
}

// A set bound as a value of the argument's type.
template <typename T>
T bound_as(const Any& bound)
{
    if constexpr (std::is_same_v<T, unsigned int>) {
        // through double, clamped into the unsigned range (a negative bound becomes 0)
        return number_to<unsigned int>(bound.convert_to<double>());
    }
    else return bound.convert_to<T>();
}

// A bound written as a value of the argument's type.
// A rectangle bound is what it tests: the lowest start and the shortest sides of a minimum, the
// furthest end and the longest sides of a maximum.
template <typename T>
std::string bound_text(const T& bound, const std::string& unit, bool minimum)
{
    if constexpr (std::is_same_v<T, int> || std::is_same_v<T, unsigned int> || std::is_same_v<T, bool> ||
                  std::is_same_v<T, std::string>)
        return ValueToText(bound);
    else if constexpr (std::is_same_v<T, Rect>)
        return (minimum ? "start " + ValueToTextWithUnit(bound.s, unit) : "end " + ValueToTextWithUnit(bound.e, unit)) +
               ", sides " + ValueToTextWithUnit(bound.size(), unit);
    else return ValueToTextWithUnit(bound, unit);
}

// The pair applied at index: clamped into the list, so that a wrong index can never read outside it.
template <typename Limits>
size_t pair_position(const Limits& limits, int index)
{
    if (index < 0) return 0;
    if (static_cast<size_t>(index) >= limits.size()) return limits.size() - 1;
    return static_cast<size_t>(index);
}

template <typename T, typename Limits>
std::string out_of_bounds_text(const Limits& limits, const std::string& unit, int index)
{
    if (limits.empty()) return "Parameter " + ValueToText(index) + ", Min : N/A to Max : N/A";

    const size_t position = pair_position(limits, index);
    const auto& pair = limits[position];
    std::string text = "Parameter " + ValueToText(static_cast<int>(position)) + ", ";
    if (bound_applies<T>(pair.first)) text += "Min : " + bound_text(bound_as<T>(pair.first), unit, true) + " to ";
    else text += "Min : N/A to ";
    if (bound_applies<T>(pair.second)) text += "Max : " + bound_text(bound_as<T>(pair.second), unit, false);
    else text += "Max : N/A";
    return text;
}

template <typename Limits, typename T, typename... Rest>
ErrorRecord check_bounds(const Limits& limits, const std::string& unit, int index, const T& first, const Rest&... rest)
{
    static_assert(BoundedType<T>, "no bound test for this argument type");

    if (limits.empty()) return ErrorRecord();

    const size_t position = pair_position(limits, index);
    const auto& pair = limits[position];
    const bool out = (bound_applies<T>(pair.first) && below(first, bound_as<T>(pair.first))) ||
                     (bound_applies<T>(pair.second) && above(first, bound_as<T>(pair.second)));
    if (out) {
        ErrorRecord error(ERRCODE_OUTOFBOUNDS);
        error.context_texts.push_back(out_of_bounds_text<T>(limits, unit, static_cast<int>(position)));
        return error;
    }

    if constexpr (sizeof...(Rest) == 0) return ErrorRecord();
    else {
        const int next = position + 1 < limits.size() ? static_cast<int>(position) + 1 : static_cast<int>(position);
        return check_bounds(limits, unit, next, rest...);
    }
}

} // namespace bounds_detail

// The text naming the pair at index and its bounds, written as values of T.
template <typename T>
std::string OutOfBoundsText(const CommandSpec& command, int index)
{
    return bounds_detail::out_of_bounds_text<T>(command.limits, command.unit, index);
}

// Tests the arguments, in order, against the command's bounds from pair index on; the record of
// the first argument out of bounds (code 17 and its text), else an empty record. The arguments
// are not changed.
template <typename T, typename... Rest>
ErrorRecord CheckBounds(const CommandSpec& command, int index, const T& first, const Rest&... rest)
{
    return bounds_detail::check_bounds(command.limits, command.unit, index, first, rest...);
}
