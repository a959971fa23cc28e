#pragma once

// The records through which a saved class describes its members and the classes that its
// polymorphic lists may hold.

#include <string>
#include <string_view>

// The saved name of a member registered by the text of the expression that reaches it: the
// part after the first "::" when there is one, else the part after the first "->", else the
// whole text ("VEC<VType>::n" is saved as "n").
inline std::string saved_member_name(std::string_view text)
{
    size_t at = text.find("::");
    if (at != std::string_view::npos) return std::string(text.substr(at + 2));
    at = text.find("->");
    if (at != std::string_view::npos) return std::string(text.substr(at + 2));
    return std::string(text);
}

// One saved member: its address, its saved name, and for a pointer member whether loading reads
// the saved object into the object the pointer already holds.
template <typename T>
struct SavedMember {
    T* member = nullptr;
    std::string name;
    bool keep_object = false;

    SavedMember(T* member_, std::string_view text, bool keep_object_ = false)
        : member(member_), name(saved_member_name(text)), keep_object(keep_object_)
    {}
};

// One class that a polymorphic list of the owner may hold, named as in the file.
template <typename T>
struct DerivedType {
    T* tag = nullptr;
    std::string name;

    explicit DerivedType(std::string name_) : name(std::move(name_)) {}
};
