#pragma once

// SDemag_DemagCUDA: the GPU twin of one layer of the multilayered super-mesh demag. It holds the
// layer's GPU convolution on the common grid (multiplication not embedded), the grid arrays of a
// transfer layer (the magnetisation brought onto the grid and the field computed there, with the
// transfer entries of the CPU layer's own transfer), and its GPU kernel collection: one kernel
// per source layer, shared between the layers where the geometry repeats, calculated in device
// memory or by the CPU layer's collection and narrowed to float, as the super-mesh's gpukernels
// setting says.
//
// SDemagCUDA drives every evaluation (forward transforms of all layers, the sums over sources,
// the inverse transforms into the meshes, the evaluation speed-up's stored fields and
// extrapolation, with the CPU module's slot and time rules); the twin's own field update adds
// nothing.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "convolution/ConvolutionDataCUDA.h"
#include "demag/DemagKernelCollectionCUDA.h"
#include "meshes/ModulesCUDA.h"

class MeshCUDA;
class SDemag_Demag;

// total += weight * value (one thread)
void SDemag_Add_Weighted_Energy(cu_ptr<float> total, cu_ptr<float> value, float weight);
// a transfer layer's grid: S -= self term of M (S the stored field, M the magnetisation)
void SDemag_Grid_SubSelf(std::size_t cells, cu_ptr<cuVEC<cuReal3>> S, cu_ptr<cuVEC<cuReal3>> M, cu_ptr<cuReal3> self_factors);
// a transfer layer's grid: H = sum of weights[k] S[k] over count fields + self term of M
void SDemag_Grid_Extrapolate(std::size_t cells, cu_ptr<cuVEC<cuReal3>> H, const std::array<cuVEC<cuReal3>*, 6>& S,
                             const std::array<float, 6>& weights, int count, cu_ptr<cuVEC<cuReal3>> M, cu_ptr<cuReal3> self_factors);

class SDemag_DemagCUDA : public ModulesCUDA, public DemagKernelCollectionCUDA {
    MeshCUDA* pMeshCUDA;
    SDemag_Demag* pLayer;

    // transfer layers: the magnetisation on the grid, and the field there
    cu_obj<cuVEC<cuReal3>> grid_M, grid_H;
    std::size_t in_count = 0, out_count = 0;
    // the shown field and energy density on the layer grid (a layer without transfer: only the
    // energy, when the mesh shows the field alone), and the entries that take them out into the
    // display arrays of the mesh's first layer
    cu_obj<cuVEC<cuReal3>> grid_H_display;
    cu_obj<cuVEC<float>> grid_E_display;
    std::size_t display_H_count = 0, display_E_count = 0;
    bool display = false;
    bool do_transfer = false;
    bool two_sublattices = false;

public:
    static constexpr int MAX_SLOTS = 6;
    // the speed-up's stored fields without their self terms, Hdemag[k - 1] for slot k, on the
    // layer grid
    std::array<cu_obj<cuVEC<cuReal3>>, MAX_SLOTS> Hdemag;
    // the negated self factors of one grid cell with the periodic images
    cu_obj<cuReal3> self_factors;
    // the level the stored fields are sized for
    int slot_level = 0;

public:
    SDemag_DemagCUDA(MeshCUDA* pMeshCUDA_, SDemag_Demag* pLayer_);
    // the field published in the mesh record is withdrawn
    ~SDemag_DemagCUDA() override;

    static std::string type_name_text() { return "class SDemag_DemagCUDA"; }

    // the layer is built by SDemagCUDA (Build), once every CPU layer is initialised
    ErrorRecord Initialize() override { return ErrorRecord(std::string("SDemag_DemagCUDA")); }
    void Uninitialize() override { initialized = false; }
    // any message: built again at the next initialisation
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int /*cfgMessage*/) override {}
    // SDemagCUDA computes the field of every layer
    void UpdateField() override {}

    // Built in two passes over all layers, so that the kernels are shared: Prepare sizes the GPU
    // convolution on the CPU layer's grid and sets the rectangles of the collection; Build
    // calculates (or shares) the kernels, sets up the transfers and the stored fields. Code 6
    // when device memory fails, 11 when the CPU layer is not set up alike.
    ErrorRecord Prepare();
    ErrorRecord Build(const std::vector<SDemag_DemagCUDA*>& layers, bool initialize_on_gpu);
    // A built layer's display arrays and their transfers set up again after the CPU layer set up
    // its own (at every initialisation: a display or a Monte Carlo stage chosen since the build);
    // code 6 when device memory fails.
    ErrorRecord UpdateDisplay() { return build_display(); }

    // ---- the steps of an evaluation (SDemagCUDA)
    // the magnetisation (of the mesh or brought onto the grid) transformed into spec_*
    void Forward();
    // spec_out_* = sum over the sources (in layer order) of their kernels times their spectra
    void Products(const std::vector<SDemag_DemagCUDA*>& sources);
    // the field into the mesh twin's Heff (Heff2), the layer's energy density into energy; with
    // store_slot k > 0 the field is also kept in Hdemag[k - 1] without the self term
    void Inverse(int store_slot);
    // the extrapolated field (weights of the stored fields) plus the present self term into the
    // mesh twin's Heff (Heff2); the energy density stays
    void Extrapolate(int level, const std::array<float, MAX_SLOTS>& weights);
    // the display arrays of the layer zeroed (every evaluation, as the CPU layer's)
    void ZeroDisplay() { ZeroModuleVECs(); }

    // The shown field of the layer (the whole field of the mesh: the mesh's first layer holds it)
    // published in the mesh record's demagnetising-field slot, where the device Monte Carlo energy
    // changes read it; with withdraw the slot is cleared if it names this layer's field.
    void set_SDemag_DemagCUDA_pointers(bool withdraw = false);

    // the layer grid differs from the mesh's cells: the magnetisation and the field go through
    // the grid arrays
    bool uses_transfer() const { return do_transfer; }
    // frequencies of one spectrum
    std::size_t spectrum_count() const { return static_cast<std::size_t>(N.x / 2 + 1) * N.y * N.z; }

private:
    ErrorRecord build_transfer();
    ErrorRecord build_display();
    // the display arrays the inverse transform writes (null: none)
    cu_ptr<cuVEC<cuReal3>> H_display() const;
    cu_ptr<cuVEC<float>> E_display() const;
    // a transfer layer: the grid display arrays out into the first layer's
    void display_out();
    ErrorRecord build_slots();
};
