// The field update of the super-mesh demag: one convolution on the super-mesh grid (single
// mode), or the multilayered convolution with its evaluation speed-up.

#include <algorithm>

#include "demag/DemagCellFormulas.h"
#include "meshes/Mesh.h"
#include "supermesh/SDemag.h"
#include "supermesh/SDemag_Demag.h"
#include "supermesh/SuperMesh.h"
#include "core/CellThreads.h"

double SDemag::UpdateField()
{
    if (!pSMesh) return energy = 0.0;
    return use_multilayered_convolution ? multilayered_update() : single_mode_update();
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Single mode

double SDemag::single_mode_update()
{
    // nothing to convolve, or a grid resized without the configuration message yet
    if (!sm_Vals.linear_size() || sm_Vals.size() != n || !fftw_plans_created || !supermesh_transfer_ready)
        return energy = 0.0;

    Transfer<DBL3>& t = sm_Vals.transfer;
    if (afm_present) t.transfer_in_averaged(true);
    else t.transfer_in(true);

    // in place: each cell's magnetisation is read before its field is written
    const double sum = n.z == 1 ? Convolute_2D(sm_Vals, sm_Vals, true) : Convolute_3D(sm_Vals, sm_Vals, true);
    // Averaged over non-empty cells, not over the whole grid, so empty space between meshes does
    // not dilute the density.
    energy = -DEMAG_MU0_HALF * sum / (double)non_empty_cells;

    // sm_Vals was overwritten by the convolution and holds the field now, so the same transfer
    // object sends it back to the meshes.
    if (afm_present) t.transfer_out_duplicated(false);
    else t.transfer_out(false);
    return energy;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Multilayered mode

int SDemag::speedup_slot_to_overwrite(int level) const
{
    // Slots are numbered from 1 here and saved_times from 0. The aim of the cases below is the
    // slot with the oldest time, found from the order in which full slots are replaced in turn.
    auto T = [this](int k) { return saved_times[k - 1]; };
    switch (level) {
    case 1:
        return 1;
    case 2:
        return T(1) < T(2) ? 1 : 2;
    case 3:
        // Times 1, 2, 3 choose slot 1. After time 4 is stored there, 4, 2, 3 choose slot 2, and
        // then 4, 5, 3 choose slot 3, so the slots are reused in rotation.
        if (T(3) <= T(2)) return 3;
        if (T(1) < T(2)) return 1;
        if (T(2) < T(1)) return 2;
        return 3;
    default: {
        // Strictly increasing times mean slot 1 is oldest. Otherwise the oldest slot follows the
        // break in the order: at level 4, times 5, 6, 3, 4 give slot 3, while 5, 6, 7, 4 pass the
        // loop and give slot 4.
        bool increasing = true;
        for (int k = 2; k <= level; k++)
            if (!(T(k - 1) < T(k))) increasing = false;
        if (increasing) return 1;
        for (int k = 2; k < level; k++)
            if (T(k) < T(k - 1)) return k;
        return level;
    }
    }
}

bool SDemag::slots_ready(int level) const
{
    // Storing and extrapolating index slots and mesh arrays by grid cell without bounds checks, so
    // the sizes are verified up front; a mismatch in a single layer sends the whole evaluation
    // down the full path.
    for (const SDemag_Demag* layer : pSDemag_Demag) {
        const size_t cells = layer->n.dim();
        for (int k = 0; k < level; k++) {
            const VEC<DBL3>& slot = layer->Hdemag[k];
            if (slot.linear_size() != cells || slot.get_vector().size() != cells) return false;
        }
        if (!layer->do_transfer && layer->pMesh->M.linear_size() != cells) return false;
    }
    return true;
}

void SDemag::transfer_in_layers()
{
    for (SDemag_Demag* layer : pSDemag_Demag) {
        if (!layer->do_transfer) continue;
        if (layer->two_sublattices()) layer->transfer.transfer.transfer_in_averaged(true);
        else layer->transfer.transfer.transfer_in(true);
    }
}

void SDemag::forward_transforms()
{
    // A transfer layer's grid already holds the averaged magnetisation, so the variants with two
    // inputs are needed just for two-sublattice layers working on mesh arrays directly.
    for (SDemag_Demag* layer : pSDemag_Demag) {
        Mesh& mesh = *layer->pMesh;
        const bool flat = layer->n.z == 1;
        if (layer->do_transfer) {
            if (flat) layer->ForwardFFT_2D(layer->transfer);
            else layer->ForwardFFT_3D(layer->transfer);
        }
        else if (layer->two_sublattices()) {
            if (flat) layer->ForwardFFT_2D_Averaged(mesh.M, mesh.M2);
            else layer->ForwardFFT_3D_Averaged(mesh.M, mesh.M2);
        }
        else {
            if (flat) layer->ForwardFFT_2D(mesh.M);
            else layer->ForwardFFT_3D(mesh.M);
        }
    }
}

void SDemag::kernel_products()
{
    // every input spectrum is complete here; each product completes its own destination
    for (SDemag_Demag* layer : pSDemag_Demag) {
        if (layer->n.z == 1) layer->KernelMultiplication_2D(FFT_Spaces_Input, layer->F2);
        else layer->KernelMultiplication_3D(FFT_Spaces_Input, layer->F2);
    }
}

double SDemag::inverse_transforms(int store_slot)
{
    double total = 0.0;
    for (SDemag_Demag* layer : pSDemag_Demag) {
        Mesh& mesh = *layer->pMesh;
        const bool afm = layer->two_sublattices();

        // display arrays: the layer's own when its grid is the mesh's, else its grid copies;
        // an array without cells is never passed
        VEC<DBL3>* field = layer->do_transfer ? &layer->transfer_Module_Heff : &layer->Module_Heff;
        VEC<double>* density = layer->do_transfer ? &layer->transfer_Module_energy : &layer->Module_energy;
        if (!field->linear_size()) field = nullptr;
        // The density is passed solely together with a field array; shown alone it is dropped.
        if (!density->linear_size() || !field) density = nullptr;

        VEC<DBL3>* slot = store_slot > 0 ? &layer->Hdemag[store_slot - 1] : nullptr;
        double sum = 0.0;
        if (!layer->do_transfer) {
            // Heff collects contributions, so the field is added to it (false), whereas a slot is
            // overwritten (true).
            if (!slot)
                sum = afm ? layer->InverseFFT_Averaged_Duplicated(mesh.M, mesh.M2, mesh.Heff, mesh.Heff2, false, field, density)
                          : layer->InverseFFT(mesh.M, mesh.Heff, false, field, density);
            else
                sum = afm ? layer->InverseFFT_Averaged(mesh.M, mesh.M2, *slot, true, field, density)
                          : layer->InverseFFT(mesh.M, *slot, true, field, density);
        }
        else {
            // With a slot, layer->transfer keeps the magnetisation, which the self-term loop
            // further down reads. Without one the field replaces it in place.
            sum = layer->InverseFFT(layer->transfer, slot ? *slot : layer->transfer, true, field, density);
            if (field) layer->transfer_Module_Heff.transfer.transfer_out(false);
            if (density) layer->transfer_Module_energy.transfer.transfer_out(false);
            VEC<DBL3>& out = slot ? *slot : layer->transfer;
            if (afm) out.transfer.transfer_out_duplicated(false);
            else out.transfer.transfer_out(false);
        }

        if (slot) {
            // the mesh receives the whole field (direct layers here; transfer layers above), the
            // slot keeps it without the self part of this magnetisation
            const DBL3 self = layer->selfDemagCoeff;
            DBL3* H = slot->data();
            const int cells = (int)slot->linear_size();
            if (!layer->do_transfer) {
                DBL3* heff = mesh.Heff.data();
                DBL3* heff2 = mesh.Heff2.data();
                const DBL3* M1 = mesh.M.data();
                const DBL3* M2 = mesh.M2.data();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(cells))
                for (int i = 0; i < cells; i++) {
                    // Heff takes the value before the self part is removed. For example H = 5 with
                    // self part 2 adds 5 to Heff and leaves 3 in the slot.
                    heff[i] += H[i];
                    if (afm) heff2[i] += H[i];
                    // Both sublattices share one field, computed from their mean: 800 and -790
                    // along an axis give 5.
                    const DBL3 m = afm ? (M1[i] + M2[i]) * 0.5 : M1[i];
                    H[i] -= demag_self_field(self, m);
                }
            }
            else {
                const DBL3* m = layer->transfer.data();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(cells))
                for (int i = 0; i < cells; i++) H[i] -= demag_self_field(self, m[i]);
            }
        }

        // sum covers one layer, so it is divided by that layer's own cell count; the weight then
        // sets its share in the total.
        layer->energy = -DEMAG_MU0_HALF * sum / (double)layer->non_empty_cells;
        total += layer->energy_density_weight * layer->energy;
    }
    return total;
}

