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
// The history holds only fields of states that stand. A store made at a completed step may be
// of a trial still to be judged (RK23 and RKDP54 judge a step at the evaluation that ends it):
// when a later evaluation falls before that store's time, the clock went back behind it (the
// trial was rejected or taken back) and the field is dropped. The store then counts one field
// fewer, so that sub-steps get full evaluations until the next store fills that slot again.

#include <array>

#include "core/ErrorRecord.h"
#include "core/Rect.h"
#include "core/VAL.h"
#include "core/VEC.h"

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
    // the last store made at a completed step (slot; -1 once a later evaluation showed that it
    // stands, or it was dropped) and its time; the slot a dropped field emptied (-1: none),
    // filled by the next store
    int held_slot = -1;
    double held_time = 0.0;
    int refill_slot = -1;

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

    // The held store and the store's filling, for this class's rules and for a module that keeps
    // its own count and slot rule (the super-mesh demag; its count is then passed):
    // The slot while filling, with count (the stored fields) grown by one.
    int take_free_slot(int& count);
    // A store into slot at time t; at_completed_step: it is held until an evaluation shows
    // whether its state stands.
    void hold_store(int slot, double t, bool at_completed_step);
    // Asked at every evaluation with the speed-up, before its store: at a time t after the held
    // store's it stands; before it, the clock went back behind it and its field is dropped from
    // the history of count fields (true when one was).
    bool settle_held_store(double t, int& count);
    // The store emptied: no field, none held, none to refill.
    void empty_store(int& count);
    void empty_store() { empty_store(saved_count); }

protected:
    // Sizes stored fields 1 ... level on the mesh's cells and releases the others; false when
    // memory runs out. Empties the store.
    bool size_saved_fields(int level, const DBL3& h, const Rect& meshRect);
    void release_saved_fields();

    // The first `level` stored arrays have the cells of the mesh (else the level cannot be used).
    bool saved_fields_ready(int level, size_t cells) const;

    // The slot (0-based) a due evaluation stores into at time t, with the store's count and that
    // slot's time updated: the next free slot while filling (the slot a dropped field emptied
    // first), else the oldest field of the ring. at_completed_step: the store is held until an
    // evaluation shows whether its state stands.
    int next_store_slot(int level, double t, bool at_completed_step = false);

    // Lagrange weights at time t of the `level` stored fields; when two stored times coincide
    // (no polynomial through them), the first stored field alone.
    void extrapolation_weights(int level, double t, double* weights) const;

private:
    // next_store_slot's choice of slot, with the count and the slot's time updated
    int store_slot(int level, double t);
};
