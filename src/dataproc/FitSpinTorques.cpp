// Fits of the spin torque computed in a ferromagnetic mesh to the Zhang-Li spin-transfer torque
// and to the spin-orbit torque of an adjacent heavy-metal mesh.
//
// Vectors at a cell of M (all per cell, m = M / |M|):
//   u = (Jc . grad) M / |M|        the Zhang-Li direction (J . grad) m
//   w = m x u
//   p = (-Jhm.y, Jhm.x, 0) / h_z   z x J of the heavy metal over one cell thickness
//   q = m x p,  r = m x q
// Each usable cell gives one entry of the projection lists (v . T for v among u, w, r, q) and of
// the basis lists (squared lengths and dot products of the same vectors); the entries are
// numbered in box order (x fastest, then y, then z) over the usable cells only.

#include <algorithm>
#include <cmath>
#include <new>

#include "core/CellThreads.h"
#include "dataproc/FitOperations.h"
#include "dataproc/LeastSquaresFitter.h"

namespace {

// a cut-off value counts as 0 strictly inside this bound
constexpr double ZERO_BOUND = 1e-12;
// extents of the SOT fitting plane count as zero strictly inside this bound (1e-12 in single precision)
const double PLANE_BOUND = static_cast<double>(1e-12f);

bool is_zero(double v) { return std::fabs(v) < ZERO_BOUND; }

// The index of the non-empty cell of V holding a position relative to V's rectangle start; -1
// when the position lies outside V or its cell is empty.
int usable_cell(const VEC_VC<DBL3>& V, const DBL3& rel)
{
    const SZ3 n = V.size();
    const double i = vec_detail::floor_cell(rel.x / V.h.x), j = vec_detail::floor_cell(rel.y / V.h.y),
                 k = vec_detail::floor_cell(rel.z / V.h.z);
    if (!(i >= 0 && j >= 0 && k >= 0 && i < (double)n.x && j < (double)n.y && k < (double)n.z)) return -1;
    const int idx = V.index((int)i, (int)j, (int)k);
    return V.is_not_empty(idx) ? idx : -1;
}

// (J . grad) M / |M| at cell idx of M
DBL3 zhang_li_direction(const VEC_VC<DBL3>& M, int idx, const DBL3& J)
{
    const double Mn = M[idx].norm();
    if (Mn == 0.0) return DBL3();
    const DBL33 g = M.grad_neu(idx);
    return (g.x * J.x + g.y * J.y + g.z * J.z) / Mn;
}

DBL3 unit(const DBL3& v)
{
    const double n = v.norm();
    return n > 0.0 ? v / n : DBL3();
}

// What a fit needs from the mesh arrays.
struct TorqueSources {
    const VEC<DBL3>& T;
    const VEC_VC<DBL3>& M;
    const VEC_VC<DBL3>* Jc = nullptr;
    const VEC_VC<DBL3>* Jhm = nullptr;
};

// The vectors of one cell of M; false when the cell is not usable (empty in M or in a current's mesh).
struct CellVectors {
    DBL3 u, w, r, q;
};

bool cell_vectors(const TorqueSources& src, const INT3& c, CellVectors& v)
{
    const VEC_VC<DBL3>& M = src.M;
    const DBL3 rel = M.cellidx_to_position(c);
    const int idx = M.index(c);
    if (!M.is_not_empty(idx)) return false;
    const DBL3 m = unit(M[idx]);
    if (src.Jc) {
        const int jc = usable_cell(*src.Jc, rel);
        if (jc < 0) return false;
        v.u = zhang_li_direction(M, idx, (*src.Jc)[jc]);
        v.w = m ^ v.u;
    }
    if (src.Jhm) {
        const VEC_VC<DBL3>& Jhm = *src.Jhm;
        // across the interface: half a cell of each mesh up when M lies below the heavy metal
        DBL3 pos = M.rect.s + rel - Jhm.rect.s;
        const double dz = 0.5 * M.h.z + 0.5 * Jhm.h.z;
        pos.z += M.rect.s.z <= Jhm.rect.s.z ? dz : -dz;
        const int hm = usable_cell(Jhm, pos);
        if (hm < 0) return false;
        const DBL3 J = Jhm[hm];
        const DBL3 p = DBL3(-J.y, J.x, 0.0) / M.h.z;
        v.q = m ^ p;
        v.r = m ^ v.q;
    }
    return true;
}

// The usable cells of a box with their vectors and their indexes in M, in box order.
bool usable_cells(const TorqueSources& src, const Box& box, std::vector<CellVectors>& cells, std::vector<int>& cell_index)
{
    const long long count = box.count();
    const INT3 d = box.size();
    std::vector<CellVectors> all;
    std::vector<char> used;
    try {
        all.resize(count);
        used.assign(count, 0);
        cells.clear();
        cells.reserve(count);
        cell_index.clear();
        cell_index.reserve(count);
    }
    catch (const std::bad_alloc&) {
        return false;
    }
    const int n = static_cast<int>(count);
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n))
    for (int o = 0; o < n; o++) {
        const INT3 c(box.s.x + o % d.x, box.s.y + (o / d.x) % d.y, box.s.z + o / (d.x * d.y));
        used[o] = cell_vectors(src, c, all[o]);
    }
    for (int o = 0; o < n; o++)
        if (used[o]) {
            cells.push_back(all[o]);
            cell_index.push_back(src.M.index(INT3(box.s.x + o % d.x, box.s.y + (o / d.x) % d.y, box.s.z + o / (d.x * d.y))));
        }
    return true;
}

