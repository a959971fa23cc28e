/*
 * Builds tables of weighted cell links between a VEC and other meshes, then moves values along
 * them. Initialize_MeshTransfer stores the mesh lists, builds one list of input entries per owner
 * cell according to the correction type, then one list of owner entries per cell of each output
 * mesh. The transfer methods only read these tables and sum value times weight, so the geometry
 * work is done once and the transfers can be repeated cheaply. Entries refer to meshes by their
 * position in the list and to cells by flat index, so the tables fit only the mesh lists and cell
 * counts they were built with.
 */
#pragma once

// Mesh transfer: building the weight tables from geometry, and applying them.

#include <atomic>
#include <new>

#include "core/VEC.h"

////////////////////////////////////////////////////////////////////////////////////////////////
// Geometry helpers

template <typename VType>
template <typename T>
void Transfer<VType>::covering_box(const VEC<T>& v, const Rect& r, INT3& start, INT3& end)
{
    // Finds the range of cells of v that r touches, even partly, with the end exclusive and both
    // ends clamped to the mesh. With h = 1, four cells and the mesh starting at 0, a span from 1.5
    // to 3.2 gives cells 1 to 3. A rectangle lying wholly to one side gives equal start and end,
    // so the callers' loops do not run.
    double rs[3] = {r.s.x, r.s.y, r.s.z}, re[3] = {r.e.x, r.e.y, r.e.z};
    double vs[3] = {v.rect.s.x, v.rect.s.y, v.rect.s.z}, hh[3] = {v.h.x, v.h.y, v.h.z};
    double nn[3] = {(double)v.n.x, (double)v.n.y, (double)v.n.z};
    int st[3], en[3];
    for (int a = 0; a < 3; a++) {
        double s = vec_detail::floor_cell((rs[a] - vs[a]) / hh[a]);
        double e = vec_detail::ceil_cell((re[a] - vs[a]) / hh[a]);
        // comparisons written so that a NaN (zero cell size) gives an empty range
        st[a] = s > 0.0 ? (int)std::min(s, nn[a]) : 0;
        en[a] = e < nn[a] ? (e > 0.0 ? (int)e : 0) : (int)nn[a];
    }
    start = INT3(st[0], st[1], st[2]);
    end = INT3(en[0], en[1], en[2]);
}

// Half the diagonal of a box as large as r and one cell together. A cell that overlaps r has its
// centre no further than this from the centre of r, which keeps distance_weight from going
// negative for such cells.
template <typename VType>
template <typename T>
double Transfer<VType>::max_distance(const VEC<T>& v, const Rect& r)
{
    DBL3 d = r.size() + v.h;
    return std::sqrt((d.x * d.x + d.y * d.y + d.z * d.z) * 0.25);
}

// The weight falls linearly with the distance between the cell centre and the centre of r. For r
// of 2 by 1 by 1 covering two unit cells, d_max is about 2.06 and each centre is 0.5 away, so both
// get about 1.56; dividing by the sum then gives 0.5 each.
template <typename VType>
template <typename T>
double Transfer<VType>::distance_weight(const VEC<T>& v, const Rect& r, int i, int j, int k, double d_max)
{
    // Both centres are taken relative to the start of v, so their difference is a true distance.
    DBL3 c = (r.s + r.e) * 0.5 - v.rect.s;
    DBL3 p((i + 0.5) * v.h.x, (j + 0.5) * v.h.y, (k + 0.5) * v.h.z);
    return d_max - (p - c).norm();
}

template <typename VType>
template <typename T>
Rect Transfer<VType>::cell_rect(const VEC<T>& v, int idx)
{
    return v.get_cellrect(idx);
}

template <typename VType>
bool Transfer<VType>::contributes(const Rect& R, const Rect& c, Rect& I)
{
    I = R.get_intersection(c);
    if (I.is_null()) return false;
    DBL3 d = I.size();
    // Counts the axes along which the intersection has no thickness: sharing a face gives 1, an
    // edge 2, a corner 3 and a real overlap 0.
    int flat = (std::fabs(d.x) < TOLERANCE_D) + (std::fabs(d.y) < TOLERANCE_D) + (std::fabs(d.z) < TOLERANCE_D);
    // contact over a face or at a point adds nothing; contact along an edge is let through
    return flat != 1 && flat != 3;
}

// Calls fn with the position of each input mesh that contributes to c and with the intersection,
// in list order. Meshes without cells are skipped.
template <typename VType>
template <typename Fn>
void Transfer<VType>::for_each_contributing_mesh(const Rect& c, Fn&& fn) const
{
    for (int m = 0; m < (int)mesh_in.size(); m++) {
        if (mesh_in[m]->linear_size() == 0) continue;
        Rect I;
        if (contributes(mesh_in[m]->rect, c, I)) fn(m, I);
    }
}

