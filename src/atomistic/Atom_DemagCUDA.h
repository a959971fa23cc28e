#pragma once

// Atom_DemagCUDA: the GPU twin of the macrocell demag module of an atomistic mesh (Atom_Demag).
// The moments of the mesh twin's M1 are gathered into the macrocells (the CPU module's transfer
// entries, copied: the total moment over the macrocell volume), the macrocell field is one GPU
// FFT convolution with the demag kernel of cuboids h_dm (with the module's periodic images), and
// every moment takes the field of the macrocells overlapping it, added to Heff1. The evaluation
// speed-up of the CPU module runs on the twin's own store: a due sub-step convolves into the
// next (or oldest) of L stored fields and keeps it without the self term of the macrocells; the
// others, once L fields are stored, extrapolate the stored fields with the Lagrange weights and
// add the present self term. The energy density, -(mu0/2) M.H over the non-empty macrocells, is
// formed on the sub-step that completes a time step and at every stored evaluation. While the
// twin exists the mesh twin's record names its display field (pDemag_Heff), in which the device
// Monte Carlo finds the field of a moment.

#include <array>
#include <string>

#include "atomistic/Atom_LongRangeFieldCUDA.h"
#include "convolution/ConvolutionCUDA.h"
#include "demag/DemagKernelCUDA.h"
#include "meshes/ModulesCUDA.h"

class Atom_Demag;
class Atom_MeshCUDA;

class Atom_DemagCUDA : public ModulesCUDA, public ConvolutionCUDA<Atom_DemagCUDA, DemagKernelCUDA>, public Atom_LongRangeFieldCUDA {
    Atom_Demag* pAtom_Demag;

public:
    // sized for the macrocell grid with the CPU module's periodic images; a failure (code 6 for
    // device memory) is left in error_on_create
    Atom_DemagCUDA(Atom_MeshCUDA* paMeshCUDA_, Atom_Demag* pAtom_Demag_);
    ~Atom_DemagCUDA() override = default;

    static std::string type_name_text() { return "class Atom_DemagCUDA"; }

    // the kernel and self factors (when not initialised), the macrocell arrays with the CPU
    // module's transfer entries, the stored fields for the present speed-up level, the display
    // arrays on the macrocell grid
    ErrorRecord Initialize() override;
    void Uninitialize() override { initialized = false; }
    // a changed macrocell grid or periodic images, a changed mesh rectangle or the demag options:
    // the convolution sized anew and the arrays freed; every message empties the store
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int /*cfgMessage*/) override {}
    void UpdateField() override;

private:
    ErrorRecord size_arrays(int level);
    void convolute(cu_ptr<cuVEC<cuReal3>> Out, bool get_energy);
};
