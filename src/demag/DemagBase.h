#pragma once

// DemagBase: what the demagnetising-field modules of a mesh share: the periodic images of the
// mesh's magnetisation in the demag tensor, and the store of the evaluation speed-up.
//
// Evaluation speed-up (level L = 1 ... 6, a super-mesh setting): a full FFT convolution is made
// only when an update is due; its field, minus the self term of that time, goes into one of L
// stored arrays with the sub-step time. The other sub-steps extrapolate the field in time with
// the Lagrange polynomial through the stored times (degree L - 1) and add the self term of the
// present magnetisation, so each cell's fast response to itself stays exact. While fewer than L
// fields are stored, sub-steps that are not due get full evaluations. Every configuration message
// empties the store.
//
// The history holds only fields of states that stand. Each store keeps the stamp of its
// evaluation (EvaluationStamp.h): a store of a trial that a later evaluation takes back (the trial
// was rejected, or RK23 and RKDP54 rejected the step at the evaluation that judged and stored it)
// is dropped before anything reads the history. The store then counts one field fewer, so that
// sub-steps get full evaluations until the next store fills that slot again. A store at the time
// of a stored field goes into that field's slot (the later evaluation is of another state at that
// time: the next step's start after a step's last stage, say), so that no two fields share a time.

#include <array>

#include "core/ErrorRecord.h"
#include "core/Rect.h"
#include "core/VAL.h"
#include "core/VEC.h"
#include "meshes/EvaluationStamp.h"

class DemagBase {
public:
    static constexpr int MAX_SAVED_FIELDS = 6;

    // periodic images along x, y, z (0: not periodic along that axis); saved by the owner as
    // "demag_pbc_images"
    INT3 demag_pbc_images;

    // stored fields (each excluding the self term of its time) and their sub-step times
    std::array<VEC<DBL3>, MAX_SAVED_FIELDS> saved_fields;
    std::array<double, MAX_SAVED_FIELDS> saved_times{};
    // fields stored since the last reset (0 to the level)
    int saved_count = 0;
    // per slot: it holds a stored field, and the stamp of the evaluation that stored it
    std::array<bool, MAX_SAVED_FIELDS> slot_filled{};
    std::array<EvaluationStamp, MAX_SAVED_FIELDS> saved_stamps{};

    // negated self factors of a cell with its periodic images (a cube alone: -1/3 each)
    DBL3 self_demag_factors;

public:
    DemagBase() = default;
    virtual ~DemagBase() = default;

    // Sets the periodic images, makes the mesh's magnetisation periodic to match and reconfigures
    // the module (new kernels at the next initialisation).
    virtual ErrorRecord Set_PBC(INT3 images) = 0;
    // the periodic images (read by the roughness module)
    INT3 Get_PBC() const { return demag_pbc_images; }

    // The history's stamps and the store's filling, for this class's rules and for a module that
    // keeps its own count and slot rule (the super-mesh demag; its count is then passed):
    // The slot while filling (the first one empty), filled, with count (the stored fields) grown by one.
    int take_free_slot(int& count);
    // The filled slot (0-based, below level) whose field was stored at time t; -1 when none.
    int slot_at_time(int level, double t) const;
    // A store into slot by the evaluation at stamp now.
    void stamp_store(int slot, const EvaluationStamp& now);
    // Asked at every evaluation with the speed-up, before its store: the fields whose evaluations
    // the one at now takes back are dropped from the history of count fields (true when one was).
    bool take_back_stores(const EvaluationStamp& now, int& count);
    // The store emptied: no field.
    void empty_store(int& count);
    void empty_store() { empty_store(saved_count); }

protected:
    // Sizes stored fields 1 ... level on the mesh's cells and releases the others; false when
    // memory runs out. Empties the store.
    bool size_saved_fields(int level, const DBL3& h, const Rect& meshRect);
    void release_saved_fields();

    // The first `level` stored arrays have the cells of the mesh (else the level cannot be used).
    bool saved_fields_ready(int level, size_t cells) const;

    // The slot (0-based) a due evaluation at stamp now stores into at time t, with the store's
    // count, that slot's time and stamp updated: the slot of a field stored at t, else the first
    // free slot while filling, else the oldest field of the ring.
    int next_store_slot(int level, double t, const EvaluationStamp& now = EvaluationStamp());

    // Lagrange weights at time t of the `level` stored fields; when two stored times coincide
    // (no polynomial through them), the first stored field alone.
    void extrapolation_weights(int level, double t, double* weights) const;

private:
    // next_store_slot's choice of slot, with the count and the slot's time updated
    int store_slot(int level, double t);
};
