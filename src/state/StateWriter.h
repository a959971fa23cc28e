#pragma once

// The writer of simulation files: the member walk of ProgramState and the forms of its member
// blocks. Included by state/ProgramState.h.
//
// Every line ends in one line feed; raw blocks are the elements' little-endian bytes, with no
// line feed after them. Texts that would not stay on one line (CR, LF or NUL) are refused: the
// stream is set failed and the save is incomplete, so its caller reports it. So is an element
// of a polymorphic list whose class its owner's list does not name, which a reload would lose.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "text/TextWithUnit.h"

namespace state_writer {

using state_text::write_line;
using state_text::write_text_line;

// One component of a value record: general notation with the text precision's digits, and more
// digits when those would not read back to the same value (a save may not lose what it holds).
template <typename C>
std::string component_text(C value)
{
    std::string text = ValueToText(value);
    if constexpr (std::is_floating_point_v<C>) {
        if (!std::isfinite(value)) return text;
        auto reads_back = [value](const char* begin, const char* end) {
            C back{};
            auto r = std::from_chars(begin, end, back);
            return r.ec == std::errc() && r.ptr == end && std::memcmp(&back, &value, sizeof(C)) == 0;
        };
        if (reads_back(text.data(), text.data() + text.size())) return text;
        char buf[64];
        for (int p = std::max(GetTextPrecision(), 1) + 1; p <= std::numeric_limits<C>::max_digits10; p++) {
            auto r = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::general, p);
            if (reads_back(buf, r.ptr)) return std::string(buf, r.ptr);
        }
        return state_text::exact_number_text(value);
    }
    return text;
}

template <typename V>
std::string record_text(const V& v)
{
    constexpr int n = text_detail::components_of<V>();
    std::string text = component_text(v.x) + ", " + component_text(v.y);
    if constexpr (n >= 3) text += ", " + component_text(v.z);
    if constexpr (n == 4) text += ", " + component_text(v.t);
    return text;
}

// The value line of a simple member.
template <typename T>
std::string value_text(const T& value)
{
    if constexpr (std::is_same_v<T, bool>) return value ? "1" : "0";
    else if constexpr (std::is_integral_v<T>) return std::to_string(value);
    else if constexpr (std::is_floating_point_v<T>) return state_text::exact_number_text(value);
    else if constexpr (std::is_same_v<T, std::string>) return value;
    else if constexpr (text_detail::is_value_record_v<T>) return record_text(value);
    else if constexpr (std::is_same_v<T, Rect>) return record_text(value.s) + "; " + record_text(value.e);
    else return ValueToText(value);
}

template <typename E>
void write_raw(std::ostream& os, const E* data, std::uint64_t count)
{
    if (count) os.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(count * sizeof(E)));
}

// count line, "bin data", byte count, raw bytes
template <typename E>
void write_plain_array(std::ostream& os, const E* data, std::uint64_t count)
{
    write_line(os, std::to_string(count));
    write_line(os, state_text::BIN_DATA);
    write_line(os, ValueToText(static_cast<size_t>(count * sizeof(E))));
    write_raw(os, data, count);
}

// The value line of an Any: numbers and records of numbers with the text precision's digits and
// as many more as they need to read back the same value; anything else as the Any writes itself.
inline std::string any_value_text(const Any& value)
{
    std::string text;
    bool done = false;
    auto as = [&](auto type) {
        using T = typename decltype(type)::type;
        if (const T* v = value.value_as<T>(); !done && v) {
            if constexpr (std::is_floating_point_v<T>) text = component_text(*v);
            else text = value_text(*v);
            done = true;
        }
    };
    as(std::type_identity<double>{});
    as(std::type_identity<float>{});
    as(std::type_identity<DBL2>{});
    as(std::type_identity<VAL2<float>>{});
    as(std::type_identity<DBL3>{});
    as(std::type_identity<VAL3<float>>{});
    as(std::type_identity<DBL4>{});
    as(std::type_identity<VAL4<float>>{});
    as(std::type_identity<Rect>{});
    return done ? text : value.to_text_with_unit(std::string());
}

inline std::string id_text(const LUTId& id) { return ValueToText(id.x) + ", " + ValueToText(id.y); }

} // namespace state_writer

template <typename Owner, typename... M, typename... D>
void ProgramState<Owner, std::tuple<M...>, std::tuple<D...>>::save_state(std::ostream& os) const
{
    std::apply([&](const auto&... record) { (save_member(os, record), ...); }, members);
}

template <typename Owner, typename... M, typename... D>
template <typename T>
void ProgramState<Owner, std::tuple<M...>, std::tuple<D...>>::save_member(std::ostream& os, const SavedMember<T>& record) const
{
    using namespace state_writer;
    using state_forms::Form;
    constexpr Form form = state_forms::form_of<T>();
    const T& value = *record.member;

    if constexpr (form == Form::Nested) {
        write_line(os, start_complex_type);
        write_text_line(os, record.name);
        save_value_part(os, value);
        write_line(os, end_type);
        write_line(os, end_complex_type);
    }
    else {
        write_text_line(os, record.name);
        save_value_part(os, value);
    }
}

