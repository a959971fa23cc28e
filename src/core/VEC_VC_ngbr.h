/*
 * Keeps the per-cell flag words that tell the operators which neighbours, periodic images and
 * boundary conditions a cell has. The NGBR_NOTEMPTY bit of ngbrFlags is the input, and the other
 * bits are worked out from it. A rebuild through set_ngbrFlags drops the Dirichlet conditions,
 * writes the neighbour bits, then the Robin bits in ngbrFlags2 and the periodic bits. Resizing
 * carries over only the shape, so a rebuild has to follow before the operators see any neighbours.
 * ngbrFlags2 is held only while a Dirichlet or Robin condition needs it.
 */
#pragma once

// VEC_VC: neighbour, periodic and Robin flag maintenance. Included by VEC_VC.h.

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <new>

template <typename VType>
void VEC_VC<VType>::after_load()
{
    this->transfer.clear();
}

template <typename VType>
bool VEC_VC<VType>::same_geometry(const DBL3& h_, const Rect& rect_) const
{
    // The tolerance is absolute, the same for cell sizes and for corners. A NaN on either side
    // fails the comparisons, so the geometries count as different.
    auto eq = [](double a, double b) { double d = a - b; return d >= -TOLERANCE_D && d <= TOLERANCE_D; };
    return eq(h_.x, h.x) && eq(h_.y, h.y) && eq(h_.z, h.z) &&
           eq(rect_.s.x, rect.s.x) && eq(rect_.s.y, rect.s.y) && eq(rect_.s.z, rect.s.z) &&
           eq(rect_.e.x, rect.e.x) && eq(rect_.e.y, rect.e.y) && eq(rect_.e.z, rect.e.z);
}

template <typename VType>
bool VEC_VC<VType>::notempty_snapshot(std::vector<unsigned char>& snap) const
{
    // A failed allocation is reported as false instead of thrown, and the callers then fall back
    // to a serial pass.
    try {
        snap.resize(ngbrFlags.size());
    }
    catch (...) {
        return false;
    }
    const int N = static_cast<int>(ngbrFlags.size());
#pragma omp parallel for schedule(static) num_threads(loop_threads())
    // One byte per cell lets the threads write neighbouring elements at the same time, which a
    // packed vector<bool> would not allow.
    for (int idx = 0; idx < N; idx++) snap[idx] = (ngbrFlags[idx] & NGBR_NOTEMPTY) ? 1 : 0;
    return true;
}

template <typename VType>
bool VEC_VC<VType>::any_robin() const
{
    // Either member of a pair counts here, while robin_set_bits looks at x alone: a pair (0, 300)
    // makes this true but marks no face.
    for (const DBL2* p : { &robin_px, &robin_nx, &robin_py, &robin_ny, &robin_pz, &robin_nz, &robin_v })
        if (p->x > TOLERANCE_D || p->x < -TOLERANCE_D || p->y > TOLERANCE_D || p->y < -TOLERANCE_D) return true;
    return false;
}

template <typename VType>
bool VEC_VC<VType>::any_dirichlet() const
{
    // A face counts by having a value array at all, so a Dirichlet value of zero is still a
    // condition.
    return !dirichlet_nx.empty() || !dirichlet_px.empty() || !dirichlet_ny.empty() || !dirichlet_py.empty() ||
           !dirichlet_nz.empty() || !dirichlet_pz.empty();
}

// Neighbour, diagonal and mixed bits of the non-empty cell (i, j, k) with flag word f; ne(idx) tells
// whether a cell is non-empty. Bits whose cell would lie outside the mesh keep their value.
template <typename VType>
template <typename NotEmpty>
int32_t VEC_VC<VType>::ngbr_word(int32_t f, int i, int j, int k, const NotEmpty& ne) const
{
    return ngbr_flags_word(f, i, j, k, static_cast<int>(n.x), static_cast<int>(n.y), static_cast<int>(n.z), ne);
}

template <typename VType>
template <typename NotEmpty>
int32_t VEC_VC<VType>::pbc_word(int32_t f, int i, int j, int k, const NotEmpty& ne) const
{
    return pbc_flags_word(f, i, j, k, static_cast<int>(n.x), static_cast<int>(n.y), static_cast<int>(n.z), pbc_x, pbc_y, pbc_z, ne);
}

