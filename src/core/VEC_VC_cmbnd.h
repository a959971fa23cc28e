#pragma once

// VEC_VC: composite-media boundaries: the contact search that marks the boundary cells of a primary
// mesh facing other meshes, and the continuity step that writes their values. Included by VEC_VC.h.

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <vector>

// The Laplacian of a boundary cell along the contact plane as off - self V (V the cell's own
// value), so that a step may take the cell's own value at its new value (vc_cmbnd_plane_terms,
// VEC_VC_oper.h)
template <typename VType, typename R>
struct CmbndPlaneTerms {
    VType off{};
    R self = R(0);
};

// The axis (0, 1, 2) of a contact's normal from its shift, which points along that axis only
template <typename V3>
TAVIK_HD inline int vc_cmbnd_normal_axis(const V3& shift)
{
    return shift.x != 0 ? 0 : (shift.y != 0 ? 1 : 2);
}

// The value of a boundary cell of a contact whose two sides' cells are the cells of one
// finite-volume grid, the other mesh's boundary cell eliminated: the continuity step X / denom,
// X = w_p Vp2 + w_s U2 + source (Vp2 and U2 the next cells inward on each side), with the
// boundary cells' own balances on the right-hand sides F_p and F_s of their Poisson equations and
// on their Laplacians along the contact plane (plane: the primary cell's, its own value taken at
// the new value; plane_s: the secondary's at its present value). What a boundary cell takes from
// or passes to its neighbours beside the contact (where a face wider than the other mesh's
// spreads the current) is then kept in the balance of the two meshes' currents through it:
// along the normal each side's next value is taken as Vp2 - (F_p - plane) hp^2, U2 - (F_s -
// plane_s) hs^2.
template <typename VType, typename R>
TAVIK_HD inline VType cmbnd_plane_flux_value(const VType& Vp2, const VType& U2, const VType& F_p, const VType& F_s, const VType& source, R w_p,
                                             R w_s, R denom, R hp, R hs, const CmbndPlaneTerms<VType, R>& plane, const VType& plane_s)
{
    return ((Vp2 - (F_p - plane.off) * (hp * hp)) * w_p + (U2 - (F_s - plane_s) * (hs * hs)) * w_s + source) / (denom + plane.self * w_p * hp * hp);
}

// 3x3 matrices (rows x, y, z) of the discontinuous contact step. VAL3<VAL3<T>>::operator* with a
// matrix is the sum of row dot products and with a scalar scales every entry, so the matrix
// products are named functions.

template <typename T>
TAVIK_HD constexpr VAL3<VAL3<T>> mat33_identity()
{
    return VAL3<VAL3<T>>(VAL3<T>(1, 0, 0), VAL3<T>(0, 1, 0), VAL3<T>(0, 0, 1));
}

template <typename T>
TAVIK_HD constexpr VAL3<T> mat33_apply(const VAL3<VAL3<T>>& A, const VAL3<T>& v)
{
    return VAL3<T>(A.x * v, A.y * v, A.z * v);
}

template <typename T>
TAVIK_HD constexpr VAL3<VAL3<T>> mat33_product(const VAL3<VAL3<T>>& A, const VAL3<VAL3<T>>& B)
{
    const VAL3<T> c0(B.x.x, B.y.x, B.z.x), c1(B.x.y, B.y.y, B.z.y), c2(B.x.z, B.y.z, B.z.z);
    return VAL3<VAL3<T>>(VAL3<T>(A.x * c0, A.x * c1, A.x * c2), VAL3<T>(A.y * c0, A.y * c1, A.y * c2),
                         VAL3<T>(A.z * c0, A.z * c1, A.z * c2));
}

template <typename T>
TAVIK_HD constexpr VAL3<VAL3<T>> mat33_difference(const VAL3<VAL3<T>>& A, const VAL3<VAL3<T>>& B)
{
    return VAL3<VAL3<T>>(A.x - B.x, A.y - B.y, A.z - B.z);
}

