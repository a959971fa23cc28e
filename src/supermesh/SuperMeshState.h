#pragma once

// How the mesh list and the super-mesh module list go into a simulation file and come back.
//
// Both are polymorphic lists whose elements are saved with their class names. The classes live
// in several layers (some are not built yet), so the super-mesh's saved-state part names them
// through stand-ins: one per derived class name (MeshSlot<I>, the I-th mesh class; SModSlot<I>,
// the I-th super-mesh module class). Before saving, each mesh or module is wrapped in the
// stand-in of its class; loading makes each stand-in re-create its object through the kind and
// module tables and read it; the super-mesh then takes them over in file order. A class that
// the tables cannot make is passed over with its data.

#include <iosfwd>
#include <string>
#include <tuple>

#include "state/ProgramState.h"

class MeshBase;
class Modules;
class SuperMesh;

// the saved class names of the mesh kinds and of the super-mesh modules, in the order of the
// super-mesh's derived-type list
inline constexpr const char* supermesh_mesh_classes[6] = {"FMesh",         "DipoleMesh", "MetalMesh",
                                                          "InsulatorMesh", "AFMesh",     "Atom_Mesh_Cubic"};
inline constexpr const char* supermesh_module_classes[5] = {"SDemag", "StrayField", "STransport", "Oersted", "SHeat"};

class MeshStateProxy : public ProgramStateCore {
public:
    SuperMesh* pSMesh;
    std::string class_name;
    MeshBase* mesh = nullptr;
    bool owns = false;

    MeshStateProxy(SuperMesh* pSMesh_, std::string class_name_) : pSMesh(pSMesh_), class_name(std::move(class_name_)) {}
    MeshStateProxy(const MeshStateProxy&) = delete;
    MeshStateProxy& operator=(const MeshStateProxy&) = delete;
    virtual ~MeshStateProxy();

    void save_state(std::ostream& os) const;
    bool load_state(std::istream& is);
    // hands the mesh over (no longer owned)
    MeshBase* take();
    void after_load() override {}
};

class SModStateProxy : public ProgramStateCore {
public:
    SuperMesh* pSMesh;
    std::string class_name;
    Modules* module = nullptr;
    bool owns = false;

    SModStateProxy(SuperMesh* pSMesh_, std::string class_name_) : pSMesh(pSMesh_), class_name(std::move(class_name_)) {}
    SModStateProxy(const SModStateProxy&) = delete;
    SModStateProxy& operator=(const SModStateProxy&) = delete;
    virtual ~SModStateProxy();

    void save_state(std::ostream& os) const;
    bool load_state(std::istream& is);
    Modules* take();
    void after_load() override {}
};

template <int I>
class MeshSlot : public MeshStateProxy {
public:
    explicit MeshSlot(SuperMesh* pSMesh_) : MeshStateProxy(pSMesh_, supermesh_mesh_classes[I]) {}
};

template <int I>
class SModSlot : public SModStateProxy {
public:
    explicit SModSlot(SuperMesh* pSMesh_) : SModStateProxy(pSMesh_, supermesh_module_classes[I]) {}
};

using SuperMeshSlots = std::tuple<MeshSlot<0>, MeshSlot<1>, MeshSlot<2>, MeshSlot<3>, MeshSlot<4>, MeshSlot<5>, SModSlot<0>,
                                  SModSlot<1>, SModSlot<2>, SModSlot<3>, SModSlot<4>>;

// the records of the derived-type list
inline std::tuple<DerivedType<MeshSlot<0>>, DerivedType<MeshSlot<1>>, DerivedType<MeshSlot<2>>, DerivedType<MeshSlot<3>>,
                  DerivedType<MeshSlot<4>>, DerivedType<MeshSlot<5>>, DerivedType<SModSlot<0>>, DerivedType<SModSlot<1>>,
                  DerivedType<SModSlot<2>>, DerivedType<SModSlot<3>>, DerivedType<SModSlot<4>>>
supermesh_derived_records()
{
    const auto& m = supermesh_mesh_classes;
    const auto& s = supermesh_module_classes;
    return {DerivedType<MeshSlot<0>>(m[0]), DerivedType<MeshSlot<1>>(m[1]), DerivedType<MeshSlot<2>>(m[2]),
            DerivedType<MeshSlot<3>>(m[3]), DerivedType<MeshSlot<4>>(m[4]), DerivedType<MeshSlot<5>>(m[5]),
            DerivedType<SModSlot<0>>(s[0]), DerivedType<SModSlot<1>>(s[1]), DerivedType<SModSlot<2>>(s[2]),
            DerivedType<SModSlot<3>>(s[3]), DerivedType<SModSlot<4>>(s[4])};
}

// the slot of a class name (index into the names above), made for a super-mesh; null when none
MeshStateProxy* make_mesh_slot(const std::string& class_name, SuperMesh* pSMesh);
SModStateProxy* make_smod_slot(const std::string& class_name, SuperMesh* pSMesh);
