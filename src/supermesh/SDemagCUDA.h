#pragma once

// SDemagCUDA: the GPU twin of the super-mesh demag in its convolution on the magnetic super-mesh
// grid (n_fm, h_fm, sMeshRect_fm). Every evaluation clears the grid's magnetisation, transfers
// the mesh twins' magnetisation onto it (a two-sublattice mesh with (M + M2)/2), convolves it with
// the demag kernel of the grid into the field array, and transfers the field into each mesh
// twin's Heff (and Heff2 of a two-sublattice mesh). An atomistic mesh twin takes part with its
// moments M1, as the magnetisation muB M1 / V (V its cell volume: the CPU transfer's weights
// carry the factor), and receives the field in Heff1. The transfer entries are those of the CPU
// module's transfer of its own grid array over the same meshes, with the weights in single
// precision.
//
// The field on the grid is what the super-mesh shows and outputs as Hdemag (SuperMeshField).
// The CPU module owns the twin and forwards its messages; when the GPU is switched off the last
// field is copied into the CPU module's grid array.
//
// In the multilayered convolution every layer has its twin (SDemag_DemagCUDA, owned by the
// layer's CPU module); this twin initialises the CPU module and its layers (transfers and energy
// weights, calculated on the host), builds the layer twins from them (their kernels in device
// memory or on the host, as the super-mesh's gpukernels setting says), and each evaluation
// transforms every layer's magnetisation, sums the products over the sources for every layer and
// transforms each layer's field back into its mesh twin. Its energy density is the layers',
// weighted by their share of the magnetic volume. The evaluation speed-up follows the CPU
// module's rules, on the CPU module's count and times of stored fields (num_Hdemag_saved,
// saved_times):
// full, storing or extrapolating evaluations, the extrapolation weights formed in double.

#include <string>
#include <vector>

#include "convolution/ConvolutionCUDA.h"
#include "demag/DemagBase.h"
#include "demag/DemagKernelCUDA.h"
#include "meshes/ModulesCUDA.h"

class SDemag;
class SuperMesh;
class SDemag_DemagCUDA;

class SDemagCUDA : public ModulesCUDA, public ConvolutionCUDA<SDemagCUDA, DemagKernelCUDA> {
    // the extrapolation weights of the speed-up, on the CPU module's stored times
    class SpeedupWeights : public DemagBase {
    public:
        using DemagBase::extrapolation_weights;
        ErrorRecord Set_PBC(INT3) override { return ErrorRecord(); }
    };
    SuperMesh* pSMesh;
    SDemag* pSDemag;

    // the magnetisation on the grid (input of the convolution; its transfer holds the entries of
    // both directions)
    cu_obj<cuVEC<cuReal3>> sm_M;
    // the field on the grid (output of the convolution, shown as Hdemag)
    cu_obj<cuVEC<cuReal3>> sm_Vals;
    // an array without cells: the second input and output of a mesh with one set of moments
    // (atomistic) while a two-sublattice mesh takes part
    cu_obj<cuVEC<cuReal3>> no_second;
    // entries of the transfers, as the CPU transfer counted them
    std::size_t in_count = 0, out_count = 0;
    // a two-sublattice mesh takes part
    bool afm_present = false;
    // the transfer lists name the mesh twins of now
    bool transfer_ready = false;
    // the kernel is that of the present grid and periodic images
    bool kernel_ready = false;

public:
    // sized for the present grid at once; a failure is left in error_on_create
    SDemagCUDA(SuperMesh* pSMesh_, SDemag* pSDemag_);
    // the last field handed to the CPU module (unless that is being destroyed)
    ~SDemagCUDA() override;

    static std::string type_name_text() { return "class SDemagCUDA"; }

    // the kernel (when the grid or the images changed), the grid arrays and the transfers
    ErrorRecord Initialize() override;
    void Uninitialize() override { initialized = false; }
    // a changed grid or periodic images, or message 17 (demag options): the convolution sized
    // anew; every message has the transfers built again at the next initialisation
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int /*cfgMessage*/) override {}
    void UpdateField() override;

    // the field on the grid while it holds one
    cu_obj<cuVEC<cuReal3>>* SuperMeshField() override;

private:
    // the grid of the super-mesh now, (1, 1, 1) without magnetic meshes
    cuSZ3 grid_cells() const;
    cuReal3 grid_cellsize() const;
    // the convolution is sized for the grid and periodic images of now
    bool dimensions_current() const;
    // both grid arrays sized on the grid, then the transfer entries from the CPU module's
    ErrorRecord build_transfers();
    void release_grid_arrays();

    // multilayered: the layer twins in layer order (empty, with a code-8 record, when one lacks)
    std::vector<SDemag_DemagCUDA*> layer_twins(ErrorRecord& error) const;
    ErrorRecord initialize_multilayered();
    void multilayered_update();
};
