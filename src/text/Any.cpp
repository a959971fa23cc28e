/*
 * Carries out the operations on a value that is known only by an untyped pointer and a type index:
 * copying, freeing, parsing and printing. Each of them goes through visit_index, which turns the
 * index back into a static type, so pointer and index must change together. Index -1 makes the
 * visit do nothing. Both Any-to-Any assignments build a temporary and swap, which leaves the old
 * value to the temporary's destructor.
 */
#include "text/Any.h"

#include "text/TextConversion.h"

namespace any_detail {

int index_of_name(const std::string& type_name)
{
    // The position found doubles as the position in AnyTypeList: "double" gives 4, the slot of
    // double there. A text that differs by one space gives -1.
    for (int i = 0; i < ANY_TYPE_COUNT; i++)
        if (type_name == ANY_TYPE_NAMES[i]) return i;
    return -1;
}

} // namespace any_detail

void Any::clone_value(const void* source)
{
    if (!source) return;
    any_detail::visit_index(type_index, [&](auto tag) {
        using S = typename decltype(tag)::type;
        // Ownership is set inside the visit, so an index of -1 leaves the Any without a value.
        value_ptr = new S(*static_cast<const S*>(source));
        owns_value = true;
    });
}

Any::Any(const Any& other) : type_name(other.type_name), type_index(other.type_index)
{
    if (other.owns_value) clone_value(other.value_ptr);
    else value_ptr = other.value_ptr;
}

Any::Any(Any&& other) noexcept
    : value_ptr(other.value_ptr), owns_value(other.owns_value), type_name(std::move(other.type_name)),
      type_index(other.type_index)
{
    other.value_ptr = nullptr;
    other.owns_value = false;
    // Name and index are reset as a pair, since a moved-from string may still hold text.
    other.type_name.clear();
    other.type_index = -1;
}

// Rebinds rather than converts: a referring target lets go of its variable without writing to it.
Any& Any::operator=(const Any& other)
{
    if (this == &other) return *this;
    // Copy first, then drop the old value, so that a source that shares memory with the target
    // is read before anything is freed.
    Any copy(other);
    swap(*this, copy);
    return *this;
}

Any& Any::operator=(Any&& other) noexcept
{
    if (this == &other) return *this;
    Any taken(std::move(other));
    swap(*this, taken);
    return *this;
}

void Any::release_value()
{
    if (!value_ptr || !owns_value) return;
    any_detail::visit_index(type_index, [&](auto tag) {
        using S = typename decltype(tag)::type;
        // Deleting needs the static type, because a delete through void* would run no destructor.
        delete static_cast<S*>(value_ptr);
        value_ptr = nullptr;
        owns_value = false;
    });
}

std::string Any::convert_from(std::string text)
{
    if (!value_ptr) return std::string();
    if (auto* held = value_as<std::string>()) {
        *held = text;
        return text;
    }
    if (auto* held = value_as<StringSequence>()) {
        *held = StringSequence(text);
        return text;
    }
    // An empty result does not prove refusal: storing an empty text returns the same.
    return std::string();
}

void Any::set_from_text(TextWithUnit value_text)
{
    any_detail::visit_index(type_index, [&](auto tag) {
        using S = typename decltype(tag)::type;
        // The visit calls this at most once, so moving from value_text is sound.
        S value = TextToValue<S>(std::move(value_text));
        if (value_ptr) *static_cast<S*>(value_ptr) = std::move(value);
        else {
            value_ptr = new S(std::move(value));
            owns_value = true;
        }
    });
}

bool Any::text_fits(const TextWithUnit& value_text) const
{
    bool fits = false;
    any_detail::visit_index(type_index, [&](auto tag) {
        using S = typename decltype(tag)::type;
        fits = TextFitsValue<S>(value_text);
    });
    return fits;
}

bool Any::reads_numbers() const
{
    bool numbers = false;
    any_detail::visit_index(type_index, [&](auto tag) {
        using S = typename decltype(tag)::type;
        // bool and char count as numbers here.
        numbers = !std::is_same_v<S, std::string> && !std::is_same_v<S, StringSequence> && !text_detail::is_file_sequence<S>::value;
    });
    return numbers;
}

void Any::load_from_text(const std::string& value_text, const std::string& type_name_text)
{
    if (value_text.empty() || type_name_text.empty()) return;
    // Free an owned value while the old type name still describes it; detach from a referred
    // variable, which must not be written as another type.
    release_value();
    value_ptr = nullptr;
    owns_value = false;
    // The type must be set before parsing, and the null pointer makes set_from_text allocate.
    set_type(type_name_text);
    set_from_text(TextWithUnit(value_text, std::string()));
}

std::string Any::to_text_with_unit(std::string unit) const
{
    std::string text;
    if (!value_ptr) return text;
    any_detail::visit_index(type_index, [&](auto tag) {
        using S = typename decltype(tag)::type;
        text = ValueToTextWithUnit(*static_cast<const S*>(value_ptr), unit);
    });
    return text;
}
