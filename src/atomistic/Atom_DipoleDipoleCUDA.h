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

#include "atomistic/DipoleDipoleKernelCUDA.h"
#include "convolution/ConvolutionCUDA.h"
#include "demag/DemagBase.h"
#include "meshes/ModulesCUDA.h"

class Atom_DipoleDipole;
class Atom_MeshCUDA;

class Atom_DipoleDipoleCUDA : public ModulesCUDA, public ConvolutionCUDA<Atom_DipoleDipoleCUDA, DipoleDipoleKernelCUDA> {
    class SpeedupClock : public DemagBase {
    public:
        using DemagBase::extrapolation_weights;
        using DemagBase::next_store_slot;
        ErrorRecord Set_PBC(INT3) override { return ErrorRecord(); }
    };

    Atom_MeshCUDA* paMeshCUDA;
    Atom_DipoleDipole* cpu_module;
    SpeedupClock clock;
    int sized_slots = 0;
    std::size_t in_count = 0, out_count = 0;
    bool using_macrocells = true;
    // the non-empty volume of the moments (m3), taken at every Initialize as the CPU module does
    double moment_volume = 0.0;

public:
    static constexpr int MAX_SAVED_FIELDS = DemagBase::MAX_SAVED_FIELDS;

    // macrocell moments (Bohr magnetons) and field (A/m); empty without macrocells
    cu_obj<cuVEC<cuReal3>> M_dm;
    cu_obj<cuVEC<cuReal3>> H_dm;
    // earlier fields without their self terms, S1 .. S6, on the convolution grid
    std::array<cu_obj<cuVEC<cuReal3>>, MAX_SAVED_FIELDS> saved_fields;
    // the CPU module's self term (zero without macrocells)
    cu_obj<cuReal3> self_demag_factors;
    // the convolution's energy sum before it becomes an energy density
    cu_obj<float> energy_sum;

public:
    // sized for the mesh's macrocell grid with the CPU module's periodic images; a failure (code
    // 6 for device memory) is left in error_on_create
    Atom_DipoleDipoleCUDA(Atom_MeshCUDA* paMeshCUDA_, Atom_DipoleDipole* cpu_module_);
    // the mesh record no longer names the display field
    ~Atom_DipoleDipoleCUDA() override;

    static std::string type_name_text() { return "class Atom_DipoleDipoleCUDA"; }

    ErrorRecord Initialize() override;
    void Uninitialize() override { initialized = false; }
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int /*cfgMessage*/) override {}
    void UpdateField() override;

    int saved_count() const { return clock.saved_count; }

private:
    ErrorRecord size_arrays(int level);
    void free_arrays();
    int usable_speedup_level() const;
    // the convolution of the present moments (macrocells or M1) into Out, set or added
    void convolute(cu_ptr<cuVEC<cuReal3>> Out, bool set, bool get_energy);
};
