#pragma once

// The form in which a saved member is written and read, chosen from its declared type, and the
// name of that form as the saved-class schema gives it.

#include <bit>
#include <string>
#include <type_traits>
#include <vector>

#include "core/Rect.h"
#include "core/VAL.h"
#include "core/VEC.h"
#include "core/VEC_VC.h"
#include "core/vector_lut.h"
#include "text/Any.h"

// The base of every saved class (the markers and the hook; see ProgramState.h).
class ProgramStateCore;

namespace state_forms {

static_assert(std::endian::native == std::endian::little, "raw blocks of simulation files are little-endian");

template <typename T> struct is_val : std::false_type {};
template <typename T> struct is_val<VAL2<T>> : std::true_type {};
template <typename T> struct is_val<VAL3<T>> : std::true_type {};
template <typename T> struct is_val<VAL4<T>> : std::true_type {};

template <typename T> struct is_vec_vc : std::false_type {};
template <typename V> struct is_vec_vc<VEC_VC<V>> : std::true_type {};

template <typename T> struct is_vec : std::false_type {};
template <typename V> struct is_vec<VEC<V>> : std::true_type {};

template <typename T> struct is_std_vector : std::false_type {};
template <typename E, typename A> struct is_std_vector<std::vector<E, A>> : std::true_type { using elem = E; };

template <typename T> struct is_vector_lut : std::false_type {};
template <typename E> struct is_vector_lut<vector_lut<E>> : std::true_type { using elem = E; };

template <typename T> struct is_vector_key : std::false_type {};
template <typename E> struct is_vector_key<vector_key<E>> : std::true_type { using elem = E; };

// A saved class held by value: its own ProgramState part, or a VEC_VC, which is saved through
// its members.
template <typename T>
inline constexpr bool is_nested_v = std::is_base_of_v<ProgramStateCore, T> || is_vec_vc<T>::value;

// A single value on one line (two lines for Any).
template <typename T>
inline constexpr bool is_simple_v = std::is_arithmetic_v<T> || std::is_same_v<T, std::string> || is_val<T>::value ||
                                    std::is_same_v<T, Rect>;

// An element kept in raw blocks: numbers and value records whose bytes are their components.
template <typename T>
inline constexpr bool is_raw_v = (std::is_arithmetic_v<T> || is_val<T>::value || std::is_same_v<T, Rect>) &&
                                 std::is_trivially_copyable_v<T> && !std::is_same_v<T, bool>;

// A pointer to a saved object (a single pointer member, or an element of a polymorphic list).
template <typename T>
inline constexpr bool is_pointer_v = std::is_pointer_v<T>;

enum class Form {
    Simple,
    Typed,
    Nested,
    Pointer,
    CellArray,
    PlainArray,
    TextList,
    ObjectList,
    KeyedValueList,
    KeyedObjectList,
    PolymorphicList,
    PolymorphicNamedList,
    NamedValueList,
    Unsupported
};

template <typename T>
constexpr Form form_of()
{
    if constexpr (is_nested_v<T>) return Form::Nested;
    else if constexpr (std::is_same_v<T, Any>) return Form::Typed;
    else if constexpr (is_simple_v<T>) return Form::Simple;
    else if constexpr (std::is_pointer_v<T>) return Form::Pointer;
    else if constexpr (is_vec<T>::value) return Form::CellArray;
    else if constexpr (is_std_vector<T>::value) {
        using E = typename is_std_vector<T>::elem;
        if constexpr (std::is_same_v<E, std::string>) return Form::TextList;
        else if constexpr (is_nested_v<E>) return Form::ObjectList;
        else if constexpr (is_raw_v<E>) return Form::PlainArray;
        else return Form::Unsupported;
    }
    else if constexpr (is_vector_lut<T>::value) {
        using E = typename is_vector_lut<T>::elem;
        if constexpr (std::is_pointer_v<E>) return Form::PolymorphicList;
        else if constexpr (is_nested_v<E>) return Form::KeyedObjectList;
        else if constexpr (is_simple_v<E>) return Form::KeyedValueList;
        else return Form::Unsupported;
    }
    else if constexpr (is_vector_key<T>::value) {
        using E = typename is_vector_key<T>::elem;
        if constexpr (std::is_pointer_v<E>) return Form::PolymorphicNamedList;
        else if constexpr (is_simple_v<E>) return Form::NamedValueList;
        else return Form::Unsupported;
    }
    else return Form::Unsupported;
}

template <typename T>
std::string scalar_name()
{
    if constexpr (std::is_same_v<T, bool>) return "bool";
    else if constexpr (std::is_same_v<T, int>) return "int";
    else if constexpr (std::is_same_v<T, size_t>) return "size_t";
    else if constexpr (std::is_same_v<T, float>) return "float";
    else if constexpr (std::is_same_v<T, double>) return "double";
    else if constexpr (std::is_same_v<T, std::string>) return "string";
    else if constexpr (std::is_same_v<T, Rect>) return "Rect";
    else if constexpr (std::is_same_v<T, Any>) return "Any";
    else if constexpr (std::is_integral_v<T>) return std::is_signed_v<T> ? "int" + std::to_string(8 * sizeof(T)) : "uint" + std::to_string(8 * sizeof(T));
    else return "?";
}

template <typename T>
std::string value_name()
{
    if constexpr (is_val<T>::value) {
        std::string inner = scalar_name<std::remove_cvref_t<decltype(T().x)>>();
        if constexpr (std::is_same_v<T, VAL2<std::remove_cvref_t<decltype(T().x)>>>) return "VAL2<" + inner + ">";
        else if constexpr (std::is_same_v<T, VAL3<std::remove_cvref_t<decltype(T().x)>>>) return "VAL3<" + inner + ">";
        else return "VAL4<" + inner + ">";
    }
    else return scalar_name<T>();
}

// The name of a member's form, as the saved-class schema writes it (without the held class).
template <typename T>
std::string kind_name()
{
    constexpr Form f = form_of<T>();
    if constexpr (f == Form::Nested) return "nested";
    else if constexpr (f == Form::Typed || f == Form::Simple) return value_name<T>();
    else if constexpr (f == Form::Pointer) return "pointer";
    else if constexpr (f == Form::CellArray) return "VEC<" + value_name<typename T::value_type>() + ">";
    else if constexpr (f == Form::TextList || f == Form::PlainArray) return "vector<" + value_name<typename is_std_vector<T>::elem>() + ">";
    else if constexpr (f == Form::ObjectList) return "vector<nested>";
    else if constexpr (f == Form::KeyedValueList) return "vector_lut<" + value_name<typename is_vector_lut<T>::elem>() + ">";
    else if constexpr (f == Form::KeyedObjectList) return "vector_lut<nested>";
    else if constexpr (f == Form::PolymorphicList) return "vector_lut<pointer>";
    else if constexpr (f == Form::PolymorphicNamedList) return "vector_key<pointer>";
    else if constexpr (f == Form::NamedValueList) return "vector_key<" + value_name<typename is_vector_key<T>::elem>() + ">";
    else return "unsupported";
}

} // namespace state_forms
