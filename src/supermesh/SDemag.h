#pragma once

// SDemag: the demagnetising field of all magnetic meshes together, as a super-mesh module, so
// that every mesh feels the stray field of every other mesh as well as its own.
//
// Two modes (saved flag use_multilayered_convolution):
// - single: one FFT convolution on the magnetic super-mesh grid (n_fm, h_fm, sMeshRect_fm); the
//   magnetisation of every taking-part mesh is transferred onto sm_Vals, convolved in place with
//   one demag kernel and transferred back into each mesh's effective field;
// - multilayered (default): every magnetic, not excluded micromagnetic mesh holds one layer
//   module SDemag_Demag (or one per z cell layer with force_2d_convolution = 2). Every layer lies
//   on a grid of n_common cells over its own rectangle; its field is the sum over all layers of
//   the kernel (one per source layer) times that layer's transformed magnetisation. An
//   evaluation speed-up extrapolates the field in time between full evaluations.
//
// Atomistic meshes take part in single mode, their moments m entering as the magnetisation
// muB m / V (V the atomistic cell volume) and the field going into their Heff1; the multilayered
// mode does not take them, so while one exists the module computes in single mode and the
// multilayered settings are refused. The layer modules are owned by their meshes;
// SDemag creates and deletes them, and keeps the lists of layers, their input spectra, their
// rectangles and their kernel collections (index k of all four is one layer).
//
// The files: SDemag.cpp (construction, configuration, set-up), SDemag_Field.cpp (the field
// update and the speed-up), SDemag_Demag.h/.cpp (the layer module). The per-cell formulas of
// the speed-up are those of the mesh demag (demag/DemagCellFormulas.h).

#include <array>
#include <string>
#include <tuple>
#include <vector>

#include "convolution/Convolution.h"
#include "demag/DemagBase.h"
#include "demag/DemagKernel.h"
#include "demag/DemagKernelCollection.h"
#include "meshes/Modules.h"
#include "state/ProgramState.h"

class SuperMesh;
class SDemag_Demag;
class Mesh;
class MeshBase;
class Atom_Mesh;

