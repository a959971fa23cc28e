#pragma once

// OerstedCUDA: the GPU twin of the Oersted module. While the GPU is on, the super-mesh
// initialises and updates it instead of the CPU module: it gathers J = elC E of the conducting
// mesh twins onto the electric super-mesh in GPU memory, convolves it there with the Oersted
// kernel, and adds the field to Heff (and Heff2) of the magnetic mesh twins. The CPU module keeps
// the configuration (the electric grid, the host transfer weights, and field_computed: whether
// the stored field is current), which the twin reads and, after a recomputation, sets.
//
// Between changes of the current only the stored field is spread: a recomputation happens when
// field_computed is false (after a configuration change of the CPU module) or in a step in which
// the transport solver recalculated.

#include <string>

#include "convolution/ConvolutionCUDA.h"
#include "convolution/OerstedKernelCUDA.h"
#include "meshes/ModulesCUDA.h"

class MeshOwner;
class Oersted;

class OerstedCUDA : public ModulesCUDA, public ConvolutionCUDA<OerstedCUDA, OerstedKernelCUDA> {
    MeshOwner* owner_supermesh;
    Oersted* cpu_module;

public:
    // on the electric super-mesh: J, then the field after the convolution in place; its GPU
    // transfer gathers J from the conducting meshes and spreads H onto the magnetic ones
    cu_obj<cuVEC<cuReal3>> oersted_field;

    // Sized for the electric super-mesh; takes the CPU module's stored field. Code 6 in
    // error_on_create when device memory fails.
    OerstedCUDA(MeshOwner* pSMesh, Oersted* holder);
    // unless the CPU module is being deleted, hands the GPU field back to its oersted_field
    ~OerstedCUDA() override;

    static std::string type_name_text() { return "class OerstedCUDA"; }

    // The transfers (host weights by the CPU module's transfer, copied to the GPU) and, when not
    // initialised, the kernel. Code 10 without an electric or magnetic super-mesh; code 6 when a
    // transfer cannot be set up.
    ErrorRecord Initialize() override;
    void Uninitialize() override { initialized = false; }
    // follows the electric super-mesh the CPU module has set (code 6 when the field cannot be
    // re-sized); a structural message empties the GPU transfer, which names mesh twins' arrays
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int /*cfgMessage*/) override {}
    void UpdateField() override;

    cu_obj<cuVEC<cuReal3>>* SuperMeshField() override;

private:
    // the GPU transfer is set up for the present meshes (cleared by a structural message until
    // the next initialisation): without it an evaluation would store a field without current
    bool transfer_ready = false;

    std::size_t field_cells() const;
};
