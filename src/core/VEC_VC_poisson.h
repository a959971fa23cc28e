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
//   a contact face p with a cell of another mesh (VEC_VC_contact.h): S += w_p*V_other, W += w_p,
//                         w_p = G_p hmax^2/(k vol), G_p the face's conductance, k the cell's own
// then new = ((S - F*hmax^2)/W)*w + (1 - w)*old. Without contact terms, composite-media cells are
// left to a continuity step.

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <type_traits>

// Weights of the pass: wx = hmax^2/hx^2 and so on, w the relaxation, w_interior = w / (2 (wx + wy + wz)).
template <typename R>
struct PoissonWeights {
    R wx, wy, wz, hmax2, w, w_interior;
};

template <typename R>
TAVIK_HD inline PoissonWeights<R> poisson_weights(R hx, R hy, R hz, R w)
{
    const R hmax = hx > hy ? (hx > hz ? hx : hz) : (hy > hz ? hy : hz);
    const R hmax2 = hmax * hmax;
    const R wx = hmax2 / (hx * hx), wy = hmax2 / (hy * hy), wz = hmax2 / (hz * hz);
    return PoissonWeights<R>{wx, wy, wz, hmax2, w, w / (R(2) * (wx + wy + wz))};
}

// The new value of cell idx (flag word f) of one over-relaxation step, shared by the host pass and
// the GPU kernels; false for a cell without an equation (empty, composite-media, or isolated:
// left as it is). rhs(idx) is F, bdiff(idx) the boundary derivative (taken only for cells with a
// missing neighbour on some axis). Dirichlet faces count where the view has extended flags.
//
// With a cell term L taken into the cell's own equation (del^2 V = L(idx) V + F), solve(idx, B, W,
// hmax2) gives the V that solves (W + hmax2 L(idx)) V = B, B = S - F hmax2, in place of B / W
// (VEC_VC::IteratePoisson_SOR_local).
//
// With contact terms (contact(idx, S, W) adding a cell's contact faces), a composite-media cell
// has its full equation: its sides along the contact axis inside the mesh as a face with one
// neighbour, the contact faces as further neighbours; a Dirichlet value on a contact side is
// not taken (the contact is the face there).
template <bool nneu, typename VType, typename R, typename RHS, typename BDiff, typename Solve = vc_detail::DivideByWeight,
          typename Contact = vc_detail::NoContact>