// Everything of a member block after its name line (for a nested object: its body).
template <typename Owner, typename... M, typename... D>
template <typename T>
void ProgramState<Owner, std::tuple<M...>, std::tuple<D...>>::save_value_part(std::ostream& os, const T& value) const
{
    using namespace state_writer;
    using state_forms::Form;
    constexpr Form form = state_forms::form_of<T>();

    if constexpr (form == Form::Nested) {
        if constexpr (state_forms::is_vec_vc<T>::value)
            VEC_VC_State<typename T::value_type>(const_cast<T&>(value)).save_state(os);
        else
            value.save_state(os);
    }
    else if constexpr (form == Form::Simple) {
        if constexpr (std::is_same_v<T, std::string>) write_text_line(os, value);
        else write_line(os, value_text(value));
    }
    else if constexpr (form == Form::Typed) {
        write_text_line(os, any_value_text(value));
        write_text_line(os, value.get_type_name());
    }
    else if constexpr (form == Form::Pointer) {
        if (!value) {
            write_line(os, state_text::NULLPTR_LINE);
        }
        else {
            write_line(os, state_text::NOT_NULLPTR_LINE);
            value->save_state(os);
            write_line(os, end_type);
        }
    }
    else if constexpr (form == Form::CellArray) {
        using E = typename T::value_type;
        write_line(os, ValueToText(value.n.x) + ", " + ValueToText(value.n.y) + ", " + ValueToText(value.n.z));
        std::uint64_t cells = static_cast<std::uint64_t>(value.n.x) * value.n.y * value.n.z;
        if (cells > value.quantity.size()) cells = value.quantity.size();
        write_line(os, bin_data);
        write_line(os, ValueToText(static_cast<size_t>(cells * sizeof(E))));
        write_raw(os, value.quantity.data(), cells);
    }
    else if constexpr (form == Form::PlainArray) {
        write_plain_array(os, value.data(), value.size());
    }
    else if constexpr (form == Form::TextList) {
        write_line(os, std::to_string(value.size()));
        for (const auto& text : value) write_text_line(os, text);
    }
    else if constexpr (form == Form::ObjectList) {
        write_line(os, std::to_string(value.size()));
        for (const auto& element : value) {
            save_value_part(os, element);
            write_line(os, end_type);
            write_line(os, end_complex_type);
        }
    }
    else if constexpr (form == Form::KeyedValueList || form == Form::KeyedObjectList || form == Form::PolymorphicList) {
        write_line(os, ValueToText(value.size()));
        for (int i = 0; i < value.size(); i++) {
            write_line(os, id_text(value.get_id_from_index(i)));
            if constexpr (form == Form::KeyedValueList) {
                save_value_part(os, value[i]);
            }
            else if constexpr (form == Form::KeyedObjectList) {
                save_value_part(os, value[i]);
                write_line(os, end_type);
                write_line(os, end_complex_type);
            }
            else {
                if (!value[i]) write_line(os, state_text::NULLPTR_LINE);
                else if (!save_derived(os, value[i])) os.setstate(std::ios::failbit);
            }
        }
    }
    else if constexpr (form == Form::PolymorphicNamedList || form == Form::NamedValueList) {
        write_line(os, ValueToText(value.size()));
        for (int i = 0; i < value.size(); i++) {
            write_text_line(os, value.get_key_from_index(i));
            if constexpr (form == Form::NamedValueList) {
                save_value_part(os, value[i]);
            }
            else {
                if (!value[i]) write_line(os, state_text::NULLPTR_LINE);
                else if (!save_derived(os, value[i])) os.setstate(std::ios::failbit);
            }
        }
    }
    else {
        static_assert(form != Form::Unsupported, "no file form for this member type");
    }
}

template <typename Owner, typename... M, typename... D>
template <typename P>
bool ProgramState<Owner, std::tuple<M...>, std::tuple<D...>>::save_derived(std::ostream& os, const P* object) const
{
    if (!object) return false;
    bool written = false;
    auto try_one = [&](const auto& record) {
        using T = std::remove_pointer_t<decltype(record.tag)>;
        if (written) return;
        if constexpr (std::is_polymorphic_v<P> && std::is_base_of_v<ProgramStateCore, T>) {
            if (const T* typed = dynamic_cast<const T*>(object)) {
                written = true;
                state_writer::write_text_line(os, record.name);
                typed->save_state(os);
                state_writer::write_line(os, end_type);
            }
        }
    };
    std::apply([&](const auto&... record) { (try_one(record), ...); }, derived_types);
    return written;
}