// the inverse by the adjugate; the zero matrix when |det| is not above the bound
template <typename T>
TAVIK_HD constexpr VAL3<VAL3<T>> mat33_inverse(const VAL3<VAL3<T>>& A, T bound = static_cast<T>(9.999999960041972e-13))
{
    const VAL3<T> c0 = A.y ^ A.z, c1 = A.z ^ A.x, c2 = A.x ^ A.y;  // cofactor rows
    const T det = A.x * c0;
    if (!(det > bound || det < -bound)) return VAL3<VAL3<T>>();
    const T inv = static_cast<T>(1) / det;
    // the adjugate is the transpose of the cofactor matrix
    return VAL3<VAL3<T>>(VAL3<T>(c0.x, c1.x, c2.x) * inv, VAL3<T>(c0.y, c1.y, c2.y) * inv, VAL3<T>(c0.z, c1.z, c2.z) * inv);
}

template <typename VType>
void VEC_VC<VType>::clear_cmbnd_flags()
{
    const int N = static_cast<int>(ngbrFlags.size());
#pragma omp parallel for schedule(static) num_threads(loop_threads())
    for (int idx = 0; idx < N; idx++) ngbrFlags[idx] &= ~NGBR_CMBND;
}

template <typename VType>
std::vector<CMBNDInfo> VEC_VC<VType>::set_cmbnd_flags(int primary_idx, const std::vector<VEC_VC<VType>*>& pVECs, bool check_second)
{
    std::vector<CMBNDInfo> contacts;

    clear_cmbnd_flags();
    if (ngbrFlags.size() != n.dim() || n.dim() == 0) return contacts;

    constexpr double eps = 1e-12;
    const int nx = static_cast<int>(n.x), ny = static_cast<int>(n.y), nz = static_cast<int>(n.z);

    for (size_t sidx = 0; sidx < pVECs.size(); sidx++) {
        const VEC_VC<VType>* sec = pVECs[sidx];
        if (!sec || sec == this) continue;

        // intersection of the two rectangles (zero Rect when they are apart)
        const double ps[3] = { rect.s.x, rect.s.y, rect.s.z }, pe[3] = { rect.e.x, rect.e.y, rect.e.z };
        const double ss[3] = { sec->rect.s.x, sec->rect.s.y, sec->rect.s.z }, se[3] = { sec->rect.e.x, sec->rect.e.y, sec->rect.e.z };
        double lo[3], hi[3];
        bool overlap = true;
        for (int a = 0; a < 3; a++) {
            lo[a] = std::max(ps[a], ss[a]);
            hi[a] = std::min(pe[a], se[a]);
            if (!(hi[a] - lo[a] > -eps)) overlap = false;
        }
        if (!overlap) continue;

        // a contact: exactly one flat axis, the other two not
        int flat_axis = -1, flat_count = 0;
        for (int a = 0; a < 3; a++)
            if (std::fabs(hi[a] - lo[a]) < eps) {
                flat_axis = a;
                flat_count++;
            }
        if (flat_count != 1) continue;

        const double hp_c[3] = { h.x, h.y, h.z }, hs_c[3] = { sec->h.x, sec->h.y, sec->h.z };
        const double hp = hp_c[flat_axis], hs = hs_c[flat_axis];
        const double plane = lo[flat_axis];
        const bool plus_face = std::fabs(ps[flat_axis] - plane) >= eps;

        double cs[3] = { lo[0], lo[1], lo[2] }, ce[3] = { hi[0], hi[1], hi[2] };
        if (plus_face) cs[flat_axis] = plane - hp;
        else ce[flat_axis] = plane + hp;

        CMBNDInfo info;
        info.mesh_idx = VAL2<uint32_t>(static_cast<uint32_t>(sidx), static_cast<uint32_t>(primary_idx));
        const double sign = plus_face ? 1.0 : -1.0;
        double shp[3] = { 0, 0, 0 }, shs[3] = { 0, 0, 0 };
        int csh[3] = { 0, 0, 0 };
        shp[flat_axis] = sign * hp;
        shs[flat_axis] = sign * hs;
        csh[flat_axis] = plus_face ? -1 : 1;
        info.hshift_primary = DBL3(shp[0], shp[1], shp[2]);
        info.hshift_secondary = DBL3(shs[0], shs[1], shs[2]);
        info.cell_shift = INT3(csh[0], csh[1], csh[2]);
        info.ratio_secondary = std::max(hs, hp) / hs;
        info.ratio_primary = std::max(hs, hp) / hp;
        info.cells_box = this->box_from_rect_min(Rect(DBL3(cs[0], cs[1], cs[2]), DBL3(ce[0], ce[1], ce[2])));
        contacts.push_back(info);

        const int32_t bit = flat_axis == 0 ? (plus_face ? NGBR_CMBND_PX : NGBR_CMBND_NX)
                          : flat_axis == 1 ? (plus_face ? NGBR_CMBND_PY : NGBR_CMBND_NY)
                                           : (plus_face ? NGBR_CMBND_PZ : NGBR_CMBND_NZ);

        const DBL3 stencil = DBL3(h.x - std::fabs(shp[0]) + std::fabs(shs[0]), h.y - std::fabs(shp[1]) + std::fabs(shs[1]),
                                  h.z - std::fabs(shp[2]) + std::fabs(shs[2]));
        const DBL3 half_shift = (info.hshift_primary + info.hshift_secondary) * 0.5;

        auto facing_ok = [&](const Rect& r) {
            const bool inside = r.s.x >= sec->rect.s.x - eps && r.s.y >= sec->rect.s.y - eps && r.s.z >= sec->rect.s.z - eps &&
                                r.e.x <= sec->rect.e.x + eps && r.e.y <= sec->rect.e.y + eps && r.e.z <= sec->rect.e.z + eps;
            return inside && sec->is_all_nonempty(r);
        };

        const Box& b = info.cells_box;
        for (int i = std::max(b.s.x, 0); i < std::min(b.e.x, nx); i++)
            for (int j = std::max(b.s.y, 0); j < std::min(b.e.y, ny); j++)
                for (int k = std::max(b.s.z, 0); k < std::min(b.e.z, nz); k++) {
                    const int idx = i + nx * (j + ny * k);
                    if (!(ngbrFlags[idx] & NGBR_NOTEMPTY)) continue;
                    if (check_second) {
                        const int i2 = i + csh[0], j2 = j + csh[1], k2 = k + csh[2];
                        if (i2 < 0 || i2 >= nx || j2 < 0 || j2 >= ny || k2 < 0 || k2 >= nz) continue;
                        if (!(ngbrFlags[i2 + nx * (j2 + ny * k2)] & NGBR_NOTEMPTY)) continue;
                    }

                    const DBL3 centre = rect.s + DBL3((i + 0.5) * h.x, (j + 0.5) * h.y, (k + 0.5) * h.z) + half_shift;
                    const Rect facing(centre - stencil * 0.5, centre + stencil * 0.5);
                    if (!facing_ok(facing)) continue;
                    if (check_second && !facing_ok(facing + info.hshift_secondary)) continue;

                    ngbrFlags[idx] |= bit;
                }
    }

    return contacts;
}

