#pragma once

// Test whether a text is a plain decimal number without sign or blanks.

#include <string_view>

// true when text is not empty and every character is one of the digits 0 to 9
inline bool is_all_digits(std::string_view text)
{
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}
