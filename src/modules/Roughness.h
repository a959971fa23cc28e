#pragma once

// Roughness: the correction of the demagnetising field of a mesh whose true shape is finer than
// its cells. The true shape is the fine shape mesh Mshape_fine over the mesh rectangle, with
// cell size h / refine; a mesh cell is non-empty as soon as one of its fine cells is. Once per
// initialisation the module computes, for every mesh cell, a symmetric tensor F from two pairs of
// FFT convolutions of the fine shape with the demagnetising kernel of the fine grid (F = 0 when
// the fine shape equals the coarse one); each field evaluation adds H = F M.
//
// While the module exists, the shape edits of its mesh act on Mshape_fine and the mesh shape
// follows it (register_roughness_module fills the mesh's call sites for this).

#include <string>
#include <tuple>

#include "convolution/Convolution.h"
#include "meshes/Mesh.h"
#include "meshes/Modules.h"
#include "modules/RoughnessKernel.h"
#include "state/ProgramState.h"

class Roughness : public Modules,
                  public Convolution<Roughness, RoughnessKernel<Roughness>>,
                  public ProgramState<Roughness, std::tuple<INT3, VEC_VC<double>>, std::tuple<>> {
public:
    Mesh* owner_mesh;

    // fine cells per mesh cell along x, y, z
    INT3 refine = INT3(1, 1, 1);

    // per mesh cell: (F_xx, F_yy, F_zz) and (F_xy, F_xz, F_yz)
    VEC<DBL3> Fmul_diag, Fmul_offdiag;

    // the fine shape: its non-empty flags are the true shape, its values the column fill measure
    VEC_VC<double> Mshape_fine;

    // which half of F the kernel multiplication serves during Initialize_Fmul
    bool offdiag_pass = false;

private:
    // the refinement the fine grid and the convolution were last sized for
    INT3 refine_in_use = INT3(1, 1, 1);

public:
    explicit Roughness(Mesh* pMesh);
    ~Roughness() override = default;

    static std::string type_name_text() { return "class Roughness"; }

    ErrorRecord Initialize() override;
    // the twin uninitialised with the holder
    void Uninitialize() override;
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int /*cfgMessage*/) override {}
    ErrorRecord CreateCUDAModule() override;
    double UpdateField() override;
    double GetEnergyChange(int spin_index, DBL3 Mnew) override;

    // one half of the tensor field: offdiag false into Fmul_diag, true into Fmul_offdiag
    ErrorRecord Initialize_Fmul(VEC<DBL3>& F, bool offdiag);

    // the mesh shape (M, and M2) from the fine shape; newly filled cells get (-Ms0, 0, 0)
    void RestoreMeshShape();
    // the column fill measure of every non-empty fine cell
    void RecalculateRoughness();
    // the fine shape made equal to the coarse shape of M
    void ClearRoughness();

    // A new refinement: the fine grid is re-sized keeping its shape. A component below 1 is
    // refused (code 11), as is a fine grid that cannot be had (code 4); the previous refinement
    // and fine grid then stay.
    ErrorRecord SetRefinement(INT3 value);
    INT3 GetRefinement() const { return refine; }

    // refinement and fine shape of another mesh's module, then the mesh shape from it
    ErrorRecord copy_roughness(Roughness& other);

    // a shape edit of the mesh applied to the fine shape (fill value 1), the mesh shape following
    template <typename Action>
    ErrorRecord change_mesh_shape(Action&& action);

    void save_module_state(std::ostream& os) const override { save_state(os); }
    bool load_module_state(std::istream& is) override { return load_state(is); }
    void after_load() override {}

private:
    DBL3 fine_cellsize() const;
    SZ3 fine_cells() const;
    // index of the mesh cell holding fine cell idx
    int mesh_cell_of(int fine_idx) const;
    // H = F(c) m
    DBL3 field(int c, const DBL3& m) const;
};

template <typename Action>
ErrorRecord Roughness::change_mesh_shape(Action&& action)
{
    ErrorRecord error("Roughness::change_mesh_shape");
    Uninitialize();
    error = action(Mshape_fine, 1.0);
    if (!error.error_code) {
        RestoreMeshShape();
        RecalculateRoughness();
    }
    return error;
}

// Makes the roughness module known to the module table and fills the mesh's roughness call
// sites (shape edits on the fine shape, copying, the roughness display).
void register_roughness_module();