template <typename VType>
template <typename Owner>
void VEC_VC<VType>::set_cmbnd_continuous(
    const VEC_VC<VType>& V_sec, const CMBNDInfo& contact,
    std::function<VType(const Owner&, DBL3, DBL3, DBL3)> a_func_sec,
    std::function<VType(const Owner&, int, int, DBL3)> a_func_pri,
    std::function<double(const Owner&, DBL3, DBL3, DBL3)> b_func_sec,
    std::function<double(const Owner&, int, int)> b_func_pri,
    std::function<VType(const Owner&, DBL3, DBL3, DBL3)> diff2_sec,
    std::function<VType(const Owner&, int, DBL3)> diff2_pri,
    const Owner& instance_sec, const Owner& instance_pri, bool plane_flux)
    requires (std::is_same_v<VType, double> || std::is_same_v<VType, DBL3>)
{
    // a callback without target fails here, on the calling thread, not inside the parallel loop
    if (!a_func_sec || !a_func_pri || !b_func_sec || !b_func_pri || !diff2_sec || !diff2_pri) throw std::bad_function_call();

    const DBL3 hshift_s = contact.hshift_secondary;
    const double hp = contact.hshift_primary.norm(), hs = hshift_s.norm();
    const double hmax = std::max(hp, hs);
    const int normal = vc_cmbnd_normal_axis(hshift_s);

    for_each_cmbnd_cell(V_sec, contact, [&](int cell, int cell2, const DBL3& relpos, const DBL3& stencil, VType& fresh) {
        const VType Vp2 = quantity[cell2];
        const VType U2 = V_sec.weighted_average(relpos + hshift_s, stencil);

        const VType a_val_sec = a_func_sec(instance_sec, relpos, hshift_s, stencil);
        const VType a_val_pri = a_func_pri(instance_pri, cell, cell2, hshift_s);
        const double b_val_sec = b_func_sec(instance_sec, relpos, hshift_s, stencil) * contact.ratio_secondary;
        const double b_val_pri = b_func_pri(instance_pri, cell, cell2) * contact.ratio_primary;
        const VType c_val_sec = diff2_sec(instance_sec, relpos, stencil, hshift_s);
        const VType c_val_pri = diff2_pri(instance_pri, cell, hshift_s);

        const double denom = b_val_sec + b_val_pri;
        // no defined value without coupling: the cell keeps its value
        if (denom == 0.0 || !std::isfinite(denom)) return false;

        if (!plane_flux) {
            fresh = ((b_val_sec / 3.0 + b_val_pri) * Vp2 + (2.0 / 3.0) * b_val_sec * U2 - c_val_sec * b_val_sec * hs * hs -
                     c_val_pri * b_val_pri * hp * hp + (a_val_pri - a_val_sec) * hmax) /
                    denom;
            return true;
        }
        fresh = cmbnd_plane_flux_value(Vp2, U2, c_val_pri, c_val_sec, VType((a_val_pri - a_val_sec) * hmax), b_val_sec / 3.0 + b_val_pri,
                                       (2.0 / 3.0) * b_val_sec, denom, hp, hs, cmbnd_plane_terms(cell, normal),
                                       cmbnd_plane_delsq_under(V_sec, cell, relpos, normal, 2.0 * b_val_pri / denom, hs));
        return true;
    });
}

