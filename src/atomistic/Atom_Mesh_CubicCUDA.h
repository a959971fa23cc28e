#pragma once

// Atom_Mesh_CubicCUDA: the GPU twin of a simple-cubic atomistic mesh, the class the mesh's GPU
// switch creates. It answers the configuration messages (M1, Heff1 and the generator resized,
// the module ids rebuilt), the moving-mesh test on M1, the topological charge, and holds the
// constraint direction of the constrained Monte Carlo as a device copy.

#include "atomistic/Atom_MeshCUDA.h"

class Atom_Mesh_Cubic;

class Atom_Mesh_CubicCUDA : public Atom_MeshCUDA {
public:
    Atom_Mesh_Cubic* cpu_mesh_cubic = nullptr;
    // work arrays of the Monte Carlo sweeps (red and black cells and their sort keys)
    cu_arr<int> mc_red_cells, mc_black_cells;
    cu_arr<float> mc_red_keys, mc_black_keys;
    // the constraint direction of the constrained Monte Carlo
    cu_obj<cuReal3> cmc_n;

    explicit Atom_Mesh_CubicCUDA(Atom_Mesh_Cubic* pMesh);
    ~Atom_Mesh_CubicCUDA() override;

    // context "Atom_Mesh_CubicCUDA"
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    float CheckMoveMesh(bool antisymmetric, double threshold) override;
    bool GetMeshExchangeCoupling() override;
    float GetTopologicalCharge(cuRect rel_rect) override;
    void Compute_TopoChargeDensity() override;

    // the constraint direction written to the device (three floats)
    void set_cmc_n(const DBL3& direction);

    // dm/dt (cross: m x dm/dt) averaged over the non-empty moments of a cell box, from the
    // equation twin's saved moments and the last step's length; (0, 0, 0) for no moment
    DBL3 Average_dmdt(const cuBox& box, cu_ptr<cuVEC<cuReal3>> sM1, double dT_last, bool cross);
};
