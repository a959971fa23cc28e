#pragma once

// Return values for script clients: the result values of a command as a flat list of texts,
// one text per number. Each value is written as ValueToText writes it (no unit, the current text
// precision) and its text is split at ", " and "; ", so that every component of a vector and
// every coordinate of a rectangle becomes a return value of its own.
//
// The list depends on the values alone; the command interpreter moves it into the script
// server's return list.

#include "core/Rect.h"
#include "core/VAL.h"
#include "text/Any.h"
#include "text/TextConversion.h"

#include <string>
#include <type_traits>
#include <vector>

namespace script_return_detail {

// The separators at which the texts of the values are split, in the order they are searched.
const std::vector<std::string>& return_separators();

// Appends the pieces of one value's text to the list.
void append_pieces(std::vector<std::string>& list, const std::string& text);

// An element of a packed list of flags is written as the bool it stands for.
template <typename T>
inline constexpr bool is_flag_element_v = std::is_same_v<std::remove_cvref_t<T>, std::vector<bool>::reference> ||
                                          std::is_same_v<std::remove_cvref_t<T>, std::vector<bool>::const_reference>;

template <typename T>
std::string value_text(const T& value)
{
    if constexpr (is_flag_element_v<T>) return ValueToText(static_cast<bool>(value));
    else return ValueToText(value);
}

} // namespace script_return_detail

// One to ten values of the command's result, in argument order; none of them is changed. An empty
// text (or an Any that holds nothing) contributes no element.
template <typename... Values>
std::vector<std::string> MakeScriptReturnValues(const Values&... values)
{
    static_assert(sizeof...(Values) >= 1 && sizeof...(Values) <= 10, "a command returns one to ten values");

    // all texts are made before any is split
    const std::string texts[] = { script_return_detail::value_text(values)... };

    std::vector<std::string> list;
    for (const std::string& text : texts) script_return_detail::append_pieces(list, text);
    return list;
}