// The geometry of one boundary cell of a contact, shared by the steps below: the box walk, c1 and
// c2, the first secondary position p1 (relative to the secondary rectangle) and the stencil.
// step(c1, c2, p1, stencil, value) gives the new value of c1, or false where c1 keeps its own.
// A step may read the boundary cells beside c1 (the Laplacian along the contact plane): the new
// values of the whole box are found first, then written.
template <typename VType>
template <typename CellStep>
void VEC_VC<VType>::for_each_cmbnd_cell(const VEC_VC<VType>& V_sec, const CMBNDInfo& contact, CellStep&& step)
{
    if (ngbrFlags.size() != n.dim() || quantity.size() != n.dim()) return;

    const DBL3 hshift_p = contact.hshift_primary, hshift_s = contact.hshift_secondary;
    const Box& box = contact.cells_box;
    const INT3 bsize = box.size();
    if (bsize.x <= 0 || bsize.y <= 0 || bsize.z <= 0) return;
    const int bx = bsize.x, by = bsize.y, bz = bsize.z;
    const int nx = static_cast<int>(n.x), ny = static_cast<int>(n.y), nz = static_cast<int>(n.z);

    const DBL3 stencil(h.x - std::fabs(hshift_p.x) + std::fabs(hshift_s.x), h.y - std::fabs(hshift_p.y) + std::fabs(hshift_s.y),
                       h.z - std::fabs(hshift_p.z) + std::fabs(hshift_s.z));
    const DBL3 offset = (rect.s - V_sec.rect.s) + (hshift_p + hshift_s) * 0.5;
    const INT3 cs = contact.cell_shift;

    // the new values and their cells (-1: kept), per box position; kept by each calling thread
    // from one step to the next
    const int count = bx * by * bz;
    thread_local std::vector<VType> fresh;
    thread_local std::vector<int> cells;
    if (fresh.size() < static_cast<size_t>(count)) {
        fresh.resize(count);
        cells.resize(count);
    }
    VType* const fresh_v = fresh.data();
    int* const cells_v = cells.data();

#pragma omp parallel for schedule(static) num_threads(loop_threads())
    for (int t = 0; t < count; t++) {
        cells_v[t] = -1;
        const int i = box.s.x + t % bx, j = box.s.y + (t / bx) % by, k = box.s.z + t / (bx * by);
        if (i < 0 || i >= nx || j < 0 || j >= ny || k < 0 || k >= nz) continue;
        const int cell = i + nx * (j + ny * k);
        const int32_t f = ngbrFlags[cell];
        if (!(f & NGBR_NOTEMPTY) || !(f & NGBR_CMBND)) continue;
        const int i2 = i + cs.x, j2 = j + cs.y, k2 = k + cs.z;
        if (i2 < 0 || i2 >= nx || j2 < 0 || j2 >= ny || k2 < 0 || k2 >= nz) continue;
        const int cell2 = i2 + nx * (j2 + ny * k2);
        const DBL3 relpos = DBL3((i + 0.5) * h.x, (j + 0.5) * h.y, (k + 0.5) * h.z) + offset;
        if (step(cell, cell2, relpos, stencil, fresh_v[t])) cells_v[t] = cell;
    }

    // (one layer of cells: no second parallel loop)
    for (int t = 0; t < count; t++)
        if (cells_v[t] >= 0) quantity[cells_v[t]] = fresh_v[t];
}

