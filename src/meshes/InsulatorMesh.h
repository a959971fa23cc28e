#pragma once

// InsulatorMesh: a mesh (kind 4) in which only heat flows (spacers, substrates). It has no
// magnetisation, no currents and only the heat module.

#include <tuple>

#include "meshes/MeshSavedMembers.h"
#include "meshes/NonMagneticMesh.h"
#include "state/ProgramState.h"

class InsulatorMesh;

// the saved members, in file order
using InsulatorMeshSavedTypes =
    mesh_saved::join_t<mesh_saved::HeadTypes, mesh_saved::ThermalMechanicalGridTypes,
                       std::tuple<VEC_VC<double>, vector_lut<ModuleStateProxy*>>, mesh_saved::BaseTemperatureTypes,
                       mesh_saved::HeatOpeningTypes, std::tuple<mesh_saved::MPD, mesh_saved::MPD>>;
using InsulatorMeshState = ProgramState<InsulatorMesh, InsulatorMeshSavedTypes, ModuleSlots<1>::types>;

class InsulatorMesh : public NonMagneticMesh, public InsulatorMeshState {
public:
    explicit InsulatorMesh(MeshOwner* pSMesh_);
    InsulatorMesh(Rect meshRect_, DBL3 h_, MeshOwner* pSMesh_);
    ~InsulatorMesh() override = default;

    std::string saved_class_name() const override { return "InsulatorMesh"; }

    void save_state(std::ostream& os) const
    {
        prepare_module_list_for_saving<1>();
        InsulatorMeshState::save_state(os);
        pMod_state.clear_delete();
    }
    void after_load() override { after_load_mesh(); }

protected:
    MeshCUDA* new_gpu_twin() override;
};

// The saved-state code of the mesh is compiled once, in InsulatorMesh.cpp, not in every file
// that saves or loads a mesh.
extern template class ProgramState<InsulatorMesh, InsulatorMeshSavedTypes, ModuleSlots<1>::types>;
