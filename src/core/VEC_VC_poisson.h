#pragma once

// VEC_VC: one successive over-relaxation pass for the Poisson equation del^2 V = F, red-black order.
// Included by VEC_VC.h.
//
// Per cell and axis (x shown; weights wx = hmax^2/hx^2 and so on):
//   both neighbours:      S += wx*(V- + V+),       W += 2wx
//   Dirichlet face value D (ghost cell 2D - V0, the same as the gradient uses):
//                         S += wx*(Vn + 2D),       W += 3wx
//   one neighbour Vn:     S += wx*Vn (homogeneous Neumann) or wx*(V+ - hx*b), wx*(V- + hx*b)
//                         (non-homogeneous Neumann), W += wx
//   no neighbour:         nothing
// then new = ((S - F*hmax^2)/W)*w + (1 - w)*old. Composite-media cells are left to the continuity step.

#include <omp.h>

#include <algorithm>
#include <cmath>

template <typename VType>
template <bool nneu, typename RHS, typename BDiff, typename Solve>
DBL2 VEC_VC<VType>::poisson_pass(const RHS& rhs, const BDiff& bdiff, double w, const Solve& solve)
{
    // a cell term taken into the cell's own equation (IteratePoisson_SOR_local)
    constexpr bool local = !std::is_same_v<Solve, vc_detail::DivideByWeight>;
    auto& red_change = this->reduction_scalar;
    auto& red_value = this->reduction_scalar2;
    red_change.new_minmax_reduction();
    red_value.new_minmax_reduction();

    const int nx = static_cast<int>(n.x), ny = static_cast<int>(n.y), nz = static_cast<int>(n.z);
    if (ngbrFlags.size() != n.dim() || quantity.size() != n.dim() || n.dim() == 0)
        return DBL2(red_change.maximum(), red_value.maximum());

    const bool dirichlet = !ngbrFlags2.empty() && ngbrFlags2.size() == n.dim();

    const double hmax = std::max(h.x, std::max(h.y, h.z));
    const double hmax2 = hmax * hmax;
    const double wx = hmax2 / (h.x * h.x), wy = hmax2 / (h.y * h.y), wz = hmax2 / (h.z * h.z);
    const int nxy = nx * ny;

    VType* V = quantity.data();

    // A cell with both neighbours along every axis takes the interior stencil inline (the same
    // sums the general stencil makes for it); the others, and composite-media cells, go through
    // the general stencil. The largest change and value are kept per row and handed to the
    // reductions once a row.
    constexpr int32_t interior = NGBR_NOTEMPTY | NGBR_X | NGBR_Y | NGBR_Z;
    const double w_interior = w / (2.0 * (wx + wy + wz));

    // the general stencil of one cell; false for a cell without an equation (left as it is)
    auto general = [&](int idx, int32_t f, VType& S, double& W) {
        S = VType{};
        W = 0.0;
        const int32_t f2 = dirichlet ? ngbrFlags2[idx] : 0;

        // the boundary derivative is taken only for cells that have a missing neighbour on some axis
        bool have_b = false;
        std::conditional_t<std::is_same_v<VType, double>, DBL3, DBL33> b{};

        auto axis = [&](int32_t P, int32_t N, int32_t D2N, int32_t D2P, int st, double wa, double ha, auto dir_face, auto b_axis) {
            if ((f & (P | N)) == (P | N)) {
                S += (V[idx - st] + V[idx + st]) * wa;
                W += 2.0 * wa;
            }
            else if (f2 & D2N) {
                S += (V[idx + st] + dir_face(false) * 2.0) * wa;
                W += 3.0 * wa;
            }
            else if (f2 & D2P) {
                S += (V[idx - st] + dir_face(true) * 2.0) * wa;
                W += 3.0 * wa;
            }
            else if (f & (P | N)) {
                if constexpr (nneu) {
                    if (!have_b) {
                        b = bdiff(idx);
                        have_b = true;
                    }
                    if (f & P) S += (V[idx + st] - b_axis(b) * ha) * wa;
                    else S += (V[idx - st] + b_axis(b) * ha) * wa;
                }
                else S += V[(f & P) ? idx + st : idx - st] * wa;
                W += wa;
            }
        };

        axis(NGBR_PX, NGBR_NX, NGBR2_DIRICHLET_NX, NGBR2_DIRICHLET_PX, 1, wx, h.x,
             [&](bool plus) { return dirichlet_value<0>(idx, plus); }, [](const auto& bb) { return bb.x; });
        axis(NGBR_PY, NGBR_NY, NGBR2_DIRICHLET_NY, NGBR2_DIRICHLET_PY, nx, wy, h.y,
             [&](bool plus) { return dirichlet_value<1>(idx, plus); }, [](const auto& bb) { return bb.y; });
        axis(NGBR_PZ, NGBR_NZ, NGBR2_DIRICHLET_NZ, NGBR2_DIRICHLET_PZ, nxy, wz, h.z,
             [&](bool plus) { return dirichlet_value<2>(idx, plus); }, [](const auto& bb) { return bb.z; });

        // an isolated cell (no neighbour, no Dirichlet face) has no equation: it keeps its value
        return W != 0.0;
    };

    // Rows are taken in tiles of up to JB rows along y, tile by tile through the layers, so the rows
    // of the layers above and below a row are still in cache when it is updated (each colour's
    // cells are independent of each other: the order changes nothing of the result).
    constexpr int JB = 16;
    const int blocks = (ny + JB - 1) / JB;

    for (int colour = 0; colour < 2; colour++) {
#pragma omp parallel for schedule(static) num_threads(loop_threads())
        for (int tile = 0; tile < blocks * nz; tile++) {
          const int k = tile % nz, j0 = (tile / nz) * JB, j1 = std::min(j0 + JB, ny);
          for (int j = j0; j < j1; j++) {
            double row_change = 0.0, row_value = 0.0;
            bool row_updated = false;
            for (int i = (colour + j + k) & 1; i < nx; i += 2) {
                const int idx = i + nx * j + nxy * k;
                const int32_t f = ngbrFlags[idx];
                const VType old = V[idx];
                VType fresh;
                if ((f & (interior | NGBR_CMBND)) == interior) {
                    const VType S = (V[idx - 1] + V[idx + 1]) * wx + (V[idx - nx] + V[idx + nx]) * wy + (V[idx - nxy] + V[idx + nxy]) * wz;
                    if constexpr (local) fresh = solve(idx, S - rhs(idx) * hmax2, 2.0 * (wx + wy + wz), hmax2) * w + old * (1.0 - w);
                    else fresh = (S - rhs(idx) * hmax2) * w_interior + old * (1.0 - w);
                }
                else {
                    VType S;
                    double W;
                    if (!(f & NGBR_NOTEMPTY) || (f & NGBR_CMBND) || !general(idx, f, S, W)) continue;
                    if constexpr (local) fresh = solve(idx, S - rhs(idx) * hmax2, W, hmax2) * w + old * (1.0 - w);
                    else fresh = ((S - rhs(idx) * hmax2) / W) * w + old * (1.0 - w);
                }
                V[idx] = fresh;

                row_change = std::max(row_change, vc_detail::magnitude(fresh - old));
                row_value = std::max(row_value, vc_detail::magnitude(fresh));
                row_updated = true;
            }
            if (row_updated) {
                red_change.reduce_max(row_change);
                red_value.reduce_max(row_value);
            }
          }
        }
    }

    return DBL2(red_change.maximum(), red_value.maximum());
}

