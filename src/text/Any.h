#pragma once

// Any: one value of one of 29 fixed types together with the text that names its type. Stage,
// stop and save values, command-argument bounds and command arguments live in it; the simulation
// file stores it as its value text and its type-name text.
//
// Ownership states:
//   empty     - no value (a type name may remain after release_value: "named without value");
//   owning    - the Any allocated the value as the named type and frees it as that type;
//   referring - the value is a caller's variable (Any(refer_to, variable)); the Any and every copy
//               of it write straight into that variable and never free it.
// Assigning a typed value converts it into the held type (owning or referring), or makes an empty
// Any own a copy with that type. The type of a held value never changes in place: the type name
// changes only together with the value (assignment to an empty Any, copy assignment, or
// load_from_text, which replaces whatever the Any held by a new owned value).

#include "core/Box.h"
#include "core/Rect.h"
#include "core/VAL.h"
#include "text/NumberConvert.h"
#include "text/StageValues.h"
#include "text/TextWithUnit.h"
#include "text/ValueTraits.h"

#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

// The 29 types an Any can hold, in the order in which every dispatch tests their names.
using AnyTypeList =
    std::tuple<bool, char, int, float, double, std::string, VAL2<int>, VAL2<float>, VAL2<double>, VAL3<int>, VAL3<float>,
               VAL3<double>, VAL4<int>, VAL4<float>, VAL4<double>, Box, Rect, Sequence<double>, Sequence<DBL3>,
               SequencePolar, CosSequence<double>, CosSequence<DBL3>, SinOscillation<double>, CosOscillation<double>,
               SinOscillation<DBL3>, CosOscillation<DBL3>, StringSequence, FileSequence<double>, FileSequence<DBL3>>;

inline constexpr int ANY_TYPE_COUNT = static_cast<int>(std::tuple_size_v<AnyTypeList>);

// The type-name texts, fixed data of the simulation-file format (not derived from the compiler).
inline constexpr const char* ANY_TYPE_NAMES[ANY_TYPE_COUNT] = {
    "bool",
    "char",
    "int",
    "float",
    "double",
    "class std::basic_string<char,struct std::char_traits<char>,class std::allocator<char> >",
    "struct VAL2<int>",
    "struct VAL2<float>",
    "struct VAL2<double>",
    "struct VAL3<int>",
    "struct VAL3<float>",
    "struct VAL3<double>",
    "struct VAL4<int>",
    "struct VAL4<float>",
    "struct VAL4<double>",
    "struct __Box<void>",
    "struct __Rect<void>",
    "class Sequence<double>",
    "class Sequence<struct VAL3<double> >",
    "class SequencePolar<void>",
    "class CosSequence<double>",
    "class CosSequence<struct VAL3<double> >",
    "class SinOscillation<double>",
    "class CosOscillation<double>",
    "class SinOscillation<struct VAL3<double> >",
    "class CosOscillation<struct VAL3<double> >",
    "class StringSequence",
    "class FileSequence<double>",
    "class FileSequence<struct VAL3<double> >",
};

