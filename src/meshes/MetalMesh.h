#pragma once

// MetalMesh: a conductor (mesh kind 3) that carries the transport and heat modules and their
// cell arrays next to the magnetic meshes (electrodes, spacers). It has no magnetisation, no
// equation of motion and no magnetic modules: every magnetic query gives its neutral value.

#include <tuple>

#include "meshes/MeshSavedMembers.h"
#include "meshes/NonMagneticMesh.h"
#include "state/ProgramState.h"

class MetalMesh;

// the saved members, in file order
using MetalMeshSavedTypes =
    mesh_saved::join_t<mesh_saved::HeadTypes, std::tuple<SZ3, DBL3>, mesh_saved::ThermalMechanicalGridTypes,
                       std::tuple<VEC_VC<double>, VEC_VC<DBL3>, VEC_VC<DBL3>, VEC_VC<double>, VEC_VC<double>,
                                  VEC_VC<double>, vector_lut<ModuleStateProxy*>, mesh_saved::MPD, mesh_saved::MPD,
                                  mesh_saved::MPD, mesh_saved::MPD, mesh_saved::MPD, mesh_saved::MPD,
                                  mesh_saved::MPD2, mesh_saved::MPD2>,
                       mesh_saved::BaseTemperatureTypes, mesh_saved::HeatOpeningTypes,
                       std::tuple<mesh_saved::MPD, mesh_saved::MPD, mesh_saved::MPD, mesh_saved::MPD>>;
using MetalMeshState = ProgramState<MetalMesh, MetalMeshSavedTypes, ModuleSlots<2>::types>;

class MetalMesh : public NonMagneticMesh, public MetalMeshState {
public:
    // the loading form: every value then comes from the simulation file
    explicit MetalMesh(MeshOwner* pSMesh_);
    // a new mesh of a rectangle (absolute) and a cell size
    MetalMesh(Rect meshRect_, DBL3 h_, MeshOwner* pSMesh_);
    ~MetalMesh() override = default;

    std::string saved_class_name() const override { return "MetalMesh"; }

    // the saved members, with the module list in its saved form
    void save_state(std::ostream& os) const
    {
        prepare_module_list_for_saving<2>();
        MetalMeshState::save_state(os);
        pMod_state.clear_delete();
    }
    void after_load() override { after_load_mesh(); }

protected:
    MeshCUDA* new_gpu_twin() override;
};

// The saved-state code of the mesh is compiled once, in MetalMesh.cpp, not in every file
// that saves or loads a mesh.
extern template class ProgramState<MetalMesh, MetalMeshSavedTypes, ModuleSlots<2>::types>;
