/*
 * Treats each z layer of a double-valued VEC as its own matrix and transposes, multiplies,
 * inverts, reads or scales it in place of a separate matrix type. Layers never mix, except that
 * the inversion returns one determinant multiplied over the layers. Mismatched shapes end a call
 * early with nothing written, so callers must check dimensions themselves. The product and the
 * inversion build their results in scratch vectors, which lets them overwrite their own operands.
 */
#pragma once

// A VEC<double> as a stack of dense matrices, one per z layer, stored row by row:
// element (row r, column c) of layer k is the value at c + r*n.x + k*n.x*n.y.

#include "core/VEC.h"

// Only total sizes are compared, and out.n is neither checked nor set: the caller must already
// have shaped out as ny by nx by nz. It must also be a different object, since elements are
// written while the source is still being read.
template <typename VType>
void VEC<VType>::set_transpose(VEC<double>& out) const
    requires std::is_same_v<VType, double>
{
    if (out.linear_size() != linear_size() || out.quantity.size() != quantity.size()) return;
    int nx = (int)n.x, ny = (int)n.y, nz = (int)n.z;
    const double* src = quantity.data();
    double* dst = out.quantity.data();
    for (int k = 0; k < nz; k++) {
        size_t layer = (size_t)k * nx * ny;
        // 4 x 4 blocks keep both the rows read and the rows written in cache
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads((long long)nx * ny))
        for (int rb = 0; rb < ny; rb += 4)
            for (int cb = 0; cb < nx; cb += 4) {
                // Blocks at the right and bottom edges are cut short when a side is not a multiple
                // of 4. Threads split the source rows, so no two write the same element.
                int re = std::min(rb + 4, ny), ce = std::min(cb + 4, nx);
                for (int r = rb; r < re; r++)
                    for (int c = cb; c < ce; c++) dst[layer + r + (size_t)ny * c] = src[layer + c + (size_t)nx * r];
            }
    }
}

template <typename VType>
void VEC<VType>::matrix_product(const VEC<double>& A, const VEC<double>& B)
    requires std::is_same_v<VType, double>
{
    if (A.n.x != B.n.y || A.n.z != B.n.z) return;
    SZ3 rn(B.n.x, A.n.y, A.n.z);
    int rows = (int)rn.y, cols = (int)rn.x, inner = (int)A.n.x, layers = (int)rn.z;

    // the product is formed beside the operands, so this stack may also be A or B
    std::vector<double> result;
    if (!try_resize_vector(result, rn.dim())) return;

    const double* a = A.quantity.data();
    const double* b = B.quantity.data();
    double* r = result.data();
    for (int k = 0; k < layers; k++) {
        size_t la = (size_t)k * inner * rows, lb = (size_t)k * cols * inner, lr = (size_t)k * cols * rows;
#pragma omp parallel for schedule(static) if ((long long)rows * cols * inner >= 65536)
        for (int row = 0; row < rows; row++) {
            double* rr = r + lr + (size_t)row * cols;
            // sums over t in increasing order, accumulated row-wise so that B is read contiguously
            for (int t = 0; t < inner; t++) {
                double av = a[la + t + (size_t)row * inner];
                const double* br = b + lb + (size_t)t * cols;
                // Accumulation relies on the freshly sized result starting at zero.
                for (int c = 0; c < cols; c++) rr[c] += av * br[c];
            }
        }
    }

    if (rn != n) transfer.clear();
    n = rn;
    quantity.swap(result);
    adjust_rect_end();
}

// Returns 0 for a non-square, singular or unallocatable case and 1 for an empty stack. Layers
// ahead of a singular one have already been replaced by their inverses.
template <typename VType>
double VEC<VType>::matrix_invert()
    requires std::is_same_v<VType, double>
{
    if (n.x != n.y) return 0.0;
    int N = (int)n.x, layers = (int)n.z;
    if (N == 0 || layers == 0) return 1.0;

    // Gauss-Jordan elimination with partial pivoting, one layer at a time; the layer is left
    // unchanged when it turns out singular.
    std::vector<double> work, inv;
    if (!try_resize_vector(work, (size_t)N * N) || !try_resize_vector(inv, (size_t)N * N)) return 0.0;

    double det = 1.0;
    for (int k = 0; k < layers; k++) {
        double* layer = quantity.data() + (size_t)k * N * N;
        std::copy(layer, layer + (size_t)N * N, work.begin());
        std::fill(inv.begin(), inv.end(), 0.0);
        for (int i = 0; i < N; i++) inv[(size_t)i * N + i] = 1.0;

        for (int p = 0; p < N; p++) {
            int best = p;
            double best_abs = std::fabs(work[(size_t)p * N + p]);
            for (int r = p + 1; r < N; r++) {
                double v = std::fabs(work[(size_t)r * N + p]);
                if (v > best_abs) {
                    best_abs = v;
                    best = r;
                }
            }
            if (best_abs == 0.0) return 0.0;
            if (best != p) {
                std::swap_ranges(work.begin() + (size_t)p * N, work.begin() + (size_t)(p + 1) * N, work.begin() + (size_t)best * N);
                std::swap_ranges(inv.begin() + (size_t)p * N, inv.begin() + (size_t)(p + 1) * N, inv.begin() + (size_t)best * N);
                // A row swap flips the determinant's sign. For rows (0, 2) and (4, 0), one swap
                // and pivots 4 and 2 give -8.
                det = -det;
            }
            double d = work[(size_t)p * N + p];
            det *= d;
            double rd = 1.0 / d;
            double* wp = work.data() + (size_t)p * N;
            double* ip = inv.data() + (size_t)p * N;
            for (int j = 0; j < N; j++) {
                wp[j] *= rd;
                ip[j] *= rd;
            }
            double* wd = work.data();
            double* id = inv.data();
#pragma omp parallel for schedule(static) if (N >= 512)
            // Clearing column p above and below the pivot makes back-substitution unnecessary. Row
            // p is skipped, so threads can share it read-only.
            for (int i = 0; i < N; i++) {
                if (i == p) continue;
                // Copied first because the loop below overwrites this element.
                double f = wd[(size_t)i * N + p];
                if (f == 0.0) continue;
                double* wi = wd + (size_t)i * N;
                double* ii = id + (size_t)i * N;
                for (int j = 0; j < N; j++) {
                    wi[j] -= f * wp[j];
                    ii[j] -= f * ip[j];
                }
            }
        }
        std::copy(inv.begin(), inv.end(), layer);
    }
    return det;
}

// An out-of-range layer leaves out untouched. With n = (4, 3, 2), layer 1 reads indices 12, 17 and
// 22.
template <typename VType>
void VEC<VType>::matrix_diagonal(std::vector<double>& out, int layer) const
    requires std::is_same_v<VType, double>
{
    if (layer < 0 || layer >= (int)n.z) return;
    int m = (int)std::min(n.x, n.y);
    if (!try_resize_vector(out, (size_t)m)) return;
    size_t base = (size_t)layer * n.x * n.y;
    for (int i = 0; i < m; i++) out[i] = quantity[base + (size_t)i * n.x + i];
}

// Non-square layers are scaled along the shorter side's length.
template <typename VType>
void VEC<VType>::matrix_mul_diagonal(double factor)
    requires std::is_same_v<VType, double>
{
    int m = (int)std::min(n.x, n.y);
    for (size_t k = 0; k < n.z; k++) {
        size_t base = k * n.x * n.y;
        for (int i = 0; i < m; i++) quantity[base + (size_t)i * n.x + i] *= factor;
    }
}
