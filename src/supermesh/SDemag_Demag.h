#pragma once

// SDemag_Demag: one layer of the multilayered super-mesh demag (module id 19 of a ferromagnetic
// or antiferromagnetic mesh; only SDemag creates it).
//
// The layer lies on a grid of SDemag's n_common cells over its rectangle (SDemag::Get_Layer_Rect).
// It owns the convolution data of that grid, the kernel collection from every source layer to
// this one, the transfer between its mesh and the grid (unused when the grid is the mesh's own,
// an aligned layer), the display transfers, the speed-up's stored fields and the self factors of
// one grid cell. SDemag drives every evaluation; the layer's own field update only clears its
// display arrays and energy.
//
// A mesh with fewer z cells than a per-z-layer module's number marks that module surplus during
// its configuration; SDemag removes it after every mesh has been configured.

#include <array>
#include <cmath>
#include <string>
#include <tuple>

#include "convolution/Convolution.h"
#include "demag/DemagKernelCollection.h"
#include "meshes/Mesh.h"
#include "meshes/Modules.h"
#include "state/ProgramState.h"

namespace sdemag {

// cell sizes and rectangles of the layer grids count as equal within this (m)
inline constexpr double LENGTH_TOLERANCE = 1e-12;

inline bool same_size(const DBL3& a, const DBL3& b)
{
    return std::fabs(a.x - b.x) <= LENGTH_TOLERANCE && std::fabs(a.y - b.y) <= LENGTH_TOLERANCE &&
           std::fabs(a.z - b.z) <= LENGTH_TOLERANCE;
}

} // namespace sdemag

class SDemag;

class SDemag_Demag : public Modules,
                     public Convolution<SDemag_Demag, DemagKernelCollection>,
                     public ProgramState<SDemag_Demag, std::tuple<SZ3, DBL3, Rect, int>, std::tuple<>> {
    friend class SDemag;

public:
    static constexpr int MAX_SLOTS = 6;

    Mesh* pMesh = nullptr;
    SDemag* pSDemag = nullptr;

    // ---- saved: copies of the mesh's magnetic cell counts, cell size and rectangle (saved as
    // "n", "h", "meshRect"), and the z cell layer of a per-z-layer module (-1: the only layer)
    SZ3 mesh_n;
    DBL3 mesh_h;
    Rect meshRect;
    int layer_number_2d = -1;

    // ---- not saved

    // the mesh's magnetisation on the layer grid, then the field (transfer layers only)
    VEC<DBL3> transfer;
    // display field and energy density on the layer grid, transferred out into the display
    // arrays of the mesh's first layer module
    VEC<DBL3> transfer_Module_Heff;
    VEC<double> transfer_Module_energy;
    // the layer grid differs from the mesh grid
    bool do_transfer = true;
    // cells of the layer holding magnetisation (at least 1)
    int non_empty_cells = 1;
    // share of the layer in the magnetic volume of all layers
    double energy_density_weight = 0.0;
    // speed-up stored fields: slot k is Hdemag[k - 1], on the layer grid, with the transfer
    // lists of `transfer` for a transfer layer
    std::array<VEC<DBL3>, MAX_SLOTS> Hdemag;
    // negated self factors of one grid cell with the periodic images
    DBL3 selfDemagCoeff;
    // the speed-up level the stored fields were sized for
    int slot_level = 0;

    // the layer's z cell layer no longer exists: SDemag removes it after the configuration loop
    bool surplus = false;

public:
    explicit SDemag_Demag(MeshBase* pMesh_);
    ~SDemag_Demag() override = default;

    static std::string type_name_text() { return "class SDemag_Demag"; }

    ErrorRecord Initialize() override;
    void Uninitialize() override { initialized = false; }
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int) override {}
    ErrorRecord CreateCUDAModule() override;
    double UpdateField() override;
    double GetEnergyChange(int spin_index, DBL3 Mnew) override;

    void save_module_state(std::ostream& os) const override { save_state(os); }
    bool load_module_state(std::istream& is) override { return load_state(is); }
    void after_load() override { Uninitialize(); }

    void Set_SDemag_Pointer(SDemag* pSDemag_);
    void Set_Layer_Number();

    ErrorRecord Initialize_Mesh_Transfer();
    ErrorRecord Initialize_Display_Transfer();

    bool two_sublattices() const { return pMesh && pMesh->meshType == MESHTYPE_ANTIFERROMAGNETIC; }
    // the layer's rectangle and grid cell size
    Rect layer_rect() const;
    DBL3 h_common() const;

private:
    // the kernel, self factors, stored fields and transfers of a listed layer
    ErrorRecord initialize_layer();
    // the mesh's first layer module (holder of the mesh's display arrays)
    SDemag_Demag* first_layer_module() const;
    void release_slots();
};
