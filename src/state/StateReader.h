#pragma once

// The loader of simulation files: the object loop, the member dispatch and the member readers
// of ProgramState. Included by state/ProgramState.h.
//
// Nothing in a file is trusted. Every count and byte count is checked against the storage it
// fills and against what is left of the file before anything is allocated or copied; id tables
// grow only within a fixed budget; lines of any length are read; raw blocks use 64-bit byte
// counts; an allocation failure or any other exception below the loader ends the load. A file
// that fails a check sets the stream failed, so every enclosing object ends and the root load
// returns false.
//
// A member is recognised by its name and its form: a nested object only inside a complex block,
// any other member only outside one. Blocks that no member takes are skipped whole: an unknown
// complex block, the object behind an unknown pointer member ("!nullptr"), an element of an
// unknown polymorphic list (a class name of the file format right after an id line), and the
// object behind a class name that no list here accepts. Texts holding CR are refused (a text member keeps its value, a list
// text or key is left empty): such a text could not be saved again.

#include <charconv>
#include <cstdint>
#include <limits>
#include <map>
#include <new>

#include "text/TextWithUnit.h"

namespace state_reader {

using state_text::read_line;

inline void fail(std::istream& is) { is.setstate(std::ios::failbit); }

// Strict reading, for a file written by this very version of the program: every line at a
// member position names a member of its object, and every number line reads whole. A damaged
// file (bytes flipped, lines typed into it, line ends converted) then fails instead of loading
// with members silently skipped or read as 0. Files of older versions, whose members may have
// been renamed or dropped since, are read as forgivingly as before. Set for one load by
// StrictReading, on the thread that reads.
inline thread_local bool strict_reading = false;

class StrictReading {
public:
    explicit StrictReading(bool strict) : previous(strict_reading) { strict_reading = strict; }
    ~StrictReading() { strict_reading = previous; }
    StrictReading(const StrictReading&) = delete;
    StrictReading& operator=(const StrictReading&) = delete;

private:
    bool previous;
};

// The text without the blanks around it.
inline std::string_view trimmed(std::string_view text)
{
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return std::string_view();
    return text.substr(begin, text.find_last_not_of(" \t") + 1 - begin);
}

// The whole text is one number (an integer for an integral type; inf and nan as the writer
// writes non-finite values).
template <typename N>
bool is_whole_number(std::string_view text)
{
    text = trimmed(text);
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    if constexpr (std::is_floating_point_v<N>) {
        double value = 0.0;
        auto r = std::from_chars(text.data(), end, value);
        return r.ec == std::errc() && r.ptr == end;
    }
    else {
        if (text.front() == '+') text.remove_prefix(1);
        std::int64_t value = 0;
        auto r = std::from_chars(text.data(), end, value);
        return r.ec == std::errc() && r.ptr == end;
    }
}

// Under strict reading: the value line of a number or of a record of numbers ("x, y, z",
// "sx, sy, sz; ex, ey, ez") reads whole. Other values are not checked.
template <typename T>
bool value_line_reads_whole(const std::string& line)
{
    if (!strict_reading) return true;
    if constexpr (std::is_same_v<T, bool> || std::is_integral_v<T> || std::is_enum_v<T>) {
        return is_whole_number<std::int64_t>(line);
    }
    else if constexpr (std::is_floating_point_v<T>) {
        return is_whole_number<double>(line);
    }
    else if constexpr (text_detail::is_value_record_v<T> || std::is_same_v<T, Rect>) {
        size_t begin = 0;
        while (true) {
            const size_t end = line.find_first_of(",;", begin);
            if (!is_whole_number<double>(std::string_view(line).substr(begin, end == std::string::npos ? std::string::npos : end - begin)))
                return false;
            if (end == std::string::npos) return true;
            begin = end + 1;
        }
    }
    else {
        return true;
    }
}

// A text as read from a file may be stored when it holds no CR (LF and NUL cannot occur in a line).
inline bool storable_text(const std::string& text) { return text.find('\r') == std::string::npos; }

// An element count line: a count from 0 to max, or the stream set failed.
inline bool read_count(std::istream& is, std::uint64_t max, std::uint64_t& count)
{
    std::string line;
    if (!read_line(is, line)) return false;
    std::int64_t c = 0;
    if (!state_text::parse_count(line, c) || c < 0 || static_cast<std::uint64_t>(c) > max ||
        (strict_reading && !is_whole_number<std::int64_t>(line))) {
        fail(is);
        return false;
    }
    count = static_cast<std::uint64_t>(c);
    return true;
}

// Budget of id-table slots that one list may make the loader reserve: ids are small numbers
// (module, mesh and quantity kinds), so a file asking for more is not a file of this program.
struct IdBudget {
    static constexpr int max_major = 1 << 16;
    static constexpr std::uint64_t max_slots = 1 << 20;
    std::map<int, int> row_length;
    std::uint64_t slots = 0;
    int rows = 0;