////////////////////////////////////////////////////////////////////////////////////////////////
// Entry builders

template <typename VType>
double Transfer<VType>::add_overlap_weights(std::vector<TransferInEntry>& list, const Rect& r, int m)
{
    const VEC<VType>& in = *mesh_in[m];
    if (in.linear_size() == 0) return 0.0;
    INT3 s, e;
    covering_box(in, r, s, e);
    double d_max = max_distance(in, r);
    double sum = 0.0;
    for (int i = s.x; i < e.x; i++)
        for (int j = s.y; j < e.y; j++)
            for (int k = s.z; k < e.z; k++) {
                double w = distance_weight(in, r, i, j, k, d_max);
                list.push_back(TransferInEntry{m, in.index(i, j, k), w});
                sum += w;
            }
    return sum;
}

// Appends the same cells as add_overlap_weights, but returns their volume. Cells only partly
// inside r count with their whole volume, not the overlapping part.
template <typename VType>
double Transfer<VType>::add_contained_cells(std::vector<TransferInEntry>& list, const Rect& r, int m)
{
    const VEC<VType>& in = *mesh_in[m];
    if (in.linear_size() == 0) return 0.0;
    INT3 s, e;
    covering_box(in, r, s, e);
    size_t added = 0;
    for (int i = s.x; i < e.x; i++)
        for (int j = s.y; j < e.y; j++)
            for (int k = s.z; k < e.z; k++) {
                // The weight of 1 is a placeholder which the correction types 3, 4 and 5
                // overwrite.
                list.push_back(TransferInEntry{m, in.index(i, j, k), 1.0});
                added++;
            }
    return (double)added * in.h.x * in.h.y * in.h.z;
}

// The counterpart for output: r is a cell of an output mesh and the entries are cells of the
// owner. It returns the raw sum for initialize_transfer_out to divide by.
template <typename VType>
double Transfer<VType>::add_output_weights(std::vector<TransferOutEntry>& list, const Rect& r)
{
    const VEC<VType>& o = *owner;
    if (o.linear_size() == 0) return 0.0;
    INT3 s, e;
    covering_box(o, r, s, e);
    double d_max = max_distance(o, r);
    double sum = 0.0;
    for (int i = s.x; i < e.x; i++)
        for (int j = s.y; j < e.y; j++)
            for (int k = s.z; k < e.z; k++) {
                double w = distance_weight(o, r, i, j, k, d_max);
                list.push_back(TransferOutEntry{o.index(i, j, k), w});
                sum += w;
            }
    return sum;
}

////////////////////////////////////////////////////////////////////////////////////////////////
// Input tables

template <typename VType>
template <typename Builder>
bool Transfer<VType>::build_transfer_in(Builder&& builder)
{
    int ncells = (int)owner->linear_size();
    if (!try_resize_vector(transfer_in_info, (size_t)ncells)) return false;
    transfer_in_info_size = 0;
    if (ncells == 0) return true;

    std::atomic<bool> failed{false};
    size_t total = 0;
#pragma omp parallel for schedule(static) reduction(+ : total) if (ncells >= 64)
    for (int c = 0; c < ncells; c++) {
        // A parallel loop cannot be left early, so after a failure the remaining cells are passed
        // over. The relaxed read is enough because it only saves work; the deciding read comes
        // after the loop.
        if (failed.load(std::memory_order_relaxed)) continue;
        try {
            std::vector<TransferInEntry> list;
            builder(list, owner->get_cellrect(c));
            total += list.size();
            transfer_in_info[c] = std::move(list);
        }
        catch (...) {
            // An exception must not leave the parallel region, so it is turned into a flag here.
            failed.store(true);
        }
    }
    if (failed.load()) {
        std::vector<std::vector<TransferInEntry>>().swap(transfer_in_info);
        transfer_in_info_size = 0;
        return false;
    }
    transfer_in_info_size = total;
    return true;
}

