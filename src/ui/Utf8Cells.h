#pragma once

// Console text is UTF-8: one character cell per code point. These helpers count code points and
// find their byte offsets; a byte that continues a sequence never starts a cell.

#include <string>

inline bool utf8_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// the number of code points (cells) of the text
inline int utf8_length(const std::string& text)
{
    int n = 0;
    for (unsigned char c : text)
        if (!utf8_continuation(c)) n++;
    return n;
}

// the byte offset of code point index (the text's size at or past its end; 0 for a negative index)
inline size_t utf8_offset(const std::string& text, int index)
{
    if (index <= 0) return 0;
    int n = 0;
    for (size_t i = 0; i < text.size(); i++) {
        if (utf8_continuation((unsigned char)text[i])) continue;
        if (n == index) return i;
        n++;
    }
    return text.size();
}

// the first count code points
inline std::string utf8_prefix(const std::string& text, int count) { return text.substr(0, utf8_offset(text, count)); }

// count code points from code point index
inline std::string utf8_substr(const std::string& text, int index, int count)
{
    size_t a = utf8_offset(text, index);
    size_t b = utf8_offset(text, index + count);
    return text.substr(a, b - a);
}

// the code point at index as text (empty outside the text)
inline std::string utf8_char_at(const std::string& text, int index)
{
    if (index < 0) return std::string();
    return utf8_substr(text, index, 1);
}