    bool admit(const LUTId& id)
    {
        if (id.x < 0 || id.y < 0) return true; // an item without id reserves nothing
        if (id.x >= max_major || id.y >= max_major) return false;
        if (id.x + 1 > rows) {
            slots += static_cast<std::uint64_t>(id.x + 1 - rows);
            rows = id.x + 1;
        }
        int& len = row_length[id.x];
        if (len == 0) len = 1;
        if (id.y + 1 > len) {
            slots += static_cast<std::uint64_t>(id.y + 1 - len);
            len = id.y + 1;
        }
        return slots <= max_slots;
    }
};

} // namespace state_reader

template <typename Owner, typename... M, typename... D>
bool ProgramState<Owner, std::tuple<M...>, std::tuple<D...>>::load_state(std::istream& is)
{
    bool ended = false;
    try {
        ended = load_body(is);
    }
    catch (const std::exception&) {
        // out of memory, or anything else that a member reader or a constructor raised
        is.setstate(std::ios::failbit);
        ended = false;
    }
    after_load();
    return ended;
}

template <typename Owner, typename... M, typename... D>
bool ProgramState<Owner, std::tuple<M...>, std::tuple<D...>>::load_body(std::istream& is)
{
    using namespace state_reader;
    std::string line;
    bool complex_block = false;
    // the previous line was an unmatched id line: a class name after it begins a list element
    bool after_id = false;
    if (!read_line(is, line)) return false;
    while (true) {
        bool id_line = false;
        if (line == start_complex_type) {
            complex_block = true;
        }
        else if (line == bin_data) {
            if (!state_text::skip_bin_data(is)) return false;
            complex_block = false;
        }
        else if (line == end_type) {
            std::streampos pos = is.tellg();
            std::string next;
            if (read_line(is, next) && next != end_complex_type) is.seekg(pos);
            return true;
        }
        else {
            int taken = dispatch_member(is, line, complex_block);
            if (taken < 0 && strict_reading) {
                // no member of this object has that name: not a file this version wrote
                fail(is);
                return false;
            }
            if (taken < 0) {
                if (complex_block) {
                    if (!state_text::skip_complex_block(is)) return false;
                }
                else if (line == state_text::NOT_NULLPTR_LINE || (after_id && state_text::is_known_class_name(line))) {
                    // the object behind a pointer or list element that this class no longer has
                    if (!state_text::skip_object(is)) return false;
                }
                else id_line = state_text::is_id_line(line);
            }
            complex_block = false;
        }
        after_id = id_line;
        if (!read_line(is, line)) return false;
    }
}

template <typename Owner, typename... M, typename... D>
bool ProgramState<Owner, std::tuple<M...>, std::tuple<D...>>::load_member(std::istream& is, const std::string& line,
                                                                          bool complex_block)
{
    return dispatch_member(is, line, complex_block) > 0;
}

template <typename Owner, typename... M, typename... D>
int ProgramState<Owner, std::tuple<M...>, std::tuple<D...>>::dispatch_member(std::istream& is, const std::string& line,
                                                                             bool complex_block)
{
    int result = -1;
    auto try_one = [&](auto& record) {
        using T = std::remove_pointer_t<decltype(record.member)>;
        if (result >= 0) return;
        if (record.name.size() != line.size() || record.name != line) return;
        if (state_forms::is_nested_v<T> != complex_block) return;
        result = load_one(is, *record.member, record.keep_object) ? 1 : 0;
    };
    std::apply([&](auto&... record) { (try_one(record), ...); }, members);
    return result;
}