class SDemag : public Modules,
               public DemagBase,
               public Convolution<SDemag, DemagKernel>,
               public ProgramState<SDemag, std::tuple<bool, SZ3, bool, int, INT3>, std::tuple<>> {
    friend class SDemag_Demag;

public:
    // ---- saved settings (demag_pbc_images, the periodic images, lives in DemagBase)

    // true: multilayered convolution; false: one convolution on the magnetic super-mesh grid
    bool use_multilayered_convolution = true;
    // cell counts of every layer's common grid
    SZ3 n_common = SZ3(1, 1, 1);
    // n_common follows the meshes (Set_Default_n_common)
    bool use_default_n = true;
    // 0: 3D layers allowed; 1: one 2D layer per mesh; 2: one 2D layer per z cell layer
    int force_2d_convolution = 0;

    // ---- not saved

    SuperMesh* pSMesh = nullptr;

    // single mode: the magnetisation, then the field, on the magnetic super-mesh grid; its
    // transfer object carries the mesh lists and weights
    VEC<DBL3> sm_Vals;
    // single mode: a two-sublattice mesh takes part
    bool afm_present = false;
    // single mode: cells of sm_Vals holding magnetisation (at least 1)
    int non_empty_cells = 1;
    // single mode: the transfer lists of sm_Vals name the meshes of now (they are emptied at
    // every structural message, since a mesh may have gone, and built again at initialisation)
    bool supermesh_transfer_ready = false;

    // multilayered mode: the non-empty magnetic volume of the taking-part meshes
    double total_nonempty_volume = 0.0;

    // the layers in layer order (mesh order, then the mesh's id-19 modules in order); not owned
    std::vector<SDemag_Demag*> pSDemag_Demag;
    // per layer: its transformed magnetisation (the first scratch array of its convolution)
    std::vector<VEC<ReIm3>*> FFT_Spaces_Input;
    // per layer: the rectangle of its common grid
    std::vector<Rect> Rect_collection;
    // per layer: its kernel collection
    std::vector<DemagKernelCollection*> kernel_collection;

    // speed-up: stored fields filled since the last initialisation, one fewer while the slot of
    // a dropped trial's field waits to be filled again (DemagBase::take_back_stores); the time
    // of slot k is DemagBase::saved_times[k - 1] (shared by all layers)
    int num_Hdemag_saved = 0;

public:
    explicit SDemag(SuperMesh* pSMesh_);
    ~SDemag() override;

    static std::string type_name_text() { return "class SDemag"; }

    // ---- Modules
    ErrorRecord Initialize() override;
    void Uninitialize() override { initialized = false; }
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int) override {}
    ErrorRecord CreateCUDAModule() override;
    double UpdateField() override;

    void save_module_state(std::ostream& os) const override { save_state(os); }
    bool load_module_state(std::istream& is) override { return load_state(is); }
    void after_load() override;

    // ---- settings (each ends with UninitializeAll)
    // code 11 with its reason, naming the atomistic meshes, while one exists, else a clean record:
    // every setting that turns the multilayered convolution on is refused then (and changes nothing)
    ErrorRecord refuse_multilayered_with_atomistic() const;
    ErrorRecord Set_Multilayered_Convolution(bool status);
    ErrorRecord Set_2D_Multilayered_Convolution(int status);
    ErrorRecord Set_n_common(SZ3 n);
    ErrorRecord Use_Default_n(bool status);

    bool Get_Multilayered_Convolution() const { return use_multilayered_convolution; }
    int Get_2D_Multilayered_Convolution() const { return force_2d_convolution; }
    SZ3 Get_n_common() const { return n_common; }
    bool Use_Default_n_Status() const { return use_default_n; }

    // ---- periodic boundaries
    // sets the images, makes the meshes' magnetisation periodic alike and reconfigures
    ErrorRecord Set_PBC(INT3 images) override;
    // the meshes' periodic flags follow demag_pbc_images; their records are merged
    ErrorRecord Set_Magnetic_PBC();
    // (Get_PBC: DemagBase)

    // ---- the field on the super-mesh grid (single mode; empty in multilayered mode)
    VEC<DBL3>& GetDemagField() { return sm_Vals; }
    const VEC<DBL3>& GetDemagField() const { return sm_Vals; }

    // ---- used by the layers and a GPU twin
    // this module, every listed layer and the GPU twin uninitialised
    void UninitializeAll();
    // the rectangle of a listed layer; a zero rectangle for a layer not listed
    Rect Get_Layer_Rect(const SDemag_Demag* layer) const;
    // the largest component of the mesh cell sizes over all layers (0 without layers)
    double Get_Max_Cellsize() const;
    // index of a layer in the lists; -1 when not listed
    int layer_index(const SDemag_Demag* layer) const;
    // the id-19 modules of a mesh, in the order of its module list
    static std::vector<SDemag_Demag*> layers_of(MeshBase* mesh);

    void Set_Default_n_common();
    void Build_Rect_Collection();
    ErrorRecord Initialize_SuperMesh_Transfer();

    // the speed-up slot (1 ... level) a storing evaluation overwrites once all are filled
    int speedup_slot_to_overwrite(int level) const;

private:
    // meshes of the super-mesh that take part in multilayered mode (magnetic, micromagnetic,
    // not excluded), and in single mode (magnetic, micromagnetic)
    std::vector<Mesh*> layered_meshes() const;
    std::vector<Mesh*> single_mode_meshes() const;
    // the magnetic atomistic meshes (single mode only)
    std::vector<Atom_Mesh*> atomistic_meshes() const;
    // The settings of the multilayered convolution, and a change of them ended: everything
    // uninitialised, and a change whose arrays (the layers, their kernels and twins) could not be
    // had put back to the settings before it, with the layers they make.
    struct LayerSettings {
        bool multilayered = true, default_n = true;
        SZ3 n_common;
        int force_2d = 0;
    };
    LayerSettings layer_settings() const
    {
        return LayerSettings{use_multilayered_convolution, use_default_n, n_common, force_2d_convolution};
    }
    ErrorRecord end_layer_change(ErrorRecord error, const LayerSettings& before);

    void Create_SDemag_Demag_Modules(ErrorRecord& error);
    // true when the list did not change
    bool Update_SDemag_Demag_List();
    void Delete_SDemag_Demag_Modules();
    // layer modules that found their z cell layer gone during the meshes' configuration
    void remove_surplus_layers();

    // ---- field update (SDemag_Field.cpp)
    double single_mode_update();
    double multilayered_update();
    void transfer_in_layers();
    void forward_transforms();
    void kernel_products();
    // inverse transforms into the meshes (full evaluation, slot 0) or into slot k (storing
    // evaluation); returns the energy density
    double inverse_transforms(int store_slot);
    void extrapolate(int level);
    // every layer's first `level` stored fields hold its grid
    bool slots_ready(int level) const;
};

// The SuperMesh readers of the SDemag settings, the module's factory and the layer module's
// registration; called by register_standard_supermesh_modules.
void register_sdemag_modules();