template <typename VType>
template <typename Owner>
DBL2 VEC_VC<VType>::IteratePoisson_SOR(std::function<VType(const Owner&, int)> Poisson_RHS, Owner& instance, double w)
    requires (std::is_same_v<VType, double> || std::is_same_v<VType, DBL3>)
{
    if (!Poisson_RHS) throw std::bad_function_call();
    return IteratePoisson_SOR_inline([&](int idx) { return Poisson_RHS(instance, idx); }, w);
}

template <typename VType>
template <typename Owner>
DBL2 VEC_VC<VType>::IteratePoisson_NNeu_SOR(
    std::function<VType(const Owner&, int)> Poisson_RHS,
    std::function<std::conditional_t<std::is_same_v<VType, double>, DBL3, DBL33>(const Owner&, int)> bdiff, Owner& instance,
    double w)
    requires (std::is_same_v<VType, double> || std::is_same_v<VType, DBL3>)
{
    if (!Poisson_RHS || !bdiff) throw std::bad_function_call();
    auto rhs = [&](int idx) { return Poisson_RHS(instance, idx); };
    auto bd = [&](int idx) { return bdiff(instance, idx); };
    return poisson_pass<true>(rhs, bd, w);
}

template <typename VType>
template <typename RHS>
DBL2 VEC_VC<VType>::IteratePoisson_SOR_inline(const RHS& rhs, double w)
    requires (std::is_same_v<VType, double> || std::is_same_v<VType, DBL3>)
{
    auto none = [](int) { return std::conditional_t<std::is_same_v<VType, double>, DBL3, DBL33>{}; };
    return poisson_pass<false>(rhs, none, w);
}