template <typename VType>
void VEC_VC<VType>::set_ngbrFlags()
{
    if (geometry_null()) return;

    shift_debt = DBL3();

    // The Dirichlet face values go along with their bits, so a caller that wants them kept must
    // set them again after the rebuild.
    clear_dirichlet_flags();

    const int nx = static_cast<int>(n.x), ny = static_cast<int>(n.y), nz = static_cast<int>(n.z);
    // With arrays that do not match the cell count the rebuild ends here, and nonempty_cells keeps
    // its earlier value.
    if (ngbrFlags.size() != n.dim() || quantity.size() != n.dim()) return;

    int count = 0;

    // Neighbour reads take the NGBR_NOTEMPTY bits from a snapshot, so that no thread reads a word
    // another thread is writing. Without memory for the snapshot the pass runs serially on the words.
    std::vector<unsigned char> snap;
    if (notempty_snapshot(snap)) {
        const NotEmptyInSnapshot ne{snap.data()};
#pragma omp parallel for schedule(static) reduction(+ : count) num_threads(loop_threads())
        // Sharing out j still spreads the work when nz is 1, where sharing out k would leave it
        // all to one thread. Each cell belongs to one j, so no word is written twice.
        for (int j = 0; j < ny; j++) {
            for (int k = 0; k < nz; k++) {
                for (int i = 0; i < nx; i++) {
                    // x runs fastest, then y, then z: with nx = 4 and ny = 3, cell (1, 2, 1) is 1
                    // + 4 * (2 + 3 * 1) = 21.
                    int idx = i + nx * (j + ny * k);
                    if (!snap[idx]) {
                        quantity[idx] = VType();
                        continue;
                    }
                    count++;
                    ngbrFlags[idx] = ngbr_word(ngbrFlags[idx], i, j, k, ne);
                }
            }
        }
    }
    else {
        // This reads the words while they are being rewritten, so it agrees with the parallel pass
        // only as long as ngbr_word leaves NGBR_NOTEMPTY as it found it.
        const NotEmptyInFlags ne{ngbrFlags.data()};
        for (int j = 0; j < ny; j++) {
            for (int k = 0; k < nz; k++) {
                for (int i = 0; i < nx; i++) {
                    int idx = i + nx * (j + ny * k);
                    if (!ne(idx)) {
                        quantity[idx] = VType();
                        continue;
                    }
                    count++;
                    ngbrFlags[idx] = ngbr_word(ngbrFlags[idx], i, j, k, ne);
                }
            }
        }
    }

    set_robin_flags();
    set_pbc_flags();

    nonempty_cells = count;
}

template <typename VType>
void VEC_VC<VType>::set_pbc_flags()
{
    const int nx = static_cast<int>(n.x), ny = static_cast<int>(n.y), nz = static_cast<int>(n.z);
    if (ngbrFlags.size() != n.dim() || ngbrFlags.empty()) return;

    // the partner's NGBR_NOTEMPTY bit is read from a snapshot (its word is written by another thread)
    std::vector<unsigned char> snap;
    // A snapshot of its own is taken because set_pbc also calls this without a neighbour pass
    // before it.
    if (notempty_snapshot(snap)) {
        const NotEmptyInSnapshot ne{snap.data()};
#pragma omp parallel for schedule(static) num_threads(loop_threads())
        for (int i = 0; i < nx; i++) {
            for (int j = 0; j < ny; j++) {
                for (int k = 0; k < nz; k++) {
                    int idx = i + nx * (j + ny * k);
                    if (snap[idx]) ngbrFlags[idx] = pbc_word(ngbrFlags[idx], i, j, k, ne);
                }
            }
        }
    }
    else {
        const NotEmptyInFlags ne{ngbrFlags.data()};
        for (int i = 0; i < nx; i++) {
            for (int j = 0; j < ny; j++) {
                for (int k = 0; k < nz; k++) {
                    int idx = i + nx * (j + ny * k);
                    if (ne(idx)) ngbrFlags[idx] = pbc_word(ngbrFlags[idx], i, j, k, ne);
                }
            }
        }
    }
}

template <typename VType>
void VEC_VC<VType>::set_pbc(int pbc_x_, int pbc_y_, int pbc_z_)
{
    // The switches are stored first because pbc_word reads the members, not the arguments.
    pbc_x = pbc_x_;
    pbc_y = pbc_y_;
    pbc_z = pbc_z_;
    set_pbc_flags();
}

