#pragma once

// Atom_DipoleDipoleCUDA: the GPU twin of the exact dipole-dipole field of an atomistic mesh
// (Atom_DipoleDipole). Without macrocells it convolves the mesh twin's moments M1 (Bohr
// magnetons) with the point-dipole kernel straight into Heff1; with macrocells the moments are
// first summed per macrocell (the CPU module's transfer entries, copied), the macrocell field is
// convolved and every moment takes the field of its macrocell. The CPU module decides whether
// macrocells are used and computes the self term; the twin keeps its own speed-up store with the
// CPU module's slot and weight rules. The energy density, -(mu0 muB/2) m.H summed over the moments
// (or the macrocells' summed moments) over the non-empty moment volume, is formed when a time
// step completes and at every stored evaluation; the displayed energy density is that of the
// convolution cells, as on the CPU. While the twin exists the mesh twin's record names its display
// field (pDipoleDipole_Heff), in which the device Monte Carlo finds the field of a moment.

#include <array>
#include <string>

#include "atomistic/Atom_LongRangeFieldCUDA.h"
#include "atomistic/DipoleDipoleKernelCUDA.h"
#include "convolution/ConvolutionCUDA.h"
#include "meshes/ModulesCUDA.h"

class Atom_DipoleDipole;
class Atom_MeshCUDA;

class Atom_DipoleDipoleCUDA : public ModulesCUDA,
                              public ConvolutionCUDA<Atom_DipoleDipoleCUDA, DipoleDipoleKernelCUDA>,
                              public Atom_LongRangeFieldCUDA {
    Atom_DipoleDipole* cpu_module;
    bool using_macrocells = true;
    // the non-empty volume of the moments (m3), taken at every Initialize as the CPU module does
    double moment_volume = 0.0;

public:
    // the convolution's energy sum before it becomes an energy density
    cu_obj<float> energy_sum;

public:
    // sized for the mesh's macrocell grid with the CPU module's periodic images; a failure (code
    // 6 for device memory) is left in error_on_create
    Atom_DipoleDipoleCUDA(Atom_MeshCUDA* paMeshCUDA_, Atom_DipoleDipole* cpu_module_);
    ~Atom_DipoleDipoleCUDA() override = default;

    static std::string type_name_text() { return "class Atom_DipoleDipoleCUDA"; }

    ErrorRecord Initialize() override;
    void Uninitialize() override { initialized = false; }
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int /*cfgMessage*/) override {}
    void UpdateField() override;

private:
    ErrorRecord size_arrays(int level);
    // the convolution of the present moments (macrocells or M1) into Out, set or added
    void convolute(cu_ptr<cuVEC<cuReal3>> Out, bool set, bool get_energy);
};
