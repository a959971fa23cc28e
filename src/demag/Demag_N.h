#pragma once

// Demag_N: the demagnetising field of fixed factors, H = -N m with N = diag(Nx, Ny, 1 - Nx - Ny)
// from the mesh parameter Nxy (its current value; never evaluated per cell). On an
// antiferromagnetic mesh m is the average (M + M2)/2 and the field goes to both sub-lattices.
// Saved in simulation files by its class name alone. While the GPU is in use its twin
// Demag_NCUDA computes the field on the mesh's GPU twin.

#include <tuple>

#include "meshes/Mesh.h"
#include "meshes/Modules.h"
#include "state/ProgramState.h"

class Demag_N : public Modules, public ProgramState<Demag_N, std::tuple<>, std::tuple<>> {
    Mesh* pMesh;

public:
    explicit Demag_N(MeshBase* pMesh_);
    ~Demag_N() override = default;

    ErrorRecord Initialize() override;
    void Uninitialize() override { initialized = false; }
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int) override {}
    ErrorRecord CreateCUDAModule() override;
    double UpdateField() override;
    double GetEnergyChange(int spin_index, DBL3 Mnew) override;

    void save_module_state(std::ostream& os) const override { save_state(os); }
    bool load_module_state(std::istream& is) override { return load_state(is); }
    void after_load() override {}
};
