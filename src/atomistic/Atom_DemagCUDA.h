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

#include "convolution/ConvolutionCUDA.h"
#include "demag/DemagBase.h"
#include "demag/DemagKernelCUDA.h"
#include "meshes/ModulesCUDA.h"

class Atom_Demag;
class Atom_MeshCUDA;

class Atom_DemagCUDA : public ModulesCUDA, public ConvolutionCUDA<Atom_DemagCUDA, DemagKernelCUDA> {
    // the slot and weight rules of the CPU module's speed-up, kept on the twin's own times
    class SpeedupClock : public DemagBase {
    public:
        using DemagBase::extrapolation_weights;
        using DemagBase::next_store_slot;
        ErrorRecord Set_PBC(INT3) override { return ErrorRecord(); }
    };

    Atom_MeshCUDA* paMeshCUDA;
    Atom_Demag* pAtom_Demag;
    SpeedupClock clock;
    // stored fields sized by the last initialisation (the level they serve)
    int sized_slots = 0;
    // entries of the CPU transfers: moments into macrocells, macrocell fields into Heff1
    std::size_t in_count = 0, out_count = 0;

public:
    static constexpr int MAX_SAVED_FIELDS = DemagBase::MAX_SAVED_FIELDS;

    // macrocell magnetisation (A/m) and field (A/m), cell size h_dm over the mesh rectangle
    cu_obj<cuVEC<cuReal3>> M_dm;
    cu_obj<cuVEC<cuReal3>> H_dm;
    // earlier macrocell fields without their self terms, S1 .. S6
    std::array<cu_obj<cuVEC<cuReal3>>, MAX_SAVED_FIELDS> saved_fields;
    // the macrocell's negated self factors with its periodic images
    cu_obj<cuReal3> self_demag_factors;

public:
    // sized for the macrocell grid with the CPU module's periodic images; a failure (code 6 for
    // device memory) is left in error_on_create
    Atom_DemagCUDA(Atom_MeshCUDA* paMeshCUDA_, Atom_Demag* pAtom_Demag_);
    // the mesh record no longer names the display field
    ~Atom_DemagCUDA() override;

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

    // stored fields since the last reset, and their sub-step times
    int saved_count() const { return clock.saved_count; }
    const std::array<double, MAX_SAVED_FIELDS>& saved_times() const { return clock.saved_times; }

private:
    ErrorRecord size_arrays(int level);
    void free_arrays();
    int usable_speedup_level() const;
    // the macrocell magnetisation of the present moments
    void gather_moments();
    // the macrocell values of F added to the moments' Heff1
    void add_macrocell_field(cu_ptr<cuVEC<cuReal3>> F);
    void convolute(cu_ptr<cuVEC<cuReal3>> Out, bool get_energy);
};
