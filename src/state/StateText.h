#pragma once

// Line-level helpers of the simulation-file writer and loader: the marker texts, reading one
// line of any length, the exact text form of plain floating-point members, byte counts, the
// remaining size of an input stream, skipping raw blocks and unknown parts of a file, and the
// check that a text can be saved on one line.

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "core/ErrorRecord.h"

namespace state_text {

inline constexpr const char* START_COMPLEX_TYPE = "start complex type";
inline constexpr const char* END_COMPLEX_TYPE = "end complex type";
inline constexpr const char* END_TYPE = "end type";
inline constexpr const char* BIN_DATA = "bin data";
inline constexpr const char* NULLPTR_LINE = "nullptr";
inline constexpr const char* NOT_NULLPTR_LINE = "!nullptr";

// Reads the bytes up to the next line feed (consumed, not kept); nothing else is removed, so a
// carriage return before the line feed stays. A line holding a zero byte counts up to that byte.
// Lines of any length are read. False when no line could be read (end of stream, failed stream).
inline bool read_line(std::istream& is, std::string& line);

// Writes the text and one line feed.
inline void write_line(std::ostream& os, std::string_view text);

// A text that may be saved on one line: it holds no CR, LF or NUL.
inline bool is_line_safe(std::string_view text);

// For the places where such texts enter (commands, dialogs, loaded options): an error record
// with ERRCODE_INCORRECTSTRING and the context when the text holds CR, LF or NUL; empty otherwise.
inline ErrorRecord check_line_safe(std::string_view text, const std::string& context);

// Writes a text that must stay on one line. A text holding CR, LF or NUL would break the line
// structure of the file (its pieces would be read as other members): it is refused, nothing is
// written and the stream is set failed, so the save is incomplete and detected by its caller.
inline void write_text_line(std::ostream& os, std::string_view text);

// Text of a plain floating-point member: general notation with at least 6 significant digits,
// and as many more as are needed for the text to read back to exactly the same value
// (0.5 -> "0.5", 1e-09 -> "1e-09", 100000 -> "100000", 1.23456789e-09 -> "1.23456789e-09").
inline std::string exact_number_text(double value);
inline std::string exact_number_text(float value);

// A decimal count line: leading blanks skipped, an optional sign, digits; the rest of the line
// ignored. A line without digits gives 0. False when the number does not fit a 64-bit integer.
inline bool parse_count(const std::string& line, std::int64_t& count);

// Bytes left in the stream from its current position; -1 when the stream cannot tell (it is
// not seekable) or has failed.
inline std::int64_t remaining_bytes(std::istream& is);

// True when count elements of elem_size bytes each fit into what is left of the stream.
inline bool fits_remaining(std::istream& is, std::uint64_t count, std::uint64_t elem_size);

// Skips count raw bytes; nothing when count is 0 or negative; stops at the end of the stream.
inline void skip_bytes(std::istream& is, std::int64_t count);

// After a "bin data" line: reads the byte-count line and skips that many bytes.
// False when the count line cannot be read.
inline bool skip_bin_data(std::istream& is);

// Skips the rest of a complex block whose "start complex type" and name line have been read:
// up to and including the "end complex type" that balances it. Raw blocks are skipped by their
// byte counts. False when the stream ends first.
inline bool skip_complex_block(std::istream& is);

// Skips the lines of an object that is not loaded (an unknown class name, or the object behind
// a pointer that cannot hold it), up to and including its own "end type". Nested complex blocks
// and raw blocks are skipped whole; objects inside it that stand behind pointers or in lists
// (a "!nullptr" line, or a class name known to the file format right after an id line) are
// skipped with their own "end type"; an "end type" followed by "end complex type" closes an element of a list of
// objects. False when the stream ends first.
inline bool skip_object(std::istream& is);

// True when the line is a class name that some derived-type list of the file format holds.
inline bool is_known_class_name(const std::string& line);

// True when the line has the form of the id line of a keyed list: two integers joined by ", ".
inline bool is_id_line(const std::string& line);

} // namespace state_text

#include "state/SavedSchema.h"

namespace state_text {


inline bool read_line(std::istream& is, std::string& line)
{
    if (!std::getline(is, line)) return false;
    size_t zero = line.find('\0');
    if (zero != std::string::npos) line.resize(zero);
    return true;
}

inline void write_line(std::ostream& os, std::string_view text)
{
    os.write(text.data(), static_cast<std::streamsize>(text.size()));
    os.put('\n');
}

inline bool is_line_safe(std::string_view text)
{
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

inline ErrorRecord check_line_safe(std::string_view text, const std::string& context)
{
    ErrorRecord error(context);
    if (!is_line_safe(text)) error.set_error(ERRCODE_INCORRECTSTRING);
    return error;
}

inline void write_text_line(std::ostream& os, std::string_view text)
{
    if (!is_line_safe(text)) {
        os.setstate(std::ios::failbit);
        return;
    }
    write_line(os, text);
}

namespace detail {

template <typename F>
std::string exact_text(F value)
{
    char buf[64];
    if (!std::isfinite(value)) {
        auto r = std::to_chars(buf, buf + sizeof(buf), value);
        return std::string(buf, r.ptr);
    }
    constexpr int max_digits = std::numeric_limits<F>::max_digits10;
    for (int p = 6; p <= max_digits; p++) {
        auto r = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::general, p);
        F back{};
        auto b = std::from_chars(buf, r.ptr, back);
        if (b.ec == std::errc() && std::memcmp(&back, &value, sizeof(F)) == 0) return std::string(buf, r.ptr);
    }
    auto r = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::general, max_digits);
    return std::string(buf, r.ptr);
}

} // namespace detail

