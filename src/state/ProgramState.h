#pragma once

// ProgramState: the base of every class whose state goes into a simulation file.
//
// A saved class derives from ProgramState<Owner, std::tuple<member types...>, std::tuple<classes...>>
// and, in every one of its constructors (the copy constructor included), describes its saved
// members in file order and the classes that its polymorphic lists may hold:
//
//   class Zeeman : public Modules, public ProgramState<Zeeman, std::tuple<DBL3, TEquation<...>, VEC<DBL3>>, std::tuple<>> {
//       Zeeman(Mesh* pMesh_)
//           : ProgramState<...>(this, {SavedMember<DBL3>(&Ha, "Ha"), SavedMember<TEquation<...>>(&H_equation, "H_equation"),
//                                      SavedMember<VEC<DBL3>>(&Havec, "Havec")}, {})
//       ...
//       void after_load() override {}
//   };
//
// The member names and forms, and the derived-type lists, are fixed by the saved-class schema
// (state/SavedSchema.h); each saved class's tests check its registration with schema_mismatch().
//
// The writer (save_state) writes the body of the object: every saved member in registration
// order. The loader (load_state) reads an object's part of a file back, by member name, up to
// its "end type"; it creates the objects of polymorphic lists from their class names, skips what
// it does not know, and calls after_load when the object's part ends. A load that meets a bad
// file (a truncated one, or counts that do not fit the file or the storage) returns false with
// the stream failed; the caller reports the load error.
//
// The framework is header-only, so every layer that holds saved classes can include it. A class
// with a large saved set (the meshes, the super-mesh, the simulation) declares its ProgramState
// an extern template in its header and instantiates it in its own source file, so the writer and
// the reader of that set are compiled once rather than in every file that saves or loads one.
//
// The copy constructor of the base copies the records, which then point at the source object:
// only short-lived copies that are never saved or loaded may rely on it. The copy assignment of
// the base copies nothing, so an owner's assignment copies values and keeps its own records.

#include <istream>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "state/SavedMember.h"
#include "state/SavedSchema.h"
#include "state/StateForms.h"
#include "state/StateText.h"

// What every saved object has, whatever its class: the four marker texts of the file and the
// hook run when the object has been loaded.
class ProgramStateCore {
public:
    std::string start_complex_type = state_text::START_COMPLEX_TYPE;
    std::string end_complex_type = state_text::END_COMPLEX_TYPE;
    std::string end_type = state_text::END_TYPE;
    std::string bin_data = state_text::BIN_DATA;

    // Rebuilds what depends on the loaded members; runs once for every object read, after its
    // parts (nested objects, list elements) have run theirs.
    virtual void after_load() = 0;

protected:
    ProgramStateCore() = default;
    ProgramStateCore(const ProgramStateCore&) = default;
    ProgramStateCore& operator=(const ProgramStateCore&) { return *this; }
    ~ProgramStateCore() = default;
};

template <typename V>
class VEC_VC_State;

template <typename Owner, typename MemberTypes, typename DerivedTypes>
class ProgramState;

template <typename Owner, typename... M, typename... D>
class ProgramState<Owner, std::tuple<M...>, std::tuple<D...>> : public ProgramStateCore {
public:
    using SavedMemberTuple = std::tuple<SavedMember<M>...>;
    using DerivedTypeTuple = std::tuple<DerivedType<D>...>;

    // the records, in file order; the classes of the polymorphic lists, in testing order; the object
    SavedMemberTuple members;
    DerivedTypeTuple derived_types;
    Owner* owner = nullptr;

public:
    ProgramState(Owner* owner_, SavedMemberTuple members_, DerivedTypeTuple derived_types_ = DerivedTypeTuple())
        : members(std::move(members_)), derived_types(std::move(derived_types_)), owner(owner_)
    {
        static_assert(((state_forms::form_of<M>() != state_forms::Form::Unsupported) && ...),
                      "a saved member has a type that the simulation file cannot hold");
    }

    ProgramState(const ProgramState&) = default;
    // Values only: the records of both objects stay as they are.
    ProgramState& operator=(const ProgramState&) { return *this; }

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Writing (state/StateWriter.h)

    // The body of the object: the member block of every saved member, in registration order.
    // Nothing is written before the first member or after the last ("end type" is the caller's).
    void save_state(std::ostream& os) const;

    // One member block, in the form its declared type selects.
    template <typename T>
    void save_member(std::ostream& os, const SavedMember<T>& record) const;

    // A non-null element of a polymorphic list: the name of the first listed class of which the
    // object is an instance, its body and "end type"; false, nothing written, when none is.
    template <typename P>
    bool save_derived(std::ostream& os, const P* object) const;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Reading (state/StateReader.h)

    // Reads the object's part of the file, through its "end type" (and an "end complex type"
    // right after it); true when that line was reached, false when the stream ended or failed
    // first. after_load runs once in both cases.
    bool load_state(std::istream& is);

    // Hands a line to the member of that name; true when a member took it and its reader succeeded.
    bool load_member(std::istream& is, const std::string& line, bool complex_block = false);

    // The loader's fallback for a pointer whose object it does not re-create: creates nothing.
    template <typename P>
    void make_pointed_object(P*& /*pointer*/) {}

    //////////////////////////////////////////////////////////////////////////////////////////////
    // The registration, for checks against the schema

    std::vector<std::string> saved_member_names() const
    {
        std::vector<std::string> names;
        std::apply([&](const auto&... r) { (names.push_back(r.name), ...); }, members);
        return names;
    }
    std::vector<std::string> saved_member_kinds() const { return {state_forms::kind_name<M>()...}; }
    std::vector<std::string> derived_type_names() const
    {
        std::vector<std::string> names;
        std::apply([&](const auto&... d) { (names.push_back(d.name), ...); }, derived_types);
        return names;
    }
    // Differences between this registration and the schema entry of the named class; empty when none.
    std::string schema_mismatch(std::string_view class_name) const
    {
        return ::schema_mismatch(class_name, saved_member_names(), saved_member_kinds(), derived_type_names());
    }

private:
    // -1: no member of that name (and form) exists; 0: its reader failed; 1: loaded.
    int dispatch_member(std::istream& is, const std::string& line, bool complex_block);
    bool load_body(std::istream& is);

    template <typename T>
    bool load_one(std::istream& is, T& member, bool keep_object);

    template <typename T>
    void save_value_part(std::ostream& os, const T& value) const;

    template <typename T>
    bool load_text_value(std::istream& is, T& value);
    template <typename E>
    bool load_raw_elements(std::istream& is, E* storage, std::uint64_t count);
    template <typename E>
    bool load_vec(std::istream& is, VEC<E>& v);
    template <typename T>
    bool load_vector(std::istream& is, T& v);
    template <typename T>
    bool load_vector_lut(std::istream& is, T& v, bool keep_object);
    template <typename T>
    bool load_vector_key(std::istream& is, T& v, bool keep_object);
    template <typename T>
    bool load_pointer(std::istream& is, T*& pointer, bool keep_object);
    template <typename P>
    bool load_element_pointer(std::istream& is, P*& pointer);
    template <typename P>
    bool create_derived_object(std::istream& is, P*& pointer, const std::string& class_name);
    template <size_t I, typename P>
    bool match_derived_type(std::istream& is, P*& pointer, const std::string& class_name, bool& created);
};

#include "state/StateWriter.h"
#include "state/StateReader.h"
#include "state/VEC_VC_State.h"