// The potential at a contact with interface conductances: the normal current through the
// interface is fixed by the interface conductance B_G and the spin flux source A_G, so the
// potential may jump. With B_G = 0 this is the continuous step.
template <typename VType>
template <typename SecFuncs, typename PriFuncs, typename InterfFuncs>
void VEC_VC<VType>::set_cmbnd_continuousflux(const VEC_VC<VType>& V_sec, const CMBNDInfo& contact, const SecFuncs& sec,
                                              const PriFuncs& pri, const InterfFuncs& interf)
    requires std::is_same_v<VType, double>
{
    const DBL3 hshift_s = contact.hshift_secondary;
    const double hp = contact.hshift_primary.norm(), hs = hshift_s.norm();
    const double hmax = std::max(hp, hs);
    const int normal = vc_cmbnd_normal_axis(hshift_s);

    for_each_cmbnd_cell(V_sec, contact, [&](int cell, int cell2, const DBL3& relpos, const DBL3& stencil, VType& fresh) {
        const double Vp2 = quantity[cell2];
        const double U2 = V_sec.weighted_average(relpos + hshift_s, stencil);

        const double a_val_sec = sec.a_func_sec(relpos, hshift_s, stencil);
        const double a_val_pri = pri.a_func_pri(cell, cell2, hshift_s);
        const double b_val_sec = sec.b_func_sec(relpos, hshift_s, stencil) * contact.ratio_secondary;
        const double b_val_pri = pri.b_func_pri(cell, cell2) * contact.ratio_primary;
        // the callbacks' Laplacians: the boundary cells as cells of one grid (cmbnd_plane_flux_value)
        const double c_val_sec = sec.diff2_sec(relpos, stencil, hshift_s);
        const double c_val_pri = pri.diff2_pri(cell, hshift_s);
        const double a_G = interf.A_func(cell, cell2, relpos, hshift_s, stencil);
        const double b_G = interf.B_func(cell, cell2, relpos, hshift_s, stencil);
        // (on the boundary derivatives of each side's pass at its faces)
        const DBL3 bp = pri.bdiff(cell), bs = sec.bdiff(V_sec.cmbnd_cell_at(relpos));
        const double b_p[3] = {bp.x, bp.y, bp.z}, b_s[3] = {bs.x, bs.y, bs.z};
        const CmbndPlaneTerms<double, double> plane = cmbnd_plane_terms(cell, normal, b_p);

        if (b_G == 0.0) {
            const double denom = b_val_sec + b_val_pri;
            if (denom == 0.0 || !std::isfinite(denom)) return false;
            fresh = cmbnd_plane_flux_value(Vp2, U2, c_val_pri, c_val_sec, (a_val_pri - a_val_sec) * hmax, b_val_sec / 3.0 + b_val_pri,
                                           (2.0 / 3.0) * b_val_sec, denom, hp, hs, plane,
                                           cmbnd_plane_delsq_under(V_sec, cell, relpos, normal, 2.0 * b_val_pri / denom, hs, b_s));
            return true;
        }
        const double plane_s = cmbnd_plane_delsq_under(V_sec, cell, relpos, normal, 0.0, hs, b_s);

        // o / cp, kept apart so that a vanishing cp leaves no 0/0
        const double o_cp = 2.0 * b_val_sec / (3.0 * b_G * hmax);
        const double o = o_cp * b_val_pri;
        const double denom = b_val_sec + b_val_pri + o;
        if (denom == 0.0 || !std::isfinite(denom)) return false;
        fresh = cmbnd_plane_flux_value(Vp2, U2, c_val_pri, c_val_sec, ((o_cp + 1.0) * a_val_pri - a_val_sec) * hmax - o_cp * a_G * hmax,
                                       b_val_sec / 3.0 + b_val_pri + o, (2.0 / 3.0) * b_val_sec, denom, hp, hs, plane, plane_s);
        return true;
    });
}