// Scales the weights of a cell so that they sum to factor times the fraction of its volume covered
// by input meshes. A cell half covered by one mesh gets weights summing to 0.5 * factor.
template <typename VType>
bool Transfer<VType>::initialize_transfer_in_type0(double factor)
{
    DBL3 ho = owner->h;
    return build_transfer_in([&](std::vector<TransferInEntry>& list, const Rect& cell) {
        double F = 0.0, W = 0.0;
        for_each_contributing_mesh(cell, [&](int m, const Rect& I) {
            DBL3 d = I.size();
            F += (d.x / ho.x) * (d.y / ho.y) * (d.z / ho.z);
            W += add_overlap_weights(list, cell, m);
        });
        // W covers the entries of all contributing meshes, so this can only run once the last of
        // them has been added. A cell with no entries has W = 0 and keeps an empty list.
        if (W > 0.0)
            for (auto& en : list) en.weight = en.weight * F * factor / W;
    });
}

// Uses a single input mesh per cell: the first in the list that contains the cell completely. Its
// weights sum to factor, and a cell that only sticks partly into a mesh gets no entries.
template <typename VType>
bool Transfer<VType>::initialize_transfer_in_type1(double factor)
{
    return build_transfer_in([&](std::vector<TransferInEntry>& list, const Rect& cell) {
        double H = 0.0;
        for (int m = 0; m < (int)mesh_in.size(); m++) {
            if (mesh_in[m]->linear_size() == 0) continue;
            if (mesh_in[m]->rect.get_intersection(cell) == cell) {
                H = add_overlap_weights(list, cell, m);
                // Stopping at the first match keeps overlapping input meshes from being counted
                // twice; the order of mesh_in decides which one is used.
                break;
            }
        }
        if (H > 0.0)
            for (auto& en : list) en.weight = en.weight * factor / H;
    });
}

// The weights sum to factor however little of the cell is covered, so a partly covered cell gets a
// full weighted average, unlike in type 0.
template <typename VType>
bool Transfer<VType>::initialize_transfer_in_type2(double factor)
{
    return build_transfer_in([&](std::vector<TransferInEntry>& list, const Rect& cell) {
        double W = 0.0;
        for_each_contributing_mesh(cell, [&](int m, const Rect&) { W += add_overlap_weights(list, cell, m); });
        if (W > 0.0)
            for (auto& en : list) en.weight = en.weight * factor / W;
    });
}

// Gives every touched input cell the same weight, so the result is a plain sum times factor, which
// grows with the number of input cells.
template <typename VType>
bool Transfer<VType>::initialize_transfer_in_type3(double factor)
{
    return build_transfer_in([&](std::vector<TransferInEntry>& list, const Rect& cell) {
        for_each_contributing_mesh(cell, [&](int m, const Rect&) { add_contained_cells(list, cell, m); });
        for (auto& en : list) en.weight = factor;
    });
}

// Divides the sum by the total volume of the input cells taken. Eight unit cells inside a 2 by 2
// by 2 owner cell give V = 8 and a weight of factor / 8 each.
template <typename VType>
bool Transfer<VType>::initialize_transfer_in_type4(double factor)
{
    return build_transfer_in([&](std::vector<TransferInEntry>& list, const Rect& cell) {
        double V = 0.0;
        for_each_contributing_mesh(cell, [&](int m, const Rect&) { V += add_contained_cells(list, cell, m); });
        if (V > 0.0)
            for (auto& en : list) en.weight = factor / V;
    });
}

// Type 4 with the covered fraction as an extra factor. If unit input cells fill half of a 2 by 2
// by 2 owner cell, F = 0.5 and V = 4, so each of the four weights is 0.125 * factor.
template <typename VType>
bool Transfer<VType>::initialize_transfer_in_type5(double factor)
{
    DBL3 ho = owner->h;
    return build_transfer_in([&](std::vector<TransferInEntry>& list, const Rect& cell) {
        double F = 0.0, V = 0.0;
        for_each_contributing_mesh(cell, [&](int m, const Rect& I) {
            DBL3 d = I.size();
            F += (d.x / ho.x) * (d.y / ho.y) * (d.z / ho.z);
            V += add_contained_cells(list, cell, m);
        });
        if (V > 0.0)
            for (auto& en : list) en.weight = F * factor / V;
    });
}

////////////////////////////////////////////////////////////////////////////////////////////////
// Output tables

