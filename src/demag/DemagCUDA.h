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

class MeshOwner;

// The evaluation speed-up store of a GPU long-range field twin: the CPU module's slot and weight
// rules kept on the twin's own times, the earlier fields without their self terms (S1 .. S6) on
// the convolution grid and the grid cell's negated self factors with its periodic images.
class DemagSpeedupStoreCUDA {
protected:
    // the slot and weight rules of the CPU module's speed-up
    class SpeedupClock : public DemagBase {
    public:
        using DemagBase::extrapolation_weights;
        using DemagBase::next_store_slot;
        ErrorRecord Set_PBC(INT3) override { return ErrorRecord(); }
    };

    SpeedupClock clock;
    // stored fields sized by the last initialisation (the level they serve)
    int sized_slots = 0;

public:
    static constexpr int MAX_SAVED_FIELDS = DemagBase::MAX_SAVED_FIELDS;

    // earlier fields without their self terms, S1 .. S6
    std::array<cu_obj<cuVEC<cuReal3>>, MAX_SAVED_FIELDS> saved_fields;
    // the cell's negated self factors with its periodic images
    cu_obj<cuReal3> self_demag_factors;

    // stored fields since the last reset, and their sub-step times
    int saved_count() const { return clock.saved_count; }
    const std::array<double, MAX_SAVED_FIELDS>& saved_times() const { return clock.saved_times; }

protected:
    // every stored field and the self factors have their device objects
    bool store_allocated() const;
    // the grid (n, h, images) still the one wanted: cells equal, cell sizes within the
    // convolution's single-precision tolerance, images equal
    static bool grid_current(cuSZ3 n, cuReal3 h, INT3 images, cuSZ3 n_wanted, cuReal3 h_wanted, INT3 images_wanted);
    // the speed-up level the owner asks for, within the store
    static int wanted_speedup_level(const MeshOwner* owner);
    // the level the twin can use now (0 when its slots are not sized for it)
    int usable_speedup_level(const MeshOwner* owner) const;
    // slots 1 .. level sized with cells h over rect (and of cells elements, when cells is not
    // 0), the others freed; false when a slot could not be sized (sized_slots stays 0)
    bool size_saved_fields(int level, cuReal3 h, cuRect rect, std::size_t cells);
    // every slot freed
    void free_saved_fields();
    // the Lagrange weights at time t of the level stored fields, with the fields' device addresses
    void extrapolation_inputs(int level, double t, std::array<float, MAX_SAVED_FIELDS>& weights,
                              std::array<cuVEC<cuReal3>*, MAX_SAVED_FIELDS>& fields) const;
};

class DemagCUDA : public ModulesCUDA, public ConvolutionCUDA<DemagCUDA, DemagKernelCUDA>, public DemagSpeedupStoreCUDA {
    MeshCUDA* pMeshCUDA;
    Demag* pDemag;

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

private:
    bool two_sublattices() const;
    // Module_Heff's address into the mesh twin's record (withdraw: only when it is this twin's)
    void SetDemagPointers(bool withdraw = false);

    // the field of the present magnetisation into Out (set, clear_out) or added to Heff (Heff2)
    void convolute(cu_ptr<cuVEC<cuReal3>> Out, bool get_energy, bool clear_out);
    void direct_evaluation();
    void store_evaluation(int level);
    void extrapolated_evaluation(int level);
};