// torque projections of the usable cells, and the basis lists
struct Projections {
    std::vector<DBL2> uT, wT, rT, qT;
    LeastSquaresFitter::SOTSTTBasis basis;
};

bool project(const VEC<DBL3>& T, const std::vector<CellVectors>& cells,
             const std::vector<int>& cell_index, bool stt, bool sot, Projections& pr)
{
    const size_t K = cells.size();
    LeastSquaresFitter::SOTSTTBasis& B = pr.basis;
    try {
        if (stt) {
            pr.uT.resize(K);
            pr.wT.resize(K);
            B.u2.resize(K);
            B.w2.resize(K);
        }
        if (sot) {
            pr.rT.resize(K);
            pr.qT.resize(K);
            B.r2.resize(K);
            B.q2.resize(K);
        }
        if (stt && sot) {
            for (auto* list : {&B.ru, &B.qu, &B.rw, &B.qw}) list->resize(K);
        }
    }
    catch (const std::bad_alloc&) {
        return false;
    }
    const int n = static_cast<int>(K);
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n))
    for (int c = 0; c < n; c++) {
        const CellVectors& v = cells[c];
        const DBL3 t = T[cell_index[c]];
        const double x = c;
        if (stt) {
            pr.uT[c] = DBL2(x, v.u * t);
            pr.wT[c] = DBL2(x, v.w * t);
            B.u2[c] = v.u * v.u;
            B.w2[c] = v.w * v.w;
        }
        if (sot) {
            pr.rT[c] = DBL2(x, v.r * t);
            pr.qT[c] = DBL2(x, v.q * t);
            B.r2[c] = v.r * v.r;
            B.q2[c] = v.q * v.q;
        }
        if (stt && sot) {
            B.ru[c] = v.r * v.u;
            B.qu[c] = v.q * v.u;
            B.rw[c] = v.r * v.w;
            B.qw[c] = v.q * v.w;
        }
    }
    return true;
}

// The projections and basis lists of the usable cells of a box; the error set when the box holds
// no usable cell (12) or memory runs out (5).
bool gather(const TorqueSources& src, const Box& box, bool stt, bool sot, Projections& pr, ErrorRecord& error)
{
    if (box.count() <= 0) {
        error.set_error(ERRCODE_INCORRECTARRAYS);
        return false;
    }
    std::vector<CellVectors> cells;
    std::vector<int> cell_index;
    if (!usable_cells(src, box, cells, cell_index)) {
        error.set_error(ERRCODE_OUTOFMEMORY);
        return false;
    }
    if (cells.empty()) {
        error.set_error(ERRCODE_INCORRECTARRAYS);
        return false;
    }
    if (!project(src.T, cells, cell_index, stt, sot, pr)) {
        error.set_error(ERRCODE_OUTOFMEMORY);
        return false;
    }
    return true;
}

bool same_grid(const VEC<DBL3>& T, const VEC_VC<DBL3>& M) { return T.linear_size() == M.linear_size() && M.linear_size() > 0; }