void SDemag::extrapolate(int level)
{
    double weights[DemagBase::MAX_SAVED_FIELDS];
    // One set of weights serves all layers, because a storing evaluation fills the same slot
    // number at the same time in each of them.
    extrapolation_weights(level, pSMesh->GetSubStepTime(), weights);

    for (SDemag_Demag* layer : pSDemag_Demag) {
        Mesh& mesh = *layer->pMesh;
        const bool afm = layer->two_sublattices();
        const DBL3 self = layer->selfDemagCoeff;
        const DBL3* fields[DemagBase::MAX_SAVED_FIELDS];
        for (int k = 0; k < level; k++) fields[k] = layer->Hdemag[k].data();
        // slots_ready has confirmed that this equals the grid's cell count for the level in use.
        const int cells = (int)layer->Hdemag[0].linear_size();

        if (!layer->do_transfer) {
            DBL3* heff = mesh.Heff.data();
            DBL3* heff2 = mesh.Heff2.data();
            const DBL3* M1 = mesh.M.data();
            const DBL3* M2 = mesh.M2.data();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(cells))
            for (int i = 0; i < cells; i++) {
                const DBL3 m = afm ? (M1[i] + M2[i]) * 0.5 : M1[i];
                const DBL3 H = demag_extrapolated_field(fields, weights, level, (size_t)i, self, m);
                heff[i] += H;
                if (afm) heff2[i] += H;
            }
        }
        else {
            DBL3* t = layer->transfer.data();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(cells))
            // In place: t[i] is read as the magnetisation for the self part before the field
            // overwrites it.
            for (int i = 0; i < cells; i++) t[i] = demag_extrapolated_field(fields, weights, level, (size_t)i, self, t[i]);
            if (afm) layer->transfer.transfer.transfer_out_duplicated(false);
            else layer->transfer.transfer.transfer_out(false);
        }
    }
}

