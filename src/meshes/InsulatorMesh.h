#pragma once

// InsulatorMesh: a mesh (kind 4) in which only heat flows (spacers, substrates). It has no
// magnetisation, no currents and only the heat module.

#include <tuple>

#include "meshes/Mesh.h"
#include "state/ProgramState.h"

class InsulatorMesh;

using InsulatorMeshState = ProgramState<
    InsulatorMesh,
    std::tuple<int, int, int, int, int, int, int, int, int, Rect, SZ3, DBL3, SZ3, DBL3, VEC_VC<double>,
               vector_lut<ModuleStateProxy*>, double, TEquation<double>, MatP<double, double>, MatP<double, double>,
               MatP<double, double>, MatP<double, double>, MatP<double, double>>,
    ModuleSlots<1>::types>;

class InsulatorMesh : public Mesh, public InsulatorMeshState {
public:
    explicit InsulatorMesh(MeshOwner* pSMesh_);
    InsulatorMesh(Rect meshRect_, DBL3 h_, MeshOwner* pSMesh_);
    ~InsulatorMesh() override = default;

    std::string saved_class_name() const override { return "InsulatorMesh"; }

    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int cfgMessage) override;
    ErrorRecord SetGPUState(bool status) override;

    void PrepareNewIteration() override {}
    void PrepareNewIterationCUDA() override {}
    double CheckMoveMesh() override { return 0.0; }

    void save_state(std::ostream& os) const
    {
        prepare_module_list_for_saving<1>();
        InsulatorMeshState::save_state(os);
        pMod_state.clear_delete();
    }
    void after_load() override { after_load_mesh(); }
};