// The SOT fitting box: M's layer of cells at the plane where M and the heavy metal meet inside
// the region; code 11 when they do not meet in a plane of constant z there.
bool sot_box(const VEC_VC<DBL3>& M, const VEC_VC<DBL3>& Jhm, const Rect& region, Box& box, ErrorRecord& error)
{
    const Rect plane = M.rect.get_intersection(Jhm.rect).get_intersection(region);
    const DBL3 ext = plane.size();
    auto zero = [](double e) { return std::fabs(e) < PLANE_BOUND; };
    auto nonzero = [](double e) { return std::fabs(e) > PLANE_BOUND; };
    const int zeros = zero(ext.x) + zero(ext.y) + zero(ext.z);
    const int nonzeros = nonzero(ext.x) + nonzero(ext.y) + nonzero(ext.z);
    const bool is_plane = zeros == 1 && nonzeros == 2;
    if (plane.is_null() || !is_plane || !(std::fabs(ext.z) <= PLANE_BOUND)) {
        error.set_error(ERRCODE_INCORRECTCONFIG);
        return false;
    }
    box = M.box_from_rect_max(plane);
    return true;
}

}  // namespace

namespace dpfit {

ErrorRecord fit_stt(const VEC<DBL3>& T, const VEC_VC<DBL3>& M, const VEC_VC<DBL3>& Jc, const Rect& rect, DBL2& P, DBL2& beta,
                    double& Rsq)
{
    ErrorRecord error("DPArrays::fit_stt");
    if (!same_grid(T, M)) return error.set_error(ERRCODE_INCORRECTARRAYS);
    const Box box = M.box_from_rect_max(rect + M.rect.s);
    Projections pr;
    if (!gather({T, M, &Jc, nullptr}, box, true, false, pr, error)) return error;

    LeastSquaresFitter fitter(1000, 1e-8);
    std::vector<double> params, errors;
    double rsq = 0.0;
    fitter.FitSTT(pr.uT, pr.wT, pr.basis.u2, pr.basis.w2, params, errors, &rsq);
    if (const int code = fit_error_code(fitter.last_outcome())) return error.set_error(code);
    P = DBL2(params[0], errors[0]);
    beta = DBL2(params[1], errors[1]);
    Rsq = rsq;
    return error;
}

ErrorRecord fit_sot(const VEC<DBL3>& T, const VEC_VC<DBL3>& M, const VEC_VC<DBL3>& Jhm, const Rect& rect, DBL2& SHAeff, DBL2& flST,
                    double& Rsq)
{
    ErrorRecord error("DPArrays::fit_sot");
    if (!same_grid(T, M)) return error.set_error(ERRCODE_INCORRECTARRAYS);
    Box box;
    if (!sot_box(M, Jhm, rect + M.rect.s, box, error)) return error;
    Projections pr;
    if (!gather({T, M, nullptr, &Jhm}, box, false, true, pr, error)) return error;

    LeastSquaresFitter fitter(1000, 1e-8);
    std::vector<double> params, errors;
    double rsq = 0.0;
    fitter.FitSOT(pr.rT, pr.qT, pr.basis.r2, pr.basis.q2, params, errors, &rsq);
    if (const int code = fit_error_code(fitter.last_outcome())) return error.set_error(code);
    SHAeff = DBL2(params[0], errors[0]);
    flST = DBL2(params[1], errors[1]);
    Rsq = rsq;
    return error;
}

ErrorRecord fit_sotstt(const VEC<DBL3>& T, const VEC_VC<DBL3>& M, const VEC_VC<DBL3>& Jhm, const VEC_VC<DBL3>& Jc, const Rect& rect,
                       DBL2& SHAeff, DBL2& flST, DBL2& P, DBL2& beta, double& Rsq)
{
    ErrorRecord error("DPArrays::fit_sotstt");
    if (!same_grid(T, M)) return error.set_error(ERRCODE_INCORRECTARRAYS);
    Box box;
    if (!sot_box(M, Jhm, rect + M.rect.s, box, error)) return error;
    Projections pr;
    if (!gather({T, M, &Jc, &Jhm}, box, true, true, pr, error)) return error;

    LeastSquaresFitter fitter(1000, 1e-8);
    std::vector<double> params, errors;
    double rsq = 0.0;
    fitter.FitSOTSTT(pr.uT, pr.wT, pr.rT, pr.qT, pr.basis, params, errors, &rsq);
    if (const int code = fit_error_code(fitter.last_outcome())) return error.set_error(code);
    P = DBL2(params[0], errors[0]);
    beta = DBL2(params[1], errors[1]);
    SHAeff = DBL2(params[2], errors[2]);
    flST = DBL2(params[3], errors[3]);
    Rsq = rsq;
    return error;
}

ErrorRecord fit_stt_variation(const VEC<DBL3>& T, const VEC_VC<DBL3>& M, const VEC_VC<DBL3>& Jc, VEC<double>& output, bool fit_P,
                              double abs_err, double Rsq, double T_ratio, int stencil)
{
    ErrorRecord error("DPArrays::fit_stt_variation");
    if (!same_grid(T, M)) return error.set_error(ERRCODE_INCORRECTARRAYS);
    // the map takes M's cells (a new cell size or rectangle drops the transfer tables), all 0
    if (!output.assign(M.h, M.rect, 0.0)) return error.set_error(ERRCODE_OUTOFMEMORY);

    const int N = static_cast<int>(M.linear_size());
    double Tmax = 0.0;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N)) reduction(max : Tmax)
    for (int i = 0; i < N; i++) Tmax = std::max(Tmax, T[i].norm());

    // the projections and basis values of every cell, once for the whole mesh
    std::vector<double> uT, wT, u2, w2;
    std::vector<char> usable;
    try {
        for (auto* list : {&uT, &wT, &u2, &w2}) list->assign(N, 0.0);
        usable.assign(N, 0);
    }
    catch (const std::bad_alloc&) {
        return error.set_error(ERRCODE_OUTOFMEMORY);
    }
    const TorqueSources src{T, M, &Jc, nullptr};
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
    for (int i = 0; i < N; i++) {
        CellVectors v;
        if (!cell_vectors(src, M.ijk(i), v)) continue;
        usable[i] = 1;
        uT[i] = v.u * T[i];
        wT[i] = v.w * T[i];
        u2[i] = v.u * v.u;
        w2[i] = v.w * v.w;
    }

    const int L = std::max(1, stencil % 2 ? stencil : stencil + 1), half = (L - 1) / 2;
    const int nx = (int)M.n.x, ny = (int)M.n.y, nz = (int)M.n.z;
    LeastSquaresFitter fitter(1000, 1e-8);
    std::vector<DBL2> s_uT, s_wT;
    std::vector<double> s_u2, s_w2, params, errors;
    s_uT.reserve(L * L);
    s_wT.reserve(L * L);
    s_u2.reserve(L * L);
    s_w2.reserve(L * L);
    for (int x = half; x < nx - half; x++)
        for (int y = half; y < ny - half; y++)
            for (int z = 0; z < nz; z++) {
                const int idx = M.index(x, y, z);
                if (!M.is_not_empty(idx)) continue;
                if (!is_zero(T_ratio) && !(T_ratio < T[idx].norm() / Tmax)) continue;
                // the usable cells of the stencil, numbered in stencil order
                s_uT.clear();
                s_wT.clear();
                s_u2.clear();
                s_w2.clear();
                for (int dy = -half; dy <= half; dy++)
                    for (int dx = -half; dx <= half; dx++) {
                        const int j = M.index(x + dx, y + dy, z);
                        if (!usable[j]) continue;
                        const double c = static_cast<double>(s_uT.size());
                        s_uT.emplace_back(c, uT[j]);
                        s_wT.emplace_back(c, wT[j]);
                        s_u2.push_back(u2[j]);
                        s_w2.push_back(w2[j]);
                    }
                double rsq = 0.0;
                fitter.FitSTT(s_uT, s_wT, s_u2, s_w2, params, errors, &rsq);
                if (!fitter.last_fit_succeeded()) continue;
                const double b = params[1], b_err = errors[1];
                const bool error_ok = is_zero(abs_err) || (b != 0.0 && std::fabs(b_err / b) < abs_err);
                const bool rsq_ok = is_zero(Rsq) || Rsq < rsq;
                if (error_ok && rsq_ok) output[idx] = fit_P ? params[0] : b;
            }
    return error;
}

}  // namespace dpfit