template <typename VType>
void VEC_VC<VType>::clear_pbc()
{
    pbc_x = pbc_y = pbc_z = 0;
    const int N = static_cast<int>(ngbrFlags.size());
#pragma omp parallel for schedule(static) num_threads(loop_threads())
    // Empty cells are cleared too. With no flags the loop does nothing, which lets clear() call
    // this after freeing them.
    for (int idx = 0; idx < N; idx++) ngbrFlags[idx] &= ~NGBR_PBC;
}

// Must run while n still holds the old counts, since the old cells are addressed through it. New
// vectors are completed before any swap, so on false ngbrFlags is unchanged.
template <typename VType>
bool VEC_VC<VType>::resize_ngbrFlags_keep(const SZ3& new_n, std::vector<int>& old_flags, std::vector<int>& old_flags2, bool& swapped2)
{
    swapped2 = false;
    const size_t new_size = new_n.dim();
    std::vector<int> nf;
    try {
        if (!ngbrFlags.empty() && new_n == n) {
            // same counts: keep only the shape
            nf = ngbrFlags;
            const int N = static_cast<int>(nf.size());
#pragma omp parallel for schedule(static) num_threads(loop_threads())
            // Neighbour and periodic bits are dropped here and come back only with set_ngbrFlags.
            for (int idx = 0; idx < N; idx++) nf[idx] &= NGBR_NOTEMPTY;
        }
        else if (!ngbrFlags.empty()) {
            // new counts: each new cell takes the shape of the old cell under its low corner
            nf.assign(new_size, 0);
            // Old cells per new cell: going from 10 to 4 along x gives 2.5, so new cells 0, 1, 2,
            // 3 take old cells 0, 2, 5, 7. A zero new count makes a ratio infinite, but then there
            // are no cells to loop over.
            const DBL3 r(static_cast<double>(n.x) / new_n.x, static_cast<double>(n.y) / new_n.y, static_cast<double>(n.z) / new_n.z);
            const int nnx = static_cast<int>(new_n.x), nny = static_cast<int>(new_n.y);
            const int onx = static_cast<int>(n.x), ony = static_cast<int>(n.y);
            const int N = static_cast<int>(new_size);
            // If the old flags do not match n, an old index would point at the wrong cell, so
            // every new cell is left empty.
            const bool valid_old = ngbrFlags.size() == n.dim();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(new_size))
            for (int idx = 0; idx < N; idx++) {
                // The inverse of the linear index: with nnx = 4 and nny = 3, idx 21 gives i = 1, j
                // = 5 % 3 = 2, k = 21 / 12 = 1.
                int i = idx % nnx, j = (idx / nnx) % nny, k = idx / (nnx * nny);
                int oi = static_cast<int>(std::floor(i * r.x)), oj = static_cast<int>(std::floor(j * r.y)), ok = static_cast<int>(std::floor(k * r.z));
                size_t oidx = static_cast<size_t>(oi) + static_cast<size_t>(onx) * (oj + static_cast<size_t>(ony) * ok);
                if (valid_old && oidx < ngbrFlags.size() && (ngbrFlags[oidx] & NGBR_NOTEMPTY)) nf[idx] = NGBR_NOTEMPTY;
            }
        }
        else {
            // first sizing: wholly non-empty
            nf.assign(new_size, NGBR_NOTEMPTY);
        }
    }
    catch (...) {
        return false;
    }

    std::vector<int> nf2;
    // This call may itself create ngbrFlags2 at the old cell count. The new words start at zero:
    // no Dirichlet or Robin bit is carried over.
    const bool extended = use_extended_flags();
    if (extended) {
        try {
            nf2.assign(new_size, 0);
        }
        catch (...) {
            return false;
        }
    }

    // the previous vectors go to the caller, who may put them back
    old_flags.swap(ngbrFlags);
    ngbrFlags.swap(nf);
    if (extended) {
        old_flags2.swap(ngbrFlags2);
        ngbrFlags2.swap(nf2);
        swapped2 = true;
    }
    return true;
}

