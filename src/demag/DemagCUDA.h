#pragma once

// DemagCUDA: the GPU twin of the demag module of a micromagnetic mesh. It convolves the mesh
// twin's magnetisation with the demag kernel (ferromagnetic: M; antiferromagnetic: (M + M2)/2,
// the field added to both sub-lattices), adds the field to Heff, forms the energy density on the
// sub-step that completes a time step, and carries out the evaluation speed-up of the CPU module
// with its own store: a due sub-step convolves and saves the field without its self term into
// the next (or oldest) of L slots; the others, once L fields are saved, add the Lagrange
// extrapolation of the saved fields plus the self term of the present magnetisation. The slot
// and weight rules are DemagBase's, on the twin's own times (double precision: equal times use
// the first slot alone). The CPU module owns the twin and forwards its messages.

#include <array>
#include <string>

#include "convolution/ConvolutionCUDA.h"
#include "demag/DemagBase.h"
#include "demag/DemagKernelCUDA.h"
#include "meshes/ModulesCUDA.h"

class Demag;
class MeshCUDA;

// host launches of the speed-up kernels (DemagCUDA.cu); cells of the mesh, S the saved field
// Heff (Heff2) += S, then S -= self term of M (of (M + M2)/2 with M2)
void Demag_EvalSpeedup_AddField_SubSelf(std::size_t cells, cu_ptr<cuVEC<cuReal3>> Heff, cu_ptr<cuVEC<cuReal3>> Heff2,
                                        cu_ptr<cuVEC<cuReal3>> S, cu_ptr<cuVEC_VC<cuReal3>> M, cu_ptr<cuVEC_VC<cuReal3>> M2,
                                        cu_ptr<cuReal3> self_factors, bool two_sublattices);
// Heff (Heff2) += sum of weights[k] S[k] over count fields + self term of M (of (M + M2)/2)
void Demag_EvalSpeedup_AddExtrapField_AddSelf(std::size_t cells, cu_ptr<cuVEC<cuReal3>> Heff, cu_ptr<cuVEC<cuReal3>> Heff2,
                                              const std::array<cuVEC<cuReal3>*, DemagBase::MAX_SAVED_FIELDS>& S,
                                              const std::array<float, DemagBase::MAX_SAVED_FIELDS>& weights, int count,
                                              cu_ptr<cuVEC_VC<cuReal3>> M, cu_ptr<cuVEC_VC<cuReal3>> M2,
                                              cu_ptr<cuReal3> self_factors, bool two_sublattices);

class DemagCUDA : public ModulesCUDA, public ConvolutionCUDA<DemagCUDA, DemagKernelCUDA> {
    // the slot and weight rules of the CPU module's speed-up, kept on the twin's own times
    class SpeedupClock : public DemagBase {
    public:
        using DemagBase::extrapolation_weights;
        using DemagBase::next_store_slot;
        ErrorRecord Set_PBC(INT3) override { return ErrorRecord(); }
    };

    MeshCUDA* pMeshCUDA;
    Demag* pDemag;
    SpeedupClock clock;
    // slots sized by the last initialisation (the level they serve)
    int sized_slots = 0;

public:
    static constexpr int MAX_SAVED_FIELDS = DemagBase::MAX_SAVED_FIELDS;

    // earlier fields without their self terms, S1 .. S6
    std::array<cu_obj<cuVEC<cuReal3>>, MAX_SAVED_FIELDS> saved_fields;
    // the cell's negated self factors with its periodic images
    cu_obj<cuReal3> self_demag_factors;

public:
    // sized for the mesh at once (no periodic images); a failure is left in error_on_create
    DemagCUDA(MeshCUDA* pMeshCUDA_, Demag* pDemag_);
    // withdraws its field from the mesh twin's record
    ~DemagCUDA() override;

    static std::string type_name_text() { return "class DemagCUDA"; }

    // the kernel (when not initialised) and the self factors, the saved fields for the present
    // speed-up level, the display arrays
    ErrorRecord Initialize() override;
    void Uninitialize() override { initialized = false; }
    // a changed mesh or periodic images, or message 17 (demag options): the convolution sized
    // anew; every message empties the store of saved fields
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int /*cfgMessage*/) override {}
    void UpdateField() override;

    // saved fields since the last reset, and their sub-step times
    int saved_count() const { return clock.saved_count; }
    const std::array<double, MAX_SAVED_FIELDS>& saved_times() const { return clock.saved_times; }

private:
    bool two_sublattices() const;
    // the speed-up level the twin can use now (0 when its slots are not sized for it)
    int usable_speedup_level() const;
    // Module_Heff's address into the mesh twin's record (withdraw: only when it is this twin's)
    void SetDemagPointers(bool withdraw = false);

    // the field of the present magnetisation into Out (set, clear_out) or added to Heff (Heff2)
    void convolute(cu_ptr<cuVEC<cuReal3>> Out, bool get_energy, bool clear_out);
    void direct_evaluation();
    void store_evaluation(int level);
    void extrapolated_evaluation(int level);
};
