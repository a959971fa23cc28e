#pragma once

// Kinds of the value types that are read from and written to text, for the conversion templates.

#include "core/Box.h"
#include "core/Rect.h"
#include "core/VAL.h"
#include "text/StageValues.h"

#include <type_traits>

namespace text_detail {

template <typename T> struct is_val2 : std::false_type {};
template <typename C> struct is_val2<VAL2<C>> : std::true_type { using component = C; };
template <typename T> struct is_val3 : std::false_type {};
template <typename C> struct is_val3<VAL3<C>> : std::true_type { using component = C; };
template <typename T> struct is_val4 : std::false_type {};
template <typename C> struct is_val4<VAL4<C>> : std::true_type { using component = C; };

template <typename T> struct is_sequence : std::false_type {};
template <typename V> struct is_sequence<Sequence<V>> : std::true_type {};
template <typename T> struct is_cos_sequence : std::false_type {};
template <typename V> struct is_cos_sequence<CosSequence<V>> : std::true_type {};
template <typename T> struct is_oscillation : std::false_type {};
template <typename V> struct is_oscillation<SinOscillation<V>> : std::true_type {};
template <typename V> struct is_oscillation<CosOscillation<V>> : std::true_type {};
template <typename T> struct is_file_sequence : std::false_type {};
template <typename V> struct is_file_sequence<FileSequence<V>> : std::true_type {};

// A value record of two, three or four components over plain numbers.
template <typename T>
inline constexpr bool is_value_record_v = is_val2<T>::value || is_val3<T>::value || is_val4<T>::value;

// Number of components of a value record (0 for other types).
template <typename T>
constexpr int components_of()
{
    if constexpr (is_val2<T>::value) return 2;
    else if constexpr (is_val3<T>::value) return 3;
    else if constexpr (is_val4<T>::value) return 4;
    else return 0;
}

} // namespace text_detail