double SDemag::multilayered_update()
{
    if (pSDemag_Demag.empty()) return energy = 0.0;

    int level = std::clamp(pSMesh->GetEvaluationSpeedup(), 0, DemagBase::MAX_SAVED_FIELDS);
    // stored fields not sized for this level (the layers size them when they initialise)
    if (level && !slots_ready(level)) level = 0;

    enum class Branch { Full, Store, Extrapolate } branch = Branch::Full;
    if (level) {
        // a stored field of a trial taken back leaves the history before anything reads it
        take_back_stores(pSMesh->GetEvaluationStamp(), num_Hdemag_saved);
        // When neither holds, the update stays Full: at level 3 with two fields saved and no store
        // due, there is too little history to extrapolate from.
        if (pSMesh->IsSpeedupUpdateDue()) branch = Branch::Store;
        else if (num_Hdemag_saved >= level) branch = Branch::Extrapolate;
    }

    // Needed on the extrapolating path as well, whose self term uses the present magnetisation.
    transfer_in_layers();
    if (branch == Branch::Extrapolate) {
        // the energy stays that of the last full or storing evaluation
        extrapolate(level);
        return energy;
    }

    forward_transforms();
    kernel_products();

    int slot = 0;
    if (branch == Branch::Store) {
        // slot_at_time counts from 0 with a negative value for no match, while slot counts from 1
        // so that 0 can mean no store.
        const double t = pSMesh->GetSubStepTime();
        // (a field stored at this time was of another state: this one takes its slot)
        if (const int k = slot_at_time(level, t); k >= 0) slot = k + 1;
        else if (num_Hdemag_saved < level) {
            slot = take_free_slot(num_Hdemag_saved) + 1;
            saved_times[slot - 1] = t;
        }
        else {
            // Must be chosen before the new time is written, since the choice reads saved_times.
            slot = speedup_slot_to_overwrite(level);
            // at level 1 the one stored time is never used
            if (level > 1) saved_times[slot - 1] = t;
        }
        // The stamp links the stored field to this evaluation, which lets take_back_stores remove
        // it if the trial is taken back.
        stamp_store(slot - 1, pSMesh->GetEvaluationStamp());
    }
    energy = inverse_transforms(slot);
    return energy;
}
