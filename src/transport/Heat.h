#pragma once

// Heat: the heat-flow module of one micromagnetic mesh (ferromagnetic, antiferromagnetic,
// dipole, metal or insulator). It sizes the mesh's temperature Temp (and, in the two-temperature
// model, the lattice temperature Temp_l) on the thermal grid, with the shape of M, or of elC in a
// mesh without M, keeps the Robin or insulated faces towards the ambient temperature and an
// optional heat-source equation, and computes one explicit (FTCS) step of the heat equation when
// the super-mesh module SHeat asks for it. Sources: the parameter Q or the equation, and Joule
// heating sigma |E|^2 from the mesh's transport arrays. It adds no field.

#include <string>
#include <tuple>

#include "core/ErrorRecord.h"
#include "core/VAL.h"
#include "equations/TEquation.h"
#include "meshes/HeatBase.h"
#include "transport/HeatModule.h"
#include "state/ProgramState.h"

class Mesh;
class MeshOwner;

using HeatSavedTypes = HeatSettingTypes;

class Heat : public virtual Modules, public HeatModule<Mesh>, public ProgramState<Heat, HeatSavedTypes, std::tuple<>> {
public:
    // the owning mesh and its owner (not owned)
    Mesh* pMesh;
    MeshOwner* pSMesh;

public:
    explicit Heat(Mesh* pMesh_);
    ~Heat() override = default;

    static std::string type_name_text() { return "class Heat"; }

    ErrorRecord Initialize() override;
    void Uninitialize() override { initialized = false; }
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    // the twin HeatCUDA on the mesh's twin (nothing without one)
    ErrorRecord CreateCUDAModule() override;

    void save_module_state(std::ostream& os) const override { save_state(os); }
    bool load_module_state(std::istream& is) override { return load_state(is); }
    void after_load() override {}
};

// The saved-state code and the shared heat-flow part of the module are compiled once, in Heat.cpp.
extern template class HeatModule<Mesh>;
extern template class ProgramState<Heat, HeatSavedTypes, std::tuple<>>;