inline std::string exact_number_text(double value) { return detail::exact_text(value); }
inline std::string exact_number_text(float value) { return detail::exact_text(value); }

inline bool parse_count(const std::string& line, std::int64_t& count)
{
    count = 0;
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
    bool negative = false;
    if (i < line.size() && (line[i] == '-' || line[i] == '+')) {
        negative = line[i] == '-';
        i++;
    }
    std::uint64_t value = 0;
    bool any = false;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; i++) {
        any = true;
        unsigned digit = static_cast<unsigned>(line[i] - '0');
        if (value > (static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) - digit) / 10) return false;
        value = value * 10 + digit;
    }
    if (!any) return true;
    count = negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
    return true;
}

inline std::int64_t remaining_bytes(std::istream& is)
{
    if (!is) return -1;
    std::streambuf* sb = is.rdbuf();
    if (!sb) return -1;
    std::streampos here = sb->pubseekoff(0, std::ios::cur, std::ios::in);
    if (here == std::streampos(-1)) return -1;
    std::streampos end = sb->pubseekoff(0, std::ios::end, std::ios::in);
    sb->pubseekpos(here, std::ios::in);
    if (end == std::streampos(-1)) return -1;
    std::int64_t left = static_cast<std::int64_t>(end - here);
    return left < 0 ? 0 : left;
}

inline bool fits_remaining(std::istream& is, std::uint64_t count, std::uint64_t elem_size)
{
    std::int64_t left = remaining_bytes(is);
    if (left < 0) return false;
    if (elem_size == 0) return true;
    if (count > static_cast<std::uint64_t>(left) / elem_size) return false;
    return true;
}

inline void skip_bytes(std::istream& is, std::int64_t count)
{
    if (count <= 0 || !is) return;
    is.ignore(static_cast<std::streamsize>(count));
}

inline bool skip_bin_data(std::istream& is)
{
    std::string line;
    if (!read_line(is, line)) return false;
    std::int64_t count = 0;
    if (!parse_count(line, count)) count = std::numeric_limits<std::int64_t>::max();
    skip_bytes(is, count);
    return true;
}

inline bool skip_complex_block(std::istream& is)
{
    std::string line;
    int depth = 1;
    while (depth > 0) {
        if (!read_line(is, line)) return false;
        if (line == END_COMPLEX_TYPE) depth--;
        else if (line == START_COMPLEX_TYPE) depth++;
        else if (line == BIN_DATA) {
            if (!skip_bin_data(is)) return false;
        }
    }
    return true;
}

inline bool skip_object(std::istream& is)
{
    std::string line;
    // bodies opened inside the skipped object (pointees and list elements), not yet closed
    int bodies = 0;
    // the previous line was an id line, so a class name may follow
    bool after_id = false;
    while (true) {
        if (!read_line(is, line)) return false;
        if (line == BIN_DATA) {
            if (!skip_bin_data(is)) return false;
        }
        else if (line == START_COMPLEX_TYPE) {
            if (!skip_complex_block(is)) return false;
        }
        else if (line == END_TYPE) {
            // an element of a list of objects ends with "end type" and "end complex type"
            std::streampos pos = is.tellg();
            std::string next;
            bool list_element = false;
            if (read_line(is, next)) {
                if (next == END_COMPLEX_TYPE) list_element = true;
                else is.seekg(pos);
            }
            if (list_element) continue;
            if (bodies == 0) return true;
            bodies--;
        }
        else if (line == NOT_NULLPTR_LINE || (after_id && is_known_class_name(line))) {
            bodies++;
        }
        after_id = is_id_line(line);
    }
}

inline bool is_id_line(const std::string& line)
{
    size_t i = 0;
    auto integer = [&]() {
        if (i < line.size() && line[i] == '-') i++;
        size_t start = i;
        while (i < line.size() && line[i] >= '0' && line[i] <= '9') i++;
        return i > start;
    };
    if (!integer()) return false;
    if (line.compare(i, 2, ", ") != 0) return false;
    i += 2;
    return integer() && i == line.size();
}

inline bool is_known_class_name(const std::string& line)
{
    static const std::set<std::string, std::less<>> names = [] {
        std::set<std::string, std::less<>> all;
        for (const auto& c : saved_class_schema())
            for (const auto& d : c.derived_types) all.insert(d);
        return all;
    }();
    return names.count(line) != 0;
}

} // namespace state_text