template <typename VType>
bool VEC_VC<VType>::resize_ngbrFlags(const SZ3& new_n)
{
    std::vector<int> old_flags, old_flags2;
    bool swapped2 = false;
    // The previous vectors die with this call, so a caller that may need to go back uses
    // resize_ngbrFlags_keep.
    return resize_ngbrFlags_keep(new_n, old_flags, old_flags2, swapped2);
}

// More than a query: true guarantees one extended word per cell, allocated here if need be, with
// words of another count replaced by zeros. False means no condition is set or memory ran out.
template <typename VType>
bool VEC_VC<VType>::use_extended_flags()
{
    if (!any_dirichlet() && !any_robin()) return false;

    const size_t N = n.dim();
    if (ngbrFlags2.size() == N) return true;

    // Missing (or not matching the cell count): one zero word per cell.
    std::vector<int> nf2;
    try {
        nf2.assign(N, 0);
    }
    catch (...) {
        return false;
    }
    ngbrFlags2.swap(nf2);
    return true;
}

template <typename VType>
void VEC_VC<VType>::clear_dirichlet_flags()
{
    if (use_extended_flags()) {
        const int N = static_cast<int>(ngbrFlags2.size());
#pragma omp parallel for schedule(static) num_threads(loop_threads())
        for (int idx = 0; idx < N; idx++) ngbrFlags2[idx] &= ~NGBR2_DIRICHLET;

        // Swapping with a temporary releases the memory, and the empty vectors make any_dirichlet
        // false for the second test below.
        std::vector<VType>().swap(dirichlet_nx);
        std::vector<VType>().swap(dirichlet_px);
        std::vector<VType>().swap(dirichlet_ny);
        std::vector<VType>().swap(dirichlet_py);
        std::vector<VType>().swap(dirichlet_nz);
        std::vector<VType>().swap(dirichlet_pz);

        // Robin pairs remain: keep ngbrFlags2 with its Robin bits
        if (use_extended_flags()) return;
    }
    else {
        // no condition at all (the Dirichlet vectors are empty already)
    }
    // An empty ngbrFlags2 reaches the operators as a null pointer, and they then skip the extended
    // tests.
    std::vector<int>().swap(ngbrFlags2);
}

template <typename VType>
void VEC_VC<VType>::set_robin_flags()
{
    if (!use_extended_flags()) return;

    const int nx = static_cast<int>(n.x), ny = static_cast<int>(n.y), nz = static_cast<int>(n.z);
    if (ngbrFlags.size() != n.dim() || ngbrFlags2.size() != n.dim()) return;

    const int robin_set = robin_set_bits();
    // The live words can be read in parallel without a snapshot, because this loop writes only
    // ngbrFlags2.
    const NotEmptyInFlags ne{ngbrFlags.data()};

#pragma omp parallel for schedule(static) num_threads(loop_threads())
    for (int j = 0; j < ny; j++) {
        for (int k = 0; k < nz; k++) {
            for (int i = 0; i < nx; i++) {
                const int idx = i + nx * (j + ny * k);
                ngbrFlags2[idx] = robin_flags_word(ngbrFlags2[idx], i, j, k, nx, ny, nz, robin_set, ne);
            }
        }
    }
}

template <typename VType>
int VEC_VC<VType>::robin_set_bits() const
{
    // Only the coefficient x decides, and its sign does not matter. Within the tolerance the face
    // counts as having no Robin condition, whatever its outside value y.
    auto set = [](const DBL2& p) { return p.x > TOLERANCE_D || p.x < -TOLERANCE_D; };
    return (set(robin_nx) ? ROBIN_SET_NX : 0) | (set(robin_px) ? ROBIN_SET_PX : 0) | (set(robin_ny) ? ROBIN_SET_NY : 0) |
           (set(robin_py) ? ROBIN_SET_PY : 0) | (set(robin_nz) ? ROBIN_SET_NZ : 0) | (set(robin_pz) ? ROBIN_SET_PZ : 0) |
           (set(robin_v) ? ROBIN_SET_V : 0);
}

template <typename VType>
void VEC_VC<VType>::clear()
{
    VEC<VType>::clear();

    std::vector<int>().swap(ngbrFlags);
    std::vector<int>().swap(ngbrFlags2);

    clear_dirichlet_flags();
    // ngbrFlags is already empty, so this only resets the periodic switches. The Robin pairs are
    // not reset in this method.
    clear_pbc();

    shift_debt = DBL3();
}