template <typename VType>
bool Transfer<VType>::initialize_transfer_out()
{
    std::vector<std::vector<std::vector<TransferOutEntry>>>().swap(transfer_out_info);
    transfer_out_info_size = 0;

    for (size_t m = 0; m < mesh_out.size(); m++) {
        const VEC<VType>& out = *mesh_out[m];
        int ncells = (int)out.linear_size();
        try {
            transfer_out_info.emplace_back();
            auto& table = transfer_out_info.back();
            table.resize(ncells);
            std::atomic<bool> failed{false};
            size_t total = 0;
#pragma omp parallel for schedule(static) reduction(+ : total) if (ncells >= 64)
            for (int c = 0; c < ncells; c++) {
                if (failed.load(std::memory_order_relaxed)) continue;
                try {
                    std::vector<TransferOutEntry> list;
                    double t = add_output_weights(list, out.get_cellrect(c));
                    if (t > 0.0)
                        for (auto& en : list) en.weight *= 1.0 / t;
                    total += list.size();
                    table[c] = std::move(list);
                }
                catch (...) {
                    failed.store(true);
                }
            }
            // Rethrown outside the parallel region, so that a failure inside the loop takes the
            // same cleanup path as a failed resize.
            if (failed.load()) throw std::bad_alloc();
            // Added only once the table is complete, so the total counts just the tables that are
            // kept.
            transfer_out_info_size += total;
        }
        catch (...) {
            // release this output mesh's table; the earlier ones stay
            if (transfer_out_info.size() > m) transfer_out_info.resize(m);
            return false;
        }
    }
    return true;
}

// Must succeed before the transfers are used. The lists hold plain pointers, so the meshes have to
// stay alive, and keep their cell counts, for as long as the tables are in use.
template <typename VType>
bool VEC<VType>::Initialize_MeshTransfer(const std::vector<VEC<VType>*>& mesh_in_,
                                         const std::vector<VEC<VType>*>& mesh_out_, int correction_type, double factor)
{
    try {
        // The input list has to be in place first, because the builders read it. The second arrays
        // and multipliers belong to the previous list by position, so they are cleared and must be
        // set again after this call.
        transfer.mesh_in = mesh_in_;
        transfer.mesh_in2.clear();
        transfer.mesh_in_multiplier.clear();
    }
    catch (...) {
        return false;
    }

    bool ok = false;
    switch (correction_type) {
    case 0: ok = transfer.initialize_transfer_in_type0(factor); break;
    case 1: ok = transfer.initialize_transfer_in_type1(factor); break;
    case 2: ok = transfer.initialize_transfer_in_type2(factor); break;
    case 3: ok = transfer.initialize_transfer_in_type3(factor); break;
    case 4: ok = transfer.initialize_transfer_in_type4(factor); break;
    case 5: ok = transfer.initialize_transfer_in_type5(factor); break;
    default: ok = false; break;  // no such correction type
    }
    if (!ok) return false;

    try {
        transfer.mesh_out = mesh_out_;
        transfer.mesh_out2.clear();
    }
    catch (...) {
        return false;
    }
    return transfer.initialize_transfer_out();
}

////////////////////////////////////////////////////////////////////////////////////////////////
// Transfers

template <typename VType>
template <typename Contribution>
void Transfer<VType>::transfer_in_with(bool replace, Contribution&& contribution)
{
    VEC<VType>& o = *owner;
    int ncells = (int)o.linear_size();
    // Without a table of matching size no entry is looked at, and the cells are handled as having
    // no entries.
    bool have_table = transfer_in_info.size() == (size_t)ncells;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(ncells))
    for (int c = 0; c < ncells; c++) {
        if (have_table && !transfer_in_info[c].empty()) {
            VType v{};
            for (const auto& en : transfer_in_info[c]) v += contribution(en);
            if (replace) o.quantity[c] = v;
            else o.quantity[c] += v;
        }
        else if (replace) o.quantity[c] = VType();
    }
}

template <typename VType>
void Transfer<VType>::transfer_in(bool replace)
{
    transfer_in_with(replace, [this](const TransferInEntry& en) {
        return mesh_in[en.mesh]->quantity[en.cell] * en.weight;
    });
}

template <typename VType>
void Transfer<VType>::transfer_in_averaged(bool replace)
{
    transfer_in_with(replace, [this](const TransferInEntry& en) {
        // The second list may be shorter than the first or hold null or empty arrays; such a mesh
        // falls back to the first array alone. A second array with cells is read at the same
        // index, so it must have the same layout as the first.
        const VEC<VType>* second = (size_t)en.mesh < mesh_in2.size() ? mesh_in2[en.mesh] : nullptr;
        // Halving the weight gives the mean of the two values: 2 and 4 with weight 0.5 give 6 *
        // 0.25 = 1.5, which is the mean 3 times 0.5.
        if (second && second->linear_size())
            return (mesh_in[en.mesh]->quantity[en.cell] + second->quantity[en.cell]) * (0.5 * en.weight);
        return mesh_in[en.mesh]->quantity[en.cell] * en.weight;
    });
}

