#pragma once

// StrayFieldCUDA: the GPU twin of the stray-field module. While the GPU is on it keeps the stray
// field on the owner's magnetic grid in GPU memory (single precision), computes it there from the
// dipole meshes' GPU magnetisation with one kernel, and adds it into the GPU effective fields of
// the micromagnetic magnetic meshes through the GPU transfer of that grid.
//
// The kernel evaluates the holder's compensated double-precision cuboid tensor (StrayFieldCell.h)
// and stores the sum in float: the eight corner terms of each element are O(1) and cancel to
// O((S/d)^3) far from a small dipole, which single-precision sums would lose. For the same reason
// the cell centres and the dipoles' geometry are taken from the host grids in double precision,
// not from the float rectangles of the GPU arrays. The field is computed at initialisation and
// when a dipole reports a change; every other evaluation is one transfer.

#include <cstddef>
#include <vector>

#include "core/VAL.h"
#include "meshes/ModulesCUDA.h"

class MeshOwner;
class DipoleMesh;
class StrayField;

// a dipole's cuboid as the kernel reads it: size S and centre C (metres, double precision)
struct StrayFieldDipoleCUDA {
    DBL3 S;
    DBL3 C;
};
static_assert(std::is_trivially_copyable_v<StrayFieldDipoleCUDA>);

// host launch (StrayFieldCUDA.cu): every cell of Hstray (cells of them) set to the field of the
// dipoles; cell (i, j, k) centred at origin + ((i + 0.5) h.x, (j + 0.5) h.y, (k + 0.5) h.z); dipole d
// with the geometry geometry[d] and the magnetisation of cell 0 of M[d]
void StrayFieldCUDA_Calculate(std::size_t cells, cu_ptr<cuVEC<cuReal3>> Hstray, const DBL3& h, const DBL3& origin,
                              cuVEC_VC<cuReal3>* M, StrayFieldDipoleCUDA* geometry, int num_dipoles);

class StrayFieldCUDA : public ModulesCUDA {
    MeshOwner* owner_supermesh;
    StrayField* cpu_module;

public:
    // the stray field on the owner's magnetic grid, with its GPU transfer to the outputs
    cu_obj<cuVEC<cuReal3>> Hstray;
    // cells of the GPU Hstray (read back after each re-sizing)
    std::size_t Hstray_cells = 0;
    // copies of the dipole twins' M objects (each refers to the twin's data), in mesh order
    cu_arr<cuVEC_VC<cuReal3>> dipoles_M;
    // their cuboids, parallel to dipoles_M
    cu_arr<StrayFieldDipoleCUDA> dipoles_geometry;
    std::vector<DipoleMesh*> dipole_meshes;

private:
    // entries of the transfer out (the holder's CPU transfer's count)
    std::size_t transfer_out_count = 0;

    // the GPU Hstray sized to the owner's magnetic grid (no cells without one); false when memory fails
    bool fit_to_grid();
    void forget_dipoles();
    // the field of the dipoles recomputed
    void CalculateStrayField();
    // every dipole asked whether it changed (its flag cleared); true when one did
    bool DipolesChanged();

public:
    // Takes the holder's field; code 6 in error_on_create when device memory fails.
    StrayFieldCUDA(MeshOwner* pSMesh, StrayField* holder);
    // unless the holder is being deleted, hands the GPU field back to the holder's Hstray
    ~StrayFieldCUDA() override;

    // Collects the outputs and dipoles, sets up the transfers and computes the field. Code 6 (the
    // twin stays uninitialised) when a GPU sizing, a dipole's device copy or the GPU transfer
    // fails, code 4 when the host transfer cannot be set up.
    ErrorRecord Initialize() override;
    void Uninitialize() override { initialized = false; }
    // forgets the dipoles and re-sizes the field to the owner's grid (code 6 when it cannot)
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int /*cfgMessage*/) override {}
    void UpdateField() override;

    cu_obj<cuVEC<cuReal3>>* SuperMeshField() override { return Hstray_cells ? &Hstray : nullptr; }
};