namespace any_detail {

template <typename T, size_t I = 0>
constexpr int index_of()
{
    if constexpr (I == std::tuple_size_v<AnyTypeList>) return -1;
    else if constexpr (std::is_same_v<T, std::tuple_element_t<I, AnyTypeList>>) return static_cast<int>(I);
    else return index_of<T, I + 1>();
}

// Index in the table of a type-name text: whole-text equality, first match; -1 for none.
int index_of_name(const std::string& type_name);

// Calls f(std::type_identity<T>{}) for the table type at index; nothing for index -1.
template <typename F, size_t... I>
void visit_index(int index, F&& f, std::index_sequence<I...>)
{
    (void)((index == static_cast<int>(I) ? (f(std::type_identity<std::tuple_element_t<I, AnyTypeList>>{}), true) : false) ||
           ...);
}
template <typename F>
void visit_index(int index, F&& f)
{
    visit_index(index, std::forward<F>(f), std::make_index_sequence<std::tuple_size_v<AnyTypeList>>{});
}

// The conversion rule between value types. True when src converts to D and dst was set.
template <typename S, typename D>
bool convert_value(const S& src, D& dst)
{
    using namespace text_detail;
    if constexpr (std::is_same_v<S, D>) {
        dst = src;
        return true;
    }
    else if constexpr (std::is_arithmetic_v<S> && std::is_arithmetic_v<D>) {
        dst = number_to<D>(src);
        return true;
    }
    else if constexpr (std::is_arithmetic_v<S> && is_value_record_v<D>) {
        using C = decltype(dst.x);
        const C c = number_to<C>(src);
        dst.x = c;
        dst.y = c;
        if constexpr (components_of<D>() >= 3) dst.z = c;
        if constexpr (components_of<D>() == 4) dst.t = c;
        return true;
    }
    else if constexpr (is_value_record_v<S> && is_value_record_v<D> && components_of<S>() == components_of<D>()) {
        using C = decltype(dst.x);
        dst.x = number_to<C>(src.x);
        dst.y = number_to<C>(src.y);
        if constexpr (components_of<D>() >= 3) dst.z = number_to<C>(src.z);
        if constexpr (components_of<D>() == 4) dst.t = number_to<C>(src.t);
        return true;
    }
    else if constexpr (std::is_same_v<S, DBL3> && std::is_same_v<D, Rect>) {
        dst = Rect(DBL3(), src);
        return true;
    }
    else if constexpr (std::is_same_v<S, std::string> && std::is_same_v<D, StringSequence>) {
        dst = StringSequence(src);
        return true;
    }
    else return false;
}

} // namespace any_detail

// One of the 29 types an Any holds.
template <typename T>
concept AnyValueType = any_detail::index_of<T>() >= 0;

// The types whose variables an Any can refer to.
template <typename T>
concept AnyReferableType = std::is_same_v<T, int> || std::is_same_v<T, double> || std::is_same_v<T, DBL2> ||
                           std::is_same_v<T, INT3> || std::is_same_v<T, DBL3> || std::is_same_v<T, Rect> ||
                           std::is_same_v<T, std::string> || std::is_same_v<T, bool>;

// Target types of convert_to: the table types and any other number type.
template <typename T>
concept AnyTargetType = AnyValueType<T> || std::is_arithmetic_v<T>;

// The fixed type-name text of a table type; an empty text for any other type.
template <typename T>
std::string GetTypeName()
{
    constexpr int index = any_detail::index_of<T>();
    if constexpr (index < 0) return std::string();
    else return ANY_TYPE_NAMES[index];
}

// Tag of the referring constructor: Any(refer_to, variable).
struct refer_to_t {
    explicit refer_to_t() = default;
};
inline constexpr refer_to_t refer_to{};

class Any {
    void* value_ptr = nullptr;  // the held value, or none
    bool owns_value = false;    // allocated by this Any, freed by it as the named type
    std::string type_name;      // one of ANY_TYPE_NAMES, or empty, or a text read from a file
    int type_index = -1;        // index of type_name in the table (-1: names no type)

    void set_type(std::string name)
    {
        type_index = any_detail::index_of_name(name);
        type_name = std::move(name);
    }

    // Takes an owned copy of the value at source, which is of the named type; a value held before
    // is not freed here.
    void clone_value(const void* source);

public:
    // empty
    Any() = default;

    // owning: a new copy of the value
    template <typename T>
        requires AnyValueType<T>
    Any(const T& value) : value_ptr(new T(value)), owns_value(true), type_index(any_detail::index_of<T>())
    {
        type_name = ANY_TYPE_NAMES[type_index];
    }
    Any(const char* text) : Any(std::string(text)) {}

    // referring: every write lands in variable, which must outlive this Any and all its copies
    template <typename T>
        requires AnyReferableType<T>
    Any(refer_to_t, T& variable) : value_ptr(&variable), owns_value(false), type_index(any_detail::index_of<T>())
    {
        type_name = ANY_TYPE_NAMES[type_index];
    }

    // A copy of an owning Any owns an independent copy; a copy of a referring Any refers to the
    // same variable; a copy of an empty Any is empty (with the same type name).
    Any(const Any& other);
    Any(Any&& other) noexcept;
    Any& operator=(const Any& other);
    Any& operator=(Any&& other) noexcept;
    ~Any() { release_value(); }