template <typename Owner, typename... M, typename... D>
template <typename T>
bool ProgramState<Owner, std::tuple<M...>, std::tuple<D...>>::load_one(std::istream& is, T& member, bool keep_object)
{
    using state_forms::Form;
    constexpr Form form = state_forms::form_of<T>();

    if constexpr (form == Form::Nested) {
        if constexpr (state_forms::is_vec_vc<T>::value)
            return VEC_VC_State<typename T::value_type>(member).load_checked(is);
        else
            return member.load_state(is);
    }
    else if constexpr (form == Form::Simple) {
        return load_text_value(is, member);
    }
    else if constexpr (form == Form::Typed) {
        std::string value_text, type_text;
        if (!state_reader::read_line(is, value_text)) return false;
        if (!state_reader::read_line(is, type_text)) return false;
        if (!state_reader::storable_text(value_text) || !state_reader::storable_text(type_text)) return true;
        member.load_from_text(value_text, type_text);
        return true;
    }
    else if constexpr (form == Form::Pointer) {
        return load_pointer(is, member, keep_object);
    }
    else if constexpr (form == Form::CellArray) {
        return load_vec(is, member);
    }
    else if constexpr (form == Form::PlainArray || form == Form::TextList || form == Form::ObjectList) {
        return load_vector(is, member);
    }
    else if constexpr (form == Form::KeyedValueList || form == Form::KeyedObjectList || form == Form::PolymorphicList) {
        return load_vector_lut(is, member, keep_object);
    }
    else if constexpr (form == Form::PolymorphicNamedList || form == Form::NamedValueList) {
        return load_vector_key(is, member, keep_object);
    }
    else {
        static_assert(form != Form::Unsupported, "no file form for this member type");
        return false;
    }
}

// One value from one text line (a text member takes the line as it stands).
template <typename Owner, typename... M, typename... D>
template <typename T>
bool ProgramState<Owner, std::tuple<M...>, std::tuple<D...>>::load_text_value(std::istream& is, T& value)
{
    std::string line;
    if (!state_reader::read_line(is, line)) return false;
    if constexpr (std::is_same_v<T, std::string>) {
        if (state_reader::storable_text(line)) value = std::move(line);
    }
    else {
        if (!state_reader::value_line_reads_whole<T>(line)) {
            state_reader::fail(is);
            return false;
        }
        value = TextToValue<T>(TextWithUnit(std::move(line), std::string()));
    }
    return true;
}

// The raw elements of a cell array or plain array, sized already: either "bin data", a byte
// count and that many bytes, or (headerless) the elements right after the count line.
template <typename Owner, typename... M, typename... D>
template <typename E>
bool ProgramState<Owner, std::tuple<M...>, std::tuple<D...>>::load_raw_elements(std::istream& is, E* storage,
                                                                                std::uint64_t count)
{
    using namespace state_reader;
    std::streampos pos = is.tellg();
    std::string probe;
    if (!read_line(is, probe)) return false;
    std::uint64_t capacity = count * sizeof(E);
    if (probe == bin_data) {
        std::string line;
        if (!read_line(is, line)) return false;
        std::int64_t bytes = 0;
        if (!state_text::parse_count(line, bytes) || bytes < 0 || static_cast<std::uint64_t>(bytes) > capacity ||
            !state_text::fits_remaining(is, static_cast<std::uint64_t>(bytes), 1)) {
            fail(is);
            return false;
        }
        if (bytes > 0) is.read(reinterpret_cast<char*>(storage), static_cast<std::streamsize>(bytes));
        return true;
    }
    is.seekg(pos);
    if (capacity > 0) is.read(reinterpret_cast<char*>(storage), static_cast<std::streamsize>(capacity));
    return true;
}

template <typename Owner, typename... M, typename... D>
template <typename E>
bool ProgramState<Owner, std::tuple<M...>, std::tuple<D...>>::load_vec(std::istream& is, VEC<E>& v)
{
    using namespace state_reader;
    std::string line;
    if (!read_line(is, line)) return false;
    v.clear_and_shrink();
    if (!value_line_reads_whole<SZ3>(line)) {
        fail(is);
        return false;
    }
    SZ3 n = TextToValue<SZ3>(TextWithUnit(std::move(line), std::string()));
    // cells = nx * ny * nz, without overflow; no cells when any count is 0
    std::uint64_t cells = 0;
    if (n.x && n.y && n.z) {
        constexpr std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() / sizeof(E);
        if (n.y > limit / n.x || n.z > limit / (n.x * n.y)) {
            fail(is);
            return false;
        }
        cells = static_cast<std::uint64_t>(n.x) * n.y * n.z;
    }
    else n = SZ3();
    if (!state_text::fits_remaining(is, cells, sizeof(E))) {
        fail(is);
        return false;
    }
    if (cells && (!v.resize(n) || v.quantity.size() != cells)) {
        fail(is);
        return false;
    }
    return load_raw_elements(is, v.quantity.data(), cells);
}

