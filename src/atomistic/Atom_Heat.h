#pragma once

// Atom_Heat: the heat-flow module of an atomistic mesh. It sizes the mesh's temperature Temp
// (and, in the two-temperature model, the lattice temperature Temp_l) on the thermal grid with
// the shape of the moments M1, keeps the Robin or insulated faces towards the ambient temperature
// and an optional heat-source equation, and computes one explicit (FTCS) step of the heat
// equation when the super-mesh module SHeat asks for it, with the same cell formulas as the heat
// module of micromagnetic meshes. It adds no field.

#include <string>
#include <tuple>

#include "core/ErrorRecord.h"
#include "core/VAL.h"
#include "equations/TEquation.h"
#include "meshes/HeatBase.h"
#include "transport/HeatModule.h"
#include "state/ProgramState.h"

class Atom_Mesh;
class MeshOwner;

using Atom_HeatSavedTypes = HeatSettingTypes;

class Atom_Heat : public virtual Modules, public HeatModule<Atom_Mesh>, public ProgramState<Atom_Heat, Atom_HeatSavedTypes, std::tuple<>> {
public:
    // the owning mesh and its owner (not owned)
    Atom_Mesh* atom_mesh;
    MeshOwner* pSMesh;

    explicit Atom_Heat(Atom_Mesh* pMesh_);
    ~Atom_Heat() override = default;

    static std::string type_name_text() { return "class Atom_Heat"; }

    ErrorRecord Initialize() override;
    void Uninitialize() override { initialized = false; }
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    // the twin (Atom_HeatCUDA) on the mesh's twin; nothing while the mesh has none
    ErrorRecord CreateCUDAModule() override;

    void save_module_state(std::ostream& os) const override { save_state(os); }
    bool load_module_state(std::istream& is) override { return load_state(is); }
    void after_load() override {}
};

// The saved-state code and the shared heat-flow part of the module are compiled once, in
// Atom_Heat.cpp.
extern template class HeatModule<Atom_Mesh>;
extern template class ProgramState<Atom_Heat, Atom_HeatSavedTypes, std::tuple<>>;