template <typename VType>
void Transfer<VType>::transfer_in_multiplied(bool replace)
{
    transfer_in_with(replace, [this](const TransferInEntry& en) {
        // The multiplier is read per input cell, at the same index as the value, so it scales each
        // contribution before the sum. A missing or empty one counts as a factor of 1.
        const VEC<double>* mult = (size_t)en.mesh < mesh_in_multiplier.size() ? mesh_in_multiplier[en.mesh] : nullptr;
        if (mult && mult->linear_size())
            return mesh_in[en.mesh]->quantity[en.cell] * (en.weight * mult->quantity[en.cell]);
        return mesh_in[en.mesh]->quantity[en.cell] * en.weight;
    });
}

template <typename VType>
void Transfer<VType>::transfer_out(bool replace)
{
    const VEC<VType>& o = *owner;
    // Bounded by both sizes, because a failed build can leave fewer tables than output meshes.
    for (size_t m = 0; m < mesh_out.size() && m < transfer_out_info.size(); m++) {
        VEC<VType>& out = *mesh_out[m];
        const auto& table = transfer_out_info[m];
        int ncells = (int)out.linear_size();
        // An output mesh whose cell count no longer fits its table is left untouched, even with
        // replace set.
        if (table.size() != (size_t)ncells) continue;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(ncells))
        for (int c = 0; c < ncells; c++) {
            if (!table[c].empty()) {
                VType v{};
                for (const auto& en : table[c]) v += o.quantity[en.cell] * en.weight;
                if (replace) out.quantity[c] = v;
                else out.quantity[c] += v;
            }
            else if (replace) out.quantity[c] = VType();
        }
    }
}

// Works as transfer_out does, but computes each sum once and writes it to a second array as well.
// Without replace the sum is added to each array's own value, so the two may differ afterwards.
template <typename VType>
void Transfer<VType>::transfer_out_duplicated(bool replace)
{
    const VEC<VType>& o = *owner;
    for (size_t m = 0; m < mesh_out.size() && m < transfer_out_info.size(); m++) {
        VEC<VType>& out = *mesh_out[m];
        VEC<VType>* out2 = m < mesh_out2.size() ? mesh_out2[m] : nullptr;
        const auto& table = transfer_out_info[m];
        int ncells = (int)out.linear_size();
        if (table.size() != (size_t)ncells) continue;
        // the second array is written only when it has the same cells as the first
        if (out2 && out2->linear_size() != (size_t)ncells) out2 = nullptr;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(ncells))
        for (int c = 0; c < ncells; c++) {
            if (!table[c].empty()) {
                VType v{};
                for (const auto& en : table[c]) v += o.quantity[en.cell] * en.weight;
                if (replace) {
                    out.quantity[c] = v;
                    if (out2) out2->quantity[c] = v;
                }
                else {
                    out.quantity[c] += v;
                    if (out2) out2->quantity[c] += v;
                }
            }
            else if (replace) {
                out.quantity[c] = VType();
                if (out2) out2->quantity[c] = VType();
            }
        }
    }
}

////////////////////////////////////////////////////////////////////////////////////////////////
// Flat exports

template <typename VType>
std::vector<std::pair<INT3, double>> Transfer<VType>::get_transfer_in_info() const
{
    std::vector<std::pair<INT3, double>> flat;
    if (!try_resize_vector(flat, transfer_in_info_size)) return {};
    size_t pos = 0;
    for (size_t c = 0; c < transfer_in_info.size(); c++)
        for (const auto& en : transfer_in_info[c]) {
            // The array was sized from the stored total, so writing stops there; the resize after
            // the loop cuts the list if fewer entries were found.
            if (pos >= flat.size()) return flat;
            flat[pos++] = {INT3(en.mesh, en.cell, (int)c), en.weight};
        }
    flat.resize(pos);
    return flat;
}

// Here the index triple is output mesh, output cell and owner cell, so the owner cell comes last
// as in the input list, while the sums run over it instead of into it.
template <typename VType>
std::vector<std::pair<INT3, double>> Transfer<VType>::get_transfer_out_info() const
{
    std::vector<std::pair<INT3, double>> flat;
    if (!try_resize_vector(flat, transfer_out_info_size)) return {};
    size_t pos = 0;
    for (size_t m = 0; m < transfer_out_info.size(); m++)
        for (size_t c = 0; c < transfer_out_info[m].size(); c++)
            for (const auto& en : transfer_out_info[m][c]) {
                if (pos >= flat.size()) return flat;
                flat[pos++] = {INT3((int)m, (int)c, en.cell), en.weight};
            }
    flat.resize(pos);
    return flat;
}
