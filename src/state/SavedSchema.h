#pragma once

// The schema of a simulation file, kept as data in one place: every saved class with its saved
// members in file order (name and form) and, for the classes that hold polymorphic lists, the
// class names that those lists accept, in the order in which they are tested. The same lists
// are the class-name creation tables of the loader.
//
// Every saved class registers exactly these members and derived types with its ProgramState
// base; schema_mismatch() compares a live object's registration with its entry, and each
// saved class's tests call it (see tests/state for the pattern).

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

struct SavedMemberSchema {
    std::string name;
    // The member's form as ProgramState::saved_member_kinds() names it: "int", "bool", "float",
    // "double", "string", "VAL2<int>", "VAL2<double>", "VAL3<int>", "VAL3<double>", "VAL3<size_t>",
    // "VAL4<double>", "Rect", "Any", "nested X" (X: the saved class held by value), "pointer X",
    // "VEC<double>", "VEC<VAL3<double>>", "vector<E>" for plain arrays and text lists, "vector<nested X>",
    // "vector_lut<Rect>", "vector_lut<nested X>", "vector_lut<pointer>", "vector_key<pointer>",
    // "vector_key<double>".
    std::string kind;
};

struct SavedClassSchema {
    std::string name;
    std::vector<SavedMemberSchema> members;
    // Class names accepted by the polymorphic lists of the class, in testing order.
    std::vector<std::string> derived_types;
};

// All saved classes of the program.
const std::vector<SavedClassSchema>& saved_class_schema();

// The entry of a class by name ("FMesh", "MatP<double,double>", "VEC_VC<VAL3<double>>"); null when none.
const SavedClassSchema* find_saved_class_schema(std::string_view class_name);

// True when the runtime kind of a member (as ProgramState names it) agrees with the schema's:
// equal, or the schema's kind is the runtime kind followed by the held class's name.
bool saved_kind_matches(std::string_view schema_kind, std::string_view runtime_kind);

// Differences between a registration and the schema entry of the class; empty when they agree.
std::string schema_mismatch(std::string_view class_name, const std::vector<std::string>& member_names,
                            const std::vector<std::string>& member_kinds, const std::vector<std::string>& derived_names);