template <typename Owner, typename... M, typename... D>
template <typename T>
bool ProgramState<Owner, std::tuple<M...>, std::tuple<D...>>::load_vector(std::istream& is, T& v)
{
    using namespace state_reader;
    using E = typename T::value_type;
    using state_forms::Form;
    constexpr Form form = state_forms::form_of<T>();
    // the fewest bytes an element takes in the file: its raw bytes, a line, or "end type" and its line feed
    constexpr std::uint64_t min_bytes = form == Form::PlainArray ? sizeof(E) : form == Form::TextList ? 1 : 9;

    std::uint64_t count = 0;
    if (!read_count(is, std::numeric_limits<std::int64_t>::max(), count)) return false;
    T().swap(v);
    if (!state_text::fits_remaining(is, count, min_bytes)) {
        fail(is);
        return false;
    }
    v.resize(count);

    if constexpr (form == Form::PlainArray) {
        return load_raw_elements(is, v.data(), count);
    }
    else {
        std::streampos pos = is.tellg();
        std::string probe;
        if (!read_line(is, probe)) return false;
        if (probe == bin_data) {
            if (!read_line(is, probe)) return false;
        }
        else is.seekg(pos);
        for (std::uint64_t i = 0; i < count; i++) {
            if constexpr (form == Form::TextList) {
                std::string text;
                if (!read_line(is, text)) return false;
                if (storable_text(text)) v[i] = std::move(text);
            }
            else {
                if (!load_one(is, v[i], false)) return false;
            }
        }
        return true;
    }
}

template <typename Owner, typename... M, typename... D>
template <typename T>
bool ProgramState<Owner, std::tuple<M...>, std::tuple<D...>>::load_vector_lut(std::istream& is, T& v, bool /*keep_object*/)
{
    using namespace state_reader;
    using E = typename state_forms::is_vector_lut<T>::elem;
    using state_forms::Form;
    constexpr Form form = state_forms::form_of<T>();

    std::uint64_t count = 0;
    if (!read_count(is, std::numeric_limits<int>::max(), count)) return false;
    if constexpr (form == Form::PolymorphicList) v.clear_delete();
    else v.clear();
    // each item takes at least an id line and one more line
    if (!state_text::fits_remaining(is, count, 2)) {
        fail(is);
        return false;
    }
    v.resize(static_cast<int>(count), E());

    std::streampos pos = is.tellg();
    std::string line;
    if (!read_line(is, line)) return false;
    if (line == bin_data) {
        if (!read_line(is, line)) return false;
    }
    else is.seekg(pos);

    IdBudget budget;
    for (int i = 0; i < static_cast<int>(count); i++) {
        if (!read_line(is, line)) return false;
        if (strict_reading && !state_text::is_id_line(line)) {
            fail(is);
            return false;
        }
        LUTId id = TextToValue<INT2>(TextWithUnit(std::move(line), std::string()));
        if (!budget.admit(id)) {
            fail(is);
            return false;
        }
        v.set_id(id, i);
        if constexpr (form == Form::PolymorphicList) {
            if (!load_element_pointer(is, v[i])) return false;
        }
        else if constexpr (form == Form::KeyedObjectList) {
            if (!load_one(is, v[i], false)) return false;
        }
        else {
            if (!load_text_value(is, v[i])) return false;
        }
    }
    return true;
}