// The spin accumulation at a contact with interface conductances: the spin currents on both sides
// are given by the interface conductance matrices acting on the jump of the spin chemical
// potential, so S may jump. A singular system sets the boundary cell to zero.
template <typename VType>
template <typename SecFuncs, typename PriFuncs, typename InterfFuncs>
void VEC_VC<VType>::set_cmbnd_discontinuous(const VEC_VC<VType>& S_sec, const CMBNDInfo& contact, const SecFuncs& sec,
                                            const PriFuncs& pri, const InterfFuncs& interf)
    requires std::is_same_v<VType, DBL3>
{
    const DBL3 hshift_s = contact.hshift_secondary;
    const double hp = contact.hshift_primary.norm(), hs = hshift_s.norm();
    const double h_ = std::max(hp, hs);
    const DBL33 I = mat33_identity<double>();

    for_each_cmbnd_cell(S_sec, contact, [&](int cell, int cell2, const DBL3& relpos, const DBL3& stencil, VType& fresh) {
        const DBL3 S2 = quantity[cell2];
        const DBL3 U2 = S_sec.weighted_average(relpos + hshift_s, stencil);

        const DBL3 A_s = sec.a_func_sec(relpos, hshift_s, stencil);
        const DBL3 A_p = pri.a_func_pri(cell, cell2, hshift_s);
        const double cs = sec.b_func_sec(relpos, hshift_s, stencil) * contact.ratio_secondary;
        const double cp = pri.b_func_pri(cell, cell2) * contact.ratio_primary;
        const DBL3 D_s = sec.diff2_sec(relpos, stencil, hshift_s);
        const DBL3 D_p = pri.diff2_pri(cell, hshift_s);
        const DBL3 j_p = interf.A_func_pri(cell, cell2, relpos, hshift_s, stencil);
        const DBL3 j_s = interf.A_func_sec(cell, cell2, relpos, hshift_s, stencil);
        const DBL33 G_p = interf.B_func_pri(cell, cell2, relpos, hshift_s, stencil);
        const DBL33 G_s = interf.B_func_sec(cell, cell2, relpos, hshift_s, stencil);
        const double as1 = sec.factor_sec(relpos, stencil);
        const double as2 = sec.factor_sec(relpos + hshift_s, stencil);
        const double ap1 = pri.factor_pri(cell);
        const double ap2 = pri.factor_pri(cell2);

        const DBL33 T1 = G_s * (h_ * as2) + I * (2.0 * cs);
        const DBL33 T2 = G_s * (3.0 * h_ * as1) + I * (2.0 * cs);
        const DBL33 D1 = mat33_product(G_p, mat33_inverse(T2));
        const DBL33 D1Gs = mat33_product(D1, G_s);

        const DBL33 W = mat33_difference(D1Gs * (9.0 * h_ * h_ * as1 * ap1), G_p * (3.0 * h_ * ap1) + I * (2.0 * cp));
        const DBL33 R = mat33_difference(G_p * (h_ * as2), mat33_product(D1, T1) * (3.0 * h_ * as1));
        const DBL33 K = mat33_difference(D1Gs * (3.0 * h_ * h_ * as1 * ap2), G_p * (h_ * ap2) + I * (2.0 * cp));

        const DBL3 r = mat33_apply(K, S2) + mat33_apply(R, U2) + mat33_apply(D1, D_s) * (6.0 * h_ * as1 * cs * hs * hs) +
                       D_p * (2.0 * cp * hp * hp) + ((j_p - A_p) * 2.0 - mat33_apply(D1, j_s - A_s) * (6.0 * h_ * as1)) * h_;
        const DBL3 v = mat33_apply(mat33_inverse(W), r);
        fresh = (std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) ? v : DBL3();
        return true;
    });
}