TAVIK_HD inline bool poisson_sor_update(const VCView<VType, R>& v, int idx, int32_t f, const PoissonWeights<R>& pw,
                                        const RHS& rhs, const BDiff& bdiff, VType& fresh, const Solve& solve = {},
                                        const Contact& contact = {})
{
    constexpr bool local = !std::is_same_v<Solve, vc_detail::DivideByWeight>;
    constexpr bool contacts = !std::is_same_v<Contact, vc_detail::NoContact>;
    constexpr int32_t interior = NGBR_NOTEMPTY | NGBR_X | NGBR_Y | NGBR_Z;
    const VType* V = v.V;
    const int nx = v.nx, nxy = v.nx * v.ny;
    const VType old = V[idx];

    // A cell with both neighbours along every axis takes the interior stencil (the same sums the
    // general stencil makes for it)
    if ((f & (interior | NGBR_CMBND)) == interior) {
        const VType S = (V[idx - 1] + V[idx + 1]) * pw.wx + (V[idx - nx] + V[idx + nx]) * pw.wy + (V[idx - nxy] + V[idx + nxy]) * pw.wz;
        if constexpr (local) fresh = solve(idx, S - rhs(idx) * pw.hmax2, R(2) * (pw.wx + pw.wy + pw.wz), pw.hmax2) * pw.w + old * (R(1) - pw.w);
        else fresh = (S - rhs(idx) * pw.hmax2) * pw.w_interior + old * (R(1) - pw.w);
        return true;
    }
    if (!(f & NGBR_NOTEMPTY)) return false;
    if constexpr (!contacts) {
        if (f & NGBR_CMBND) return false;
    }

    VType S{};
    R W = 0;
    int32_t f2 = v.flags2 ? v.flags2[idx] : 0;
    if constexpr (contacts) {
        if (f & NGBR_CMBND) {
            // the Dirichlet bits of the sides that are contact faces
            int32_t d = 0;
            if (f & NGBR_CMBND_NX) d |= NGBR2_DIRICHLET_NX;
            if (f & NGBR_CMBND_PX) d |= NGBR2_DIRICHLET_PX;
            if (f & NGBR_CMBND_NY) d |= NGBR2_DIRICHLET_NY;
            if (f & NGBR_CMBND_PY) d |= NGBR2_DIRICHLET_PY;
            if (f & NGBR_CMBND_NZ) d |= NGBR2_DIRICHLET_NZ;
            if (f & NGBR_CMBND_PZ) d |= NGBR2_DIRICHLET_PZ;
            f2 &= ~d;
        }
    }
    bool have_b = false;
    std::remove_cvref_t<decltype(bdiff(idx))> b{};

    auto axis = [&](int32_t P, int32_t N, int32_t D2N, int32_t D2P, int32_t CMB, int st, R wa, R ha, auto dir_face, auto b_axis) {
        if ((f & (P | N)) == (P | N)) {
            S += (V[idx - st] + V[idx + st]) * wa;
            W += R(2) * wa;
        }
        else if (f2 & D2N) {
            S += (V[idx + st] + dir_face(false) * R(2)) * wa;
            W += R(3) * wa;
        }
        else if (f2 & D2P) {
            S += (V[idx - st] + dir_face(true) * R(2)) * wa;
            W += R(3) * wa;
        }
        else if (f & (P | N)) {
            // (a contact face along the axis carries its own current: no boundary derivative)
            bool with_b = nneu;
            if constexpr (contacts) with_b = with_b && !(f & CMB);
            if (with_b) {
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

    axis(NGBR_PX, NGBR_NX, NGBR2_DIRICHLET_NX, NGBR2_DIRICHLET_PX, NGBR_CMBND_X, 1, pw.wx, v.hx,
         [&](bool plus) { return v.template dirichlet_value<0>(idx, plus); }, [](const auto& bb) { return bb.x; });
    axis(NGBR_PY, NGBR_NY, NGBR2_DIRICHLET_NY, NGBR2_DIRICHLET_PY, NGBR_CMBND_Y, nx, pw.wy, v.hy,
         [&](bool plus) { return v.template dirichlet_value<1>(idx, plus); }, [](const auto& bb) { return bb.y; });
    axis(NGBR_PZ, NGBR_NZ, NGBR2_DIRICHLET_NZ, NGBR2_DIRICHLET_PZ, NGBR_CMBND_Z, nxy, pw.wz, v.hz,
         [&](bool plus) { return v.template dirichlet_value<2>(idx, plus); }, [](const auto& bb) { return bb.z; });

    if constexpr (contacts) {
        if (f & NGBR_CMBND) contact(idx, S, W);
    }

    // an isolated cell (no neighbour, no Dirichlet face) has no equation: it keeps its value
    if (W == R(0)) return false;
    if constexpr (local) fresh = solve(idx, S - rhs(idx) * pw.hmax2, W, pw.hmax2) * pw.w + old * (R(1) - pw.w);
    else fresh = ((S - rhs(idx) * pw.hmax2) / W) * pw.w + old * (R(1) - pw.w);
    return true;
}

template <typename VType>
template <bool nneu, typename RHS, typename BDiff, typename Solve, typename Contact>
DBL2 VEC_VC<VType>::poisson_pass(const RHS& rhs, const BDiff& bdiff, double w, const Solve& solve, const Contact& contact)
{
    auto& red_change = this->reduction_scalar;
    auto& red_value = this->reduction_scalar2;
    red_change.new_minmax_reduction();
    red_value.new_minmax_reduction();

    const int nx = static_cast<int>(n.x), ny = static_cast<int>(n.y), nz = static_cast<int>(n.z);
    if (ngbrFlags.size() != n.dim() || quantity.size() != n.dim() || n.dim() == 0)
        return DBL2(red_change.maximum(), red_value.maximum());

    VCView<VType, double> view = vc_view(*this);
    if (ngbrFlags2.size() != n.dim()) view.flags2 = nullptr;
    const PoissonWeights<double> pw = poisson_weights(h.x, h.y, h.z, w);
    const int nxy = nx * ny;

    VType* V = quantity.data();

    // Rows are taken in tiles of up to JB rows along y, tile by tile through the layers, so the rows
    // of the layers above and below a row are still in cache when it is updated (each colour's
    // cells are independent of each other: the order changes nothing of the result). The largest
    // change and value are kept per row and handed to the reductions once a row.
    constexpr int JB = 16;
    const int blocks = (ny + JB - 1) / JB;

    // one row of one colour
    auto row = [&](int colour, int j, int k) {
        double row_change = 0.0, row_value = 0.0;
        bool row_updated = false;
        for (int i = (colour + j + k) & 1; i < nx; i += 2) {
            const int idx = i + nx * j + nxy * k;
            const VType old = V[idx];
            VType fresh;
            if (!poisson_sor_update<nneu>(view, idx, ngbrFlags[idx], pw, rhs, bdiff, fresh, solve, contact)) continue;
            V[idx] = fresh;

            // a value that is not a number shows in the change: a diverged pass never reads as converged
            const double change = vc_detail::magnitude(fresh - old), value = vc_detail::magnitude(fresh);
            if (takes_over_max(change, row_change)) row_change = change;
            if (takes_over_max(value, row_value)) row_value = value;
            row_updated = true;
        }
        if (row_updated) {
            red_change.reduce_max(row_change);
            red_value.reduce_max(row_value);
        }
    };

    // The last row of a periodic y axis (layer of a periodic z axis) with an odd count has the colour
    // of the first, its neighbour across the seam, whose value its right-hand side may read through
    // the periodic image: such rows are left out of the parallel passes and taken one after the
    // other at the end. (Along x both ends lie in one row, taken by one thread in order.)
    const bool seam_y = pbc_y && (ny & 1), seam_z = pbc_z && (nz & 1);
    auto seam_row = [&](int j, int k) { return (seam_y && j == ny - 1) || (seam_z && k == nz - 1); };

    for (int colour = 0; colour < 2; colour++) {
#pragma omp parallel for schedule(static) num_threads(loop_threads())
        for (int tile = 0; tile < blocks * nz; tile++) {
            const int k = tile % nz, j0 = (tile / nz) * JB, j1 = std::min(j0 + JB, ny);
            for (int j = j0; j < j1; j++)
                if (!seam_row(j, k)) row(colour, j, k);
        }
    }
    if (seam_y || seam_z)
        for (int colour = 0; colour < 2; colour++)
            for (int k = 0; k < nz; k++)
                for (int j = 0; j < ny; j++)
                    if (seam_row(j, k)) row(colour, j, k);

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