template <typename Owner, typename... M, typename... D>
template <typename T>
bool ProgramState<Owner, std::tuple<M...>, std::tuple<D...>>::load_vector_key(std::istream& is, T& v, bool /*keep_object*/)
{
    using namespace state_reader;
    using E = typename state_forms::is_vector_key<T>::elem;
    using state_forms::Form;
    constexpr Form form = state_forms::form_of<T>();

    std::uint64_t count = 0;
    if (!read_count(is, std::numeric_limits<int>::max(), count)) return false;
    if constexpr (form == Form::PolymorphicNamedList) {
        for (int i = 0; i < v.size(); i++) {
            delete v[i];
            v[i] = nullptr;
        }
    }
    v.clear();
    // each item takes at least a key line and one more line
    if (!state_text::fits_remaining(is, count, 2)) {
        fail(is);
        return false;
    }
    for (std::uint64_t i = 0; i < count; i++) v.push_back(E(), std::string());

    std::streampos pos = is.tellg();
    std::string line;
    if (!read_line(is, line)) return false;
    if (line == bin_data) {
        if (!read_line(is, line)) return false;
    }
    else is.seekg(pos);

    for (int i = 0; i < static_cast<int>(count); i++) {
        if (!read_line(is, line)) return false;
        if (storable_text(line)) v.set_at(i, v[i], std::move(line));
        if constexpr (form == Form::PolymorphicNamedList) {
            if (!load_element_pointer(is, v[i])) return false;
        }
        else {
            if (!load_text_value(is, v[i])) return false;
        }
    }
    return true;
}

// A pointer member without derived types: "nullptr", or an object line ("!nullptr") and the
// object's part. With keep_object the object held is loaded in place and never replaced or
// destroyed ("nullptr" then leaves it as it is). Without it, the pointer is emptied. An object
// that is not loaded is skipped whole, so its lines are not read as the owner's.
template <typename Owner, typename... M, typename... D>
template <typename T>
bool ProgramState<Owner, std::tuple<M...>, std::tuple<D...>>::load_pointer(std::istream& is, T*& pointer, bool keep_object)
{
    std::string line;
    if (!state_reader::read_line(is, line)) return false;
    if (line == state_text::NULLPTR_LINE) {
        if (!keep_object) {
            delete pointer;
            pointer = nullptr;
        }
        return true;
    }
    if (keep_object && pointer) return pointer->load_state(is);
    if (!keep_object) {
        delete pointer;
        pointer = nullptr;
        make_pointed_object(pointer);
    }
    return state_text::skip_object(is);
}

// An element of a polymorphic list: "nullptr", or a class name and the object's part.
template <typename Owner, typename... M, typename... D>
template <typename P>
bool ProgramState<Owner, std::tuple<M...>, std::tuple<D...>>::load_element_pointer(std::istream& is, P*& pointer)
{
    std::string line;
    if (!state_reader::read_line(is, line)) return false;
    if (line == state_text::NULLPTR_LINE) {
        delete pointer;
        pointer = nullptr;
        return true;
    }
    return create_derived_object(is, pointer, line);
}

template <typename Owner, typename... M, typename... D>
template <typename P>
bool ProgramState<Owner, std::tuple<M...>, std::tuple<D...>>::create_derived_object(std::istream& is, P*& pointer,
                                                                                    const std::string& class_name)
{
    bool created = false;
    bool matched = false;
    if constexpr (sizeof...(D) > 0) matched = match_derived_type<0>(is, pointer, class_name, created);
    if (!matched || !created) {
        delete pointer;
        pointer = nullptr;
        make_pointed_object(pointer);
    }
    // a class name that no list here accepts: its object is passed over whole (an empty line
    // stands for an element that was written without class and without object)
    if (!matched && !class_name.empty()) {
        if (state_reader::strict_reading) {
            state_reader::fail(is);
            return false;
        }
        state_text::skip_object(is);
    }
    return true;
}

// Tests the records from index I on. True when a record accepted the class name for this list;
// created tells whether its object was made and loaded.
template <typename Owner, typename... M, typename... D>
template <size_t I, typename P>
bool ProgramState<Owner, std::tuple<M...>, std::tuple<D...>>::match_derived_type(std::istream& is, P*& pointer,
                                                                                 const std::string& class_name, bool& created)
{
    const auto& record = std::get<I>(derived_types);
    using T = std::remove_pointer_t<decltype(record.tag)>;
    // a class that this list cannot hold (a mesh class in a module list) is not accepted here
    if constexpr (std::is_convertible_v<T*, P*> && std::is_base_of_v<ProgramStateCore, T>) {
        if (record.name == class_name) {
            static_assert(std::is_constructible_v<T, Owner*>, "a class created by name needs a constructor from its owner");
            delete pointer;
            pointer = nullptr;
            T* object = new T(owner);
            pointer = object;
            created = object->load_state(is);
            return true;
        }
    }
    if constexpr (I + 1 < sizeof...(D)) return match_derived_type<I + 1>(is, pointer, class_name, created);
    else return false;
}