    // Holding a value: converts into the held type (a value that does not convert changes nothing).
    // Without a value: takes an owned copy and the type of the value.
    template <typename T>
        requires AnyValueType<T>
    Any& operator=(const T& value);
    Any& operator=(const char* text) { return *this = std::string(text); }

    // The held value read as T by the conversion rule; T's default value when the Any holds no
    // value, names no type, or holds a type that does not convert to T.
    template <typename T>
        requires AnyTargetType<T>
    T convert_to() const;

    template <typename T>
        requires AnyTargetType<T>
    operator T() const
    {
        return convert_to<T>();
    }

    // Stores value, converted, into the held value; true when it was stored.
    template <typename T>
        requires AnyValueType<T>
    bool convert_from(const T& value);
    // A text is stored only into a held text or string sequence; gives the text stored, else empty.
    std::string convert_from(std::string text);

    // Parses the text with its unit as the held type (TextToValue) and stores it in place, or into
    // a new owned value when the Any holds none; a type name that names no type changes nothing.
    void set_from_text(TextWithUnit value_text);
    // Whether the text with its unit reads as the held type by one of its forms (TextFitsValue);
    // false when the Any names no type.
    bool text_fits(const TextWithUnit& value_text) const;
    // Whether the held type is read from numbers only (not a text, a string sequence or a file
    // sequence); false when the Any names no type.
    bool reads_numbers() const;

    // Reads a value saved as a value text and a type-name text: when both are non-empty, whatever
    // the Any held is dropped (an owned value freed as its own type, a referred variable neither
    // written nor freed), the type name becomes type_name_text and the value is parsed into a new
    // owned value. A type name that names no type leaves that name without a value.
    void load_from_text(const std::string& value_text, const std::string& type_name_text);

    // Frees an owned value (leaving the type name); a referring or empty Any stays as it is.
    void release_value();

    // The held value as text with the unit (SI prefixes); empty when there is no value.
    std::string to_text_with_unit(std::string unit) const;

    bool is_type(const std::string& name) const { return type_name == name; }
    const std::string& get_type_name() const { return type_name; }
    bool holds_value() const { return value_ptr != nullptr; }
    bool owns() const { return owns_value; }
    bool is_referring() const { return value_ptr != nullptr && !owns_value; }

    // The held value when it is of type T, else null.
    template <typename T>
        requires AnyValueType<T>
    T* value_as()
    {
        return (value_ptr && type_index == any_detail::index_of<T>()) ? static_cast<T*>(value_ptr) : nullptr;
    }
    template <typename T>
        requires AnyValueType<T>
    const T* value_as() const
    {
        return (value_ptr && type_index == any_detail::index_of<T>()) ? static_cast<const T*>(value_ptr) : nullptr;
    }

    friend void swap(Any& a, Any& b) noexcept
    {
        std::swap(a.value_ptr, b.value_ptr);
        std::swap(a.owns_value, b.owns_value);
        a.type_name.swap(b.type_name);
        std::swap(a.type_index, b.type_index);
    }
};

template <typename T>
    requires AnyValueType<T>
Any& Any::operator=(const T& value)
{
    if (value_ptr) convert_from(value);
    else {
        value_ptr = new T(value);
        owns_value = true;
        set_type(ANY_TYPE_NAMES[any_detail::index_of<T>()]);
    }
    return *this;
}

template <typename T>
    requires AnyTargetType<T>
T Any::convert_to() const
{
    T result{};
    if (!value_ptr) return result;
    any_detail::visit_index(type_index, [&](auto tag) {
        using S = typename decltype(tag)::type;
        any_detail::convert_value(*static_cast<const S*>(value_ptr), result);
    });
    return result;
}

template <typename T>
    requires AnyValueType<T>
bool Any::convert_from(const T& value)
{
    bool stored = false;
    if (!value_ptr) return false;
    any_detail::visit_index(type_index, [&](auto tag) {
        using S = typename decltype(tag)::type;
        stored = any_detail::convert_value(value, *static_cast<S*>(value_ptr));
    });
    return stored;
}

// The held value's plain text (no unit, no prefix); empty for an Any without value.
inline std::string ValueToText(const Any& value) { return value.to_text_with_unit(std::string()); }
inline std::string ValueToTextWithUnit(const Any& value, std::string unit) { return value.to_text_with_unit(std::move(unit)); }
