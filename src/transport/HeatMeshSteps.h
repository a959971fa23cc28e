#pragma once

// The heat-flow steps on a mesh, shared by the heat modules of micromagnetic and atomistic
// meshes: fitting the thermal grid and sizing Temp, Temp_l and heat_rhs, the explicit (FTCS)
// steps of the one- and two-temperature models, the stability bound, the parameters at contact
// cells, the composite-media callbacks, the base temperature and the moving-mesh shift. MeshT is the concrete mesh (its
// parameters are evaluated per thermal cell through MeshParamsEvaluation); the moment array
// that gives the temperature its shape is passed in (M of a micromagnetic mesh, M1 of an
// atomistic one).

#include <algorithm>
#include <cmath>
#include <new>

#include <omp.h>

#include "core/CellThreads.h"
#include "core/ConfigChange.h"
#include "core/ErrorRecord.h"
#include "meshes/HeatBase.h"
#include "meshes/MeshDefs.h"
#include "meshes/ModulesCUDA.h"
#include "transport/HeatCUDA.h"
#include "transport/HeatCell.h"
#include "transport/HeatModule.h"
#include "transport/SHeat.h"

namespace heat_mesh {

// the messages on which the thermal grid is fitted again and the arrays resized
inline bool resizing_message(int cfgMessage)
{
    switch (cfgMessage) {
    case CONFIGCHANGE_SIMULATIONLOADED:
    case CONFIGCHANGE_SUPERMESHLOADED:
    case CONFIGCHANGE_GPUSTATE:
    case CONFIGCHANGE_MESHSHAPE:
    case CONFIGCHANGE_MESHRECT:
    case CONFIGCHANGE_MESHADDED:
    case CONFIGCHANGE_MESHDELETED:
    case CONFIGCHANGE_MODULEADDED:
    case CONFIGCHANGE_MODULEDELETED:
    case CONFIGCHANGE_TEMPERATUREMODEL:
        return true;
    default:
        return false;
    }
}

// cells along one axis: extent / cell size rounded, at least 2
inline size_t thermal_cells(double extent, double hc)
{
    const double r = std::round(extent / hc);
    if (!(r >= 2.0)) return 2;
    if (!(r < 2147483647.0)) return 2147483647;
    return static_cast<size_t>(r);
}

// centre of cell idx of a grid, relative to its rectangle
inline DBL3 cell_centre(const VEC<double>& grid, int idx)
{
    const int nx = static_cast<int>(grid.n.x), ny = static_cast<int>(grid.n.y);
    const int i = idx % nx, j = (idx / nx) % ny, k = idx / (nx * ny);
    return DBL3((i + 0.5) * grid.h.x, (j + 0.5) * grid.h.y, (k + 0.5) * grid.h.z);
}

inline bool same_grid(const VEC<double>& a, const VEC<double>& b) { return a.n == b.n && a.rect == b.rect; }

// The Joule power density (W/m3) at thermal cell idx: conductivity and field averaged over the
// thermal cell, or read directly when the electric grid is the thermal grid.
struct JouleSource {
    const VEC_VC<double>& elC;
    const VEC_VC<DBL3>& E;
    const VEC<double>& Temp;
    bool same;

    JouleSource(const MeshBase& mesh)
        : elC(mesh.elC), E(mesh.E), Temp(mesh.Temp),
          same(same_grid(mesh.elC, mesh.Temp) && mesh.E.linear_size() == mesh.elC.linear_size())
    {
    }

    [[gnu::always_inline]] double operator()(int idx) const
    {
        if (same) return heat_cell::joule_power(elC[idx], E[idx]);
        const DBL3 p = cell_centre(Temp, idx);
        return heat_cell::joule_power(elC.weighted_average(p, Temp.h), E.weighted_average(p, Temp.h));
    }
};

// The thermal grid fitted to the mesh (at least 2 cells per axis) and Temp (with Temp_l in the
// two-temperature model) sized on it with the shape of the moments, or of elC in a mesh without
// moments, or else of the shape such a mesh keeps (mesh_shape, when given with cells); a new
// Temp_l starts as a copy of Temp. A Temp that exists keeps its own shape on its own grid and
// takes the moments' (or the kept shape's) on a new one. False when memory could not be had;
// transport_error holds a failure of the transport module asked to size elC first.
template <typename MeshT, typename Shape>
bool size_temperature_arrays(MeshT& mesh, const VEC_VC<Shape>& moments, HeatBase& heat, int cfgMessage, ErrorRecord& transport_error,
                             const VEC_VC<double>* mesh_shape = nullptr)
{
    const DBL3 size = mesh.meshRect.size();
    mesh.n_t = SZ3(thermal_cells(size.x, mesh.h_t.x), thermal_cells(size.y, mesh.h_t.y), thermal_cells(size.z, mesh.h_t.z));
    mesh.h_t = DBL3(size.x / mesh.n_t.x, size.y / mesh.n_t.y, size.z / mesh.n_t.z);

    TEquation<double, double, double, double>& Q_equation = heat.Q_equation;
    if (Q_equation.is_set()) {
        Q_equation.set_constant("Lx", size.x, false);
        Q_equation.set_constant("Ly", size.y, false);
        Q_equation.set_constant("Lz", size.z, false);
        Q_equation.recompile();
    }

    const bool lattice_was_empty = mesh.Temp_l.linear_size() == 0;
    const bool lattice = heat.tmtype == 2;

    VEC_VC<double>& Temp = mesh.Temp;
    VEC_VC<double>& Temp_l = mesh.Temp_l;
    const DBL3 h_t = mesh.h_t;
    const Rect& rect = mesh.meshRect;
    const double T0 = mesh.base_temperature;
    bool ok = true;
    // the lattice temperature: resized with the shape of Temp, or made from it when it is new
    auto size_lattice = [&]() {
        if (!lattice) return true;
        if (Temp_l.linear_size()) return Temp_l.resize_with_shape(h_t, rect, Temp);
        return Temp_l.assign_with_shape(h_t, rect, T0, Temp);
    };

    // the shape a Temp of the grid (h_t, rect) takes: on its own grid it keeps its own
    auto regrid = [&](const auto& shape) {
        const bool own_grid = Temp.rect == rect && (Temp.h - h_t).norm() <= TOLERANCE_D;
        return own_grid || !(shape.rect == rect) ? Temp.resize(h_t, rect) : Temp.resize_with_shape(h_t, rect, shape);
    };
    const bool kept_shape = !moments.linear_size() && mesh_shape && mesh_shape->linear_size();

    if (moments.linear_size()) {
        const bool had = Temp.linear_size() != 0;
        ok = had ? regrid(moments) : Temp.assign_with_shape(h_t, rect, T0, moments);
        if (ok) ok = size_lattice();
    }
    else if (mesh.elC.linear_size()) {
        // the conductivity must be current before it gives the temperature its shape
        if (mesh.IsModuleSet(MOD_TRANSPORT)) {
            transport_error = mesh.GetModule(MOD_TRANSPORT)->UpdateConfiguration(cfgMessage);
            if (transport_error) return true;
        }
        const bool had = Temp.linear_size() != 0;
        ok = had ? Temp.resize_with_shape(h_t, rect, mesh.elC) : Temp.assign_with_shape(h_t, rect, T0, mesh.elC);
        if (ok) ok = size_lattice();
    }
    else if (kept_shape) {
        const bool had = Temp.linear_size() != 0;
        ok = had ? regrid(*mesh_shape) : Temp.assign_with_shape(h_t, rect, T0, *mesh_shape);
        if (ok) ok = size_lattice();
    }
    else {
        const bool had = Temp.linear_size() != 0;
        ok = had ? Temp.resize(h_t, rect) : Temp.assign(h_t, rect, T0);
        if (ok) ok = size_lattice();
    }

    // the lattice starts at the electron temperature
    if (ok && lattice_was_empty && Temp_l.linear_size()) {
        const int N = static_cast<int>(std::min(Temp.linear_size(), Temp_l.linear_size()));
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
        for (int idx = 0; idx < N; idx++) Temp_l[idx] = Temp[idx];
    }
    if (!ok) return false;

    try {
        heat.heat_rhs.assign(mesh.n_t.dim(), 0.0);
        heat.heat_rhs.shrink_to_fit();
    }
    catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The configuration of a heat module for one message: the arrays sized on the resizing
// messages (a model without a step sizes nothing); code 4 when memory could not be had.
template <typename MeshT, typename Shape>
ErrorRecord update_configuration(MeshT& mesh, const VEC_VC<Shape>& moments, HeatBase& heat, int cfgMessage, const char* context,
                                 const VEC_VC<double>* mesh_shape = nullptr)
{
    ErrorRecord error(context);
    if (resizing_message(cfgMessage) && (heat.tmtype == 1 || heat.tmtype == 2)) {
        ErrorRecord transport_error;
        if (!size_temperature_arrays(mesh, moments, heat, cfgMessage, transport_error, mesh_shape)) return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
        if (transport_error) return transport_error;
    }
    return error;
}

// The Laplacian of Temp with its Robin faces for one conductivity K at every cell: the value of
// VEC_VC::delsq_robin(idx, K) bit for bit, with the Robin coefficients of each face, the strides
// and 1/h^2 worked out once, where the operator works them out at every call. A cell with a
// periodic neighbour is passed to the operator.
class RobinLaplacian {
public:
    RobinLaplacian(const VEC_VC<double>& Temp, double K)
        : Temp_(Temp), K_(K), V_(Temp.data()), flags_(Temp.ngbrFlags.data()),
          flags2_(Temp.ngbrFlags2.empty() ? nullptr : Temp.ngbrFlags2.data()), st_{1, static_cast<int>(Temp.n.x), static_cast<int>(Temp.n.x * Temp.n.y)},
          c_(vc_detail::interior_inv_h2(Temp.h))
    {
        const double hh[3] = {Temp.h.x, Temp.h.y, Temp.h.z};
        const DBL2 minus[3] = {Temp.robin_nx, Temp.robin_ny, Temp.robin_nz}, plus[3] = {Temp.robin_px, Temp.robin_py, Temp.robin_pz};
        for (int a = 0; a < 3; a++) {
            h2_[a] = hh[a] * hh[a];
            minus_[a] = Face(minus[a], hh[a], K);
            plus_[a] = Face(plus[a], hh[a], K);
            void_[a] = Face(Temp.robin_v, hh[a], K);
        }
    }

    [[gnu::always_inline]] double operator()(int idx) const
    {
        const int f = flags_[idx];
        if (vc_detail::is_interior(f)) return vc_detail::interior_delsq(V_, idx, st_[1], st_[2], c_);
        if (!(f & NGBR_NOTEMPTY)) return 0.0;
        if (f & NGBR_PBC) return Temp_.delsq_robin(idx, K_);
        const int f2 = flags2_ ? flags2_[idx] : 0;
        return along<0>(idx, f, f2, c_.x) + along<1>(idx, f, f2, c_.y) + along<2>(idx, f, f2, c_.z);
    }

    // The terms along y and z that the cells first .. last - 1 of a row share, when they all have
    // one flag word (non-empty, both neighbours along x, no periodic neighbour) and
    // one extended word; false otherwise. heat_cell::face_row with them gives operator() there.
    bool row_terms(int first, int last, heat_cell::RowAxisTerm& y, heat_cell::RowAxisTerm& z) const
    {
        if (last <= first) return false;
        const int f = flags_[first], f2 = flags2_ ? flags2_[first] : 0;
        int differ = 0;
#pragma omp simd reduction(| : differ)
        for (int idx = first; idx < last; idx++) differ |= flags_[idx] ^ f;
        if (flags2_) {
#pragma omp simd reduction(| : differ)
            for (int idx = first; idx < last; idx++) differ |= flags2_[idx] ^ f2;
        }
        if (differ || (f & NGBR_X) != NGBR_X) return false;
        heat_cell::RowAxisTerm t[3];
        if (!terms_of(f, f2, t)) return false;
        y = t[1];
        z = t[2];
        return true;
    }

    // The terms of the three axes of a cell of flag word f and extended word f2 (non-empty, no
    // periodic neighbour; false otherwise): heat_cell::cell_laplacian with them gives
    // operator() at such a cell.
    bool terms_of(int f, int f2, heat_cell::RowAxisTerm (&t)[3]) const
    {
        if (!(f & NGBR_NOTEMPTY) || (f & NGBR_PBC) || vc_detail::is_interior(f)) return false;
        if (!flags2_) f2 = 0;
        axis_term<0>(f, f2, c_.x, t[0]);
        axis_term<1>(f, f2, c_.y, t[1]);
        axis_term<2>(f, f2, c_.z, t[2]);
        return true;
    }
    int flags2_at(int idx) const { return flags2_ ? flags2_[idx] : 0; }

private:
    template <int axis>
    void axis_term(int f, int f2, double c, heat_cell::RowAxisTerm& t) const
    {
        using AB = vc_detail::AxisBits<axis>;
        using F = heat_cell::RowAxisForm;
        const int st = st_[axis];
        t = heat_cell::RowAxisTerm{};
        t.h2 = h2_[axis];
        if ((f & (AB::P | AB::N)) == (AB::P | AB::N)) {
            t.form = F::Both;
            t.st = st;
            t.c = c;
            return;
        }
        if (!(f & (AB::P | AB::N))) return;
        t.form = F::OneSided;
        if (f2 & (AB::R2N | AB::R2P)) {
            const bool minus_side = (f2 & AB::R2N) != 0;
            const Face& face = (f2 & NGBR2_ROBIN_VOID) ? void_[axis] : (minus_side ? minus_[axis] : plus_[axis]);
            t.st = minus_side ? st : -st;
            t.near = face.near;
            t.ambient = face.ambient;
            t.self = face.self;
        }
        else t.st = (f & AB::P) ? st : -st;
    }

    // (1 + ah/2, ah T_ambient, 1 + 3ah/2) of a Robin pair (alpha, T_ambient), ah = alpha h / K
    struct Face {
        double near = 0.0, ambient = 0.0, self = 0.0;
        Face() = default;
        Face(const DBL2& pair, double hh, double K)
        {
            const double ah = pair.x * hh / K;
            near = 1.0 + ah / 2.0;
            ambient = ah * pair.y;
            self = 1.0 + 3.0 * ah / 2.0;
        }
    };

    // the second difference along one axis, as VEC_VC::d2_robin takes it without periodic neighbours
    template <int axis>
    [[gnu::always_inline]] double along(int idx, int f, int f2, double c) const
    {
        using AB = vc_detail::AxisBits<axis>;
        const int st = st_[axis];
        if ((f & (AB::P | AB::N)) == (AB::P | AB::N)) return (V_[idx + st] + V_[idx - st] - V_[idx] * 2.0) * c;
        if (!(f & (AB::P | AB::N))) return 0.0;
        if (f2 & (AB::R2N | AB::R2P)) {
            // - side Robin face: the + neighbour exists, and the reverse
            const bool minus_side = (f2 & AB::R2N) != 0;
            const Face& face = (f2 & NGBR2_ROBIN_VOID) ? void_[axis] : (minus_side ? minus_[axis] : plus_[axis]);
            const double Vn = minus_side ? V_[idx + st] : V_[idx - st];
            return (face.near * Vn + face.ambient - face.self * V_[idx]) / h2_[axis];
        }
        if (f & AB::P) return (V_[idx + st] - V_[idx]) / h2_[axis];
        return (V_[idx - st] - V_[idx]) / h2_[axis];
    }

    const VEC_VC<double>& Temp_;
    double K_;
    const double* V_;
    const int* flags_;
    const int* flags2_;
    int st_[3];
    DBL3 c_;
    double h2_[3];
    Face minus_[3], plus_[3], void_[3];
};

// Runs rhs(row, slot) over every row of cells along x and update(row, slot) over every row,
// where update(r) changes what rhs reads only in row r and rhs(r) reads rows r - lag to r + lag;
// rhs leaves the right-hand side of the row in the row slot it is given (of as many as there are
// rows), and update finds it there. Each row is updated once the rows that read it have their
// right-hand side, lag rows behind: one sweep over the cells instead of two. The threads take
// slabs of rows; the first and last lag rows of each slab, which the neighbouring slabs read,
// have their right-hand side before any row changes. The other rows of a slab of at least
// 3 lag + 1 rows take turns in lag + 1 slots, which stay in cache; a slab shorter than 2 lag rows
// (or lag >= rows) takes two sweeps. Each row is computed in the same way whatever the team and
// the slots, so the result does not depend on them.
template <typename Rhs, typename Update>
void sweep_rows_lagged(int rows, int lag, int threads, const Rhs& rhs, const Update& update)
{
    if (rows <= 0) return;
    if (lag < 1) lag = 1;
#pragma omp parallel num_threads(threads)
    {
        const int t = omp_get_thread_num(), nt = omp_get_num_threads();
        const int r0 = static_cast<int>(static_cast<long long>(rows) * t / nt), r1 = static_cast<int>(static_cast<long long>(rows) * (t + 1) / nt);
        const int shortest = rows / nt;
        if (shortest >= 2 * lag) {
            // the slot of a middle row: a turn in the lag + 1 slots after the first lag rows
            const bool ring = shortest >= 3 * lag + 1;
            auto slot = [&](int r) { return (ring && r < r1 - lag) ? r0 + lag + (r - r0 - lag) % (lag + 1) : r; };
            for (int r = r0; r < r0 + lag; r++) rhs(r, r);
            for (int r = r1 - lag; r < r1; r++) rhs(r, r);
#pragma omp barrier
            for (int r = r0 + lag; r < r1 - lag; r++) {
                rhs(r, slot(r));
                update(r - lag, r - lag < r0 + lag ? r - lag : slot(r - lag));
            }
            for (int r = r1 - 2 * lag; r < r1; r++) update(r, r < r0 + lag ? r : slot(r));
        }
        else {
            for (int r = r0; r < r1; r++) rhs(r, r);
#pragma omp barrier
            for (int r = r0; r < r1; r++) update(r, r);
        }
    }
}

// One explicit step dT of the mesh alone, the faces of its box insulated or Robin faces (the heat
// that crosses contacts with other meshes is added by SHeat, HeatContacts.h): the right-hand side
// of every non-empty cell (0 for the empty cells), in the row slots of heat_rhs, then the
// temperatures advanced, row by row (sweep_rows_lagged). One temperature: T += dT heat_rhs at
// every cell. Two temperatures: heat_rhs is the electron temperature's; the lattice relaxes
// towards the electron temperature before the step. In a row away from the y and z faces with
// uniform parameters the interior cells take the interior stencil in one pass that vectorises,
// and the other cells are done one by one.
template <bool two_temperatures, typename MeshT>
void step(MeshT& mesh, HeatBase& heat, double dT)
{
    VEC_VC<double>& Temp = mesh.Temp;
    VEC_VC<double>& Temp_l = mesh.Temp_l;
    const TEquation<double, double, double, double>& Q_equation = heat.Q_equation;
    const int N = static_cast<int>(Temp.linear_size());
    const int nx = static_cast<int>(Temp.n.x), ny = static_cast<int>(Temp.n.y), nz = static_cast<int>(Temp.n.z);

    const auto rho_c = mesh.cell_parameter_tcoarse(mesh.density);
    const auto c_c = two_temperatures ? mesh.cell_parameter_tcoarse(mesh.shc_e) : mesh.cell_parameter_tcoarse(mesh.shc);
    const auto K_c = mesh.cell_parameter_tcoarse(mesh.thermCond);
    const auto G_c = mesh.cell_parameter_tcoarse(mesh.G_e);
    const auto Q_c = mesh.cell_parameter_tcoarse(mesh.Q);

    const bool joule = mesh.E.linear_size() != 0 && mesh.elC.linear_size() != 0;
    const bool equation = Q_equation.is_set();
    const bool q_param = !equation && heat_cell::nonzero_source(mesh.Q.value_at_0K);
    const bool sources = joule || equation || q_param;
    const bool uniform = !two_temperatures && !rho_c.varies() && !c_c.varies() && !K_c.varies();
    const double t = mesh.GetStageTime();
    const JouleSource joule_at(mesh);
    const int* flags = Temp.ngbrFlags.data();
    double* T = Temp.data();
    double* rhs = heat.heat_rhs.data();
    const DBL3 inv_h2 = vc_detail::interior_inv_h2(Temp.h);
    const int sy = nx, sz = nx * ny;
    const double a_uniform = K_c(0) / (rho_c(0) * c_c(0)), inv_uniform = 1.0 / (rho_c(0) * c_c(0));
    // uniform parameters, a uniform Q and Joule heating on the thermal grid: sources read in place
    const bool fast_sources = sources && uniform && !equation && !Q_c.varies() && (!joule || joule_at.same);
    const double q_uniform = q_param ? Q_c(0) : 0.0;
    const double* sigma = joule ? mesh.elC.data() : nullptr;
    const DBL3* e = joule ? mesh.E.data() : nullptr;

    const RobinLaplacian robin(Temp, K_c(0));
    // The ends of the rows inside the y and z faces: the words of the two ends of the first such
    // row and their terms, taken for every end cell with the same words (the other ends cell by
    // cell).
    struct RowEnd {
        int f = -1, f2 = 0;
        bool known = false;
        heat_cell::RowAxisTerm t[3];
    } ends[2];
    if (uniform && nx > 2 && ny > 2 && nz > 2)
        for (int e = 0; e < 2; e++) {
            const int idx = (e ? nx - 1 : 0) + sy + sz;
            ends[e].f = flags[idx];
            ends[e].f2 = robin.flags2_at(idx);
            ends[e].known = robin.terms_of(ends[e].f, ends[e].f2, ends[e].t);
        }
    // conduction (and coupling) at one cell
    auto conduction = [&](int idx) {
        if (uniform) return a_uniform * robin(idx);
        const double rho = rho_c(idx), c = c_c(idx), K = K_c(idx);
        if constexpr (two_temperatures)
            return heat_cell::electron_conduction(K, Temp.delsq_robin(idx, K), G_c(idx), T[idx], Temp_l[idx], rho, c);
        else return heat_cell::conduction(K, Temp.delsq_robin(idx, K), rho, c);
    };
    auto source = [&](int idx) {
        double q = 0.0;
        if (joule) q += joule_at(idx);
        if (equation) {
            const DBL3 p = cell_centre(Temp, idx);
            q += Q_equation.evaluate(p.x, p.y, p.z, t);
        }
        else if (q_param) q += Q_c(idx);
        return heat_cell::source_rate(q, rho_c(idx), c_c(idx));
    };

    auto rhs_row = [&](int row, int slot) {
        const int j = row % ny, k = row / ny, base = row * nx;
        double* out = rhs + static_cast<size_t>(slot) * nx;
        if (uniform && nx > 2 && j > 0 && j < ny - 1 && k > 0 && k < nz - 1) {
            heat_cell::interior_row_widest(T, out + 1, base + 1, base + nx - 1, sy, sz, inv_h2, a_uniform);
            // the cells of the row that are not interior done again one by one
            auto redo = [&](int idx) {
                const int f = flags[idx];
                if (!(f & NGBR_NOTEMPTY)) out[idx - base] = 0.0;
                else out[idx - base] = conduction(idx);
            };
            if (!heat_cell::all_interior_widest(flags, base + 1, base + nx - 1))
                for (int idx = base + 1; idx < base + nx - 1; idx++) {
                    const int f = flags[idx];
                    if (!vc_detail::is_interior(f)) redo(idx);
                }
            for (int e = 0; e < 2; e++) {
                const int idx = e ? base + nx - 1 : base;
                if (ends[e].known && flags[idx] == ends[e].f && robin.flags2_at(idx) == ends[e].f2)
                    out[idx - base] = heat_cell::cell_laplacian(ends[e].t, T + idx, a_uniform);
                else redo(idx);
            }
        }
        else if (heat_cell::RowAxisTerm y, z; uniform && nx > 2 && robin.row_terms(base + 1, base + nx - 1, y, z)) {
            // a row on a y or z face whose cells share their neighbours: one pass, the ends one by one
            heat_cell::face_row_any(T, out + 1, base + 1, base + nx - 1, inv_h2.x, y, z, a_uniform);
            for (int idx : {base, base + nx - 1}) {
                const int f = flags[idx];
                out[idx - base] = !(f & NGBR_NOTEMPTY) ? 0.0 : conduction(idx);
            }
        }
        else
            for (int idx = base; idx < base + nx; idx++) {
                const int f = flags[idx];
                out[idx - base] = !(f & NGBR_NOTEMPTY) ? 0.0 : conduction(idx);
            }
        if (fast_sources) heat_cell::add_uniform_sources(out, flags, sigma, e, base, base + nx, q_uniform, inv_uniform);
        else if (sources)
            for (int idx = base; idx < base + nx; idx++) {
                const int f = flags[idx];
                if (f & NGBR_NOTEMPTY) out[idx - base] += source(idx);
            }
    };

    // the rows a right-hand side reads: along y the next rows, periodic along y within the layer
    // band of ny rows, periodic along z across the whole array
    const int lag = Temp.pbc_z ? ny * nz : ny;
    const int threads = cell_loop_threads(N);
    if constexpr (two_temperatures) {
        const auto rho_l = mesh.cell_parameter_tcoarse(mesh.density);
        const auto cl_c = mesh.cell_parameter_tcoarse(mesh.shc);
        const auto ce_c = mesh.cell_parameter_tcoarse(mesh.shc_e);
        double* Tl = Temp_l.data();
        auto update_row = [&](int row, int slot) {
            const int base = row * nx;
            const double* in = rhs + static_cast<size_t>(slot) * nx;
            for (int idx = base; idx < base + nx; idx++) {
                const int f = flags[idx];
                if (!(f & NGBR_NOTEMPTY)) continue;
                Tl[idx] += heat_cell::lattice_change(G_c(idx), dT, T[idx], Tl[idx], rho_l(idx), cl_c(idx), ce_c(idx));
                T[idx] += dT * in[idx - base];
            }
        };
        sweep_rows_lagged(ny * nz, lag, threads, rhs_row, update_row);
    }
    else {
        auto update_row = [&](int row, int slot) {
            heat_cell::ftcs_update_row_widest(T + static_cast<size_t>(row) * nx, rhs + static_cast<size_t>(slot) * nx, nx, dT);
        };
        sweep_rows_lagged(ny * nz, lag, threads, rhs_row, update_row);
    }
}

// one explicit step dT of the one-temperature model
template <typename MeshT>
void iterate_1tm(MeshT& mesh, HeatBase& heat, double dT)
{
    VEC_VC<double>& Temp = mesh.Temp;
    const int N = static_cast<int>(Temp.linear_size());
    if (!N || heat.heat_rhs.size() != static_cast<size_t>(N) || Temp.ngbrFlags.size() != static_cast<size_t>(N)) return;
    step<false>(mesh, heat, dT);
}

// one explicit step dT of the two-temperature model
template <typename MeshT>
void iterate_2tm(MeshT& mesh, HeatBase& heat, double dT)
{
    VEC_VC<double>& Temp = mesh.Temp;
    VEC_VC<double>& Temp_l = mesh.Temp_l;
    const int N = static_cast<int>(Temp.linear_size());
    if (!N || heat.heat_rhs.size() != static_cast<size_t>(N) || Temp_l.linear_size() != static_cast<size_t>(N) ||
        Temp.ngbrFlags.size() != static_cast<size_t>(N))
        return;
    step<true>(mesh, heat, dT);
}

// The longest stable step (s) of the present model over the non-empty cells, with the
// parameters at the temperatures Temp (the mesh's cells, flags and values); infinite without
// cells.
template <typename MeshT>
double stable_time_step(const MeshT& mesh, const HeatBase& heat, const VEC_VC<double>& Temp)
{
    const int N = static_cast<int>(Temp.linear_size());
    if (!N || Temp.ngbrFlags.size() != static_cast<size_t>(N)) return INFINITY;
    const bool two = heat.tmtype == 2 && mesh.Temp_l.linear_size() == static_cast<size_t>(N);

    const auto at_T = [&mesh, &Temp]<typename PType, typename SType>(const MatP<PType, SType>& param) {
        return CellParameter<PType, SType>(param, Temp, Temp, [&mesh] { return mesh.eval_stage_time(); });
    };
    const auto rho_c = at_T(mesh.density);
    const auto c_c = at_T(mesh.shc);
    const auto ce_c = at_T(mesh.shc_e);
    const auto K_c = at_T(mesh.thermCond);
    const auto G_c = at_T(mesh.G_e);
    const DBL3 h = Temp.h;
    const double alpha = heat.alpha_boundary;
    double bound = INFINITY;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N)) reduction(min : bound)
    for (int idx = 0; idx < N; idx++) {
        if (!Temp.is_not_empty(idx)) continue;
        const double rho = rho_c(idx), K = K_c(idx);
        double b;
        if (two) {
            const double c = c_c(idx), ce = ce_c(idx), G = G_c(idx);
            b = heat_cell::stable_step(K, rho, ce, h, alpha, G);
            if (G > 0.0 && c > ce) b = std::fmin(b, rho * (c - ce) / G);
        }
        else b = heat_cell::stable_step(K, rho, c_c(idx), h, alpha);
        bound = std::fmin(bound, b);
    }
    return bound;
}

// K, rho c of the temperature that crosses contacts (rho c_e in the two-temperature model) and G
// (0 in the one-temperature model) at the cells given, with the parameters at their temperatures,
// as the step takes them
template <typename MeshT>
void contact_parameters(const MeshT& mesh, const HeatBase& heat, const std::vector<int>& cells, double* K, double* rho_c, double* G)
{
    const bool two = heat.tmtype == 2;
    const auto rho_p = mesh.cell_parameter_tcoarse(mesh.density);
    const auto c_p = two ? mesh.cell_parameter_tcoarse(mesh.shc_e) : mesh.cell_parameter_tcoarse(mesh.shc);
    const auto K_p = mesh.cell_parameter_tcoarse(mesh.thermCond);
    const auto G_p = mesh.cell_parameter_tcoarse(mesh.G_e);
    const int n = static_cast<int>(cells.size());
    const int N = static_cast<int>(mesh.Temp.linear_size());
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n))
    for (int s = 0; s < n; s++) {
        const int idx = cells[s];
        if (idx < 0 || idx >= N) {
            K[s] = rho_c[s] = G[s] = 0.0;
            continue;
        }
        K[s] = K_p(idx);
        rho_c[s] = rho_p(idx) * c_p(idx);
        G[s] = two ? G_p(idx) : 0.0;
    }
}

// ---- composite-media callbacks

template <typename MeshT>
double coefficient_sec(const MeshT& mesh, DBL3 relpos)
{
    double K = mesh.thermCond.current_value;
    mesh.update_parameters_at_position(relpos, mesh.thermCond, K);
    return -K;
}

template <typename MeshT>
double coefficient_pri(const MeshT& mesh, int cell_idx)
{
    double K = mesh.thermCond.current_value;
    mesh.update_parameters_tcoarse(cell_idx, mesh.thermCond, K);
    return -K;
}

// what the second derivative at a contact has besides conduction: Joule heating, a source of
// either kind, electron-lattice coupling
struct ContactTerms {
    bool joule, equation, q_param, lattice;

    template <typename MeshT>
    ContactTerms(const MeshT& mesh, const HeatBase& heat)
        : joule(mesh.E.linear_size() != 0 && mesh.elC.linear_size() != 0), equation(heat.Q_equation.is_set()),
          q_param(!equation && heat_cell::nonzero_source(mesh.Q.value_at_0K)), lattice(mesh.Temp_l.linear_size() != 0)
    {
    }
    bool any() const { return joule || equation || q_param || lattice; }
};

template <typename MeshT>
double second_derivative_sec(const MeshT& mesh, const HeatBase& heat, DBL3 relpos, DBL3 stencil)
{
    const ContactTerms terms(mesh, heat);
    if (!terms.any()) return 0.0;

    double K = mesh.thermCond.current_value, Q = mesh.Q.current_value, G = mesh.G_e.current_value;
    mesh.update_parameters_at_position(relpos, mesh.thermCond, K, mesh.Q, Q, mesh.G_e, G);

    const double jp =
        terms.joule ? heat_cell::joule_power(mesh.elC.weighted_average(relpos, stencil), mesh.E.weighted_average(relpos, stencil)) : 0.0;
    const double q = terms.equation ? heat.Q_equation.evaluate(relpos.x, relpos.y, relpos.z, mesh.GetStageTime()) : Q;
    const double Te = terms.lattice ? mesh.Temp.weighted_average(relpos, stencil) : 0.0;
    const double Tl = terms.lattice ? mesh.Temp_l.weighted_average(relpos, stencil) : 0.0;
    return heat_cell::contact_second_derivative(K, terms.joule, jp, terms.equation || terms.q_param, q, terms.lattice, Te, Tl, G);
}

template <typename MeshT>
double second_derivative_pri(const MeshT& mesh, const HeatBase& heat, int cell_idx)
{
    const ContactTerms terms(mesh, heat);
    if (!terms.any()) return 0.0;

    double K = mesh.thermCond.current_value, Q = mesh.Q.current_value, G = mesh.G_e.current_value;
    mesh.update_parameters_tcoarse(cell_idx, mesh.thermCond, K, mesh.Q, Q, mesh.G_e, G);

    const DBL3 p = cell_centre(mesh.Temp, cell_idx);
    const double jp = terms.joule ? heat_cell::joule_power(mesh.elC[p], mesh.E[p]) : 0.0;
    const double q = terms.equation ? heat.Q_equation.evaluate(p.x, p.y, p.z, mesh.GetStageTime()) : Q;
    const double Te = terms.lattice ? mesh.Temp[cell_idx] : 0.0, Tl = terms.lattice ? mesh.Temp_l[cell_idx] : 0.0;
    return heat_cell::contact_second_derivative(K, terms.joule, jp, terms.equation || terms.q_param, q, terms.lattice, Te, Tl, G);
}

// ---- base temperature, moving mesh

// every non-empty cell of Temp (and Temp_l) set to T, times cT at the cell where cT varies in
// space; a uniform cT is not applied
template <typename MeshT>
void set_base_temperature(MeshT& mesh, double Temperature)
{
    VEC_VC<double>& Temp = mesh.Temp;
    VEC_VC<double>& Temp_l = mesh.Temp_l;
    const int N = static_cast<int>(Temp.linear_size());
    if (!N || Temp.ngbrFlags.size() != static_cast<size_t>(N)) return;
    const bool lattice = Temp_l.linear_size() == static_cast<size_t>(N);

    if (mesh.cT.is_sdep()) {
        const auto cT_c = mesh.cell_parameter_tcoarse(mesh.cT);
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
        for (int idx = 0; idx < N; idx++) {
            if (!Temp.is_not_empty(idx)) continue;
            const double T = cT_c(idx) * Temperature;
            Temp[idx] = T;
            if (lattice) Temp_l[idx] = T;
        }
    }
    else {
        Temp.setnonempty(Temperature);
        if (lattice) Temp_l.setnonempty(Temperature);
    }
}

// Temp (and Temp_l) shifted along x within the mesh less 10% of its length at each x end
inline void shift_temperature_x(MeshBase& mesh, double shift)
{
    const Rect& r = mesh.meshRect;
    const double length = r.e.x - r.s.x;
    const Rect shift_rect(DBL3(r.s.x + 0.1 * length, r.s.y, r.s.z), DBL3(r.e.x - 0.1 * length, r.e.y, r.e.z));
    mesh.Temp.shift_x(shift, shift_rect);
    if (mesh.Temp_l.linear_size()) mesh.Temp_l.shift_x(shift, shift_rect);
}

} // namespace heat_mesh

// ---- the members of HeatModule, instantiated in the source of each heat module

template <typename MeshT>
HeatModule<MeshT>::HeatModule(MeshT* mesh) : HeatBase(mesh), owner_mesh(mesh)
{
}

template <typename MeshT>
HeatModule<MeshT>::~HeatModule()
{
    owner_mesh->Temp.clear();
    owner_mesh->Temp_l.clear();
}

template <typename MeshT>
void HeatModule<MeshT>::UpdateConfigurationValues(int cfgMessage)
{
    if (cfgMessage == CONFIGCHANGE_EQUATIONCONSTANTS) RefreshQEquationConstants(false);
    // a heat-source equation lasts for the stage that set it
    else if (cfgMessage == CONFIGCHANGE_NEWSTAGE && Q_equation.is_set()) Q_equation.clear();
    if (pModuleCUDA) pModuleCUDA->UpdateConfigurationValues(cfgMessage);
}

template <typename MeshT>
HeatBaseCUDA* HeatModule<MeshT>::gpu_twin() const
{
    return dynamic_cast<HeatBaseCUDA*>(pModuleCUDA);
}

template <typename MeshT>
void HeatModule<MeshT>::twin_robin_conditions()
{
    if (HeatBaseCUDA* twin = gpu_twin()) twin->SetRobinConditions(owner_mesh->Temp);
}

template <typename MeshT>
ErrorRecord HeatModule<MeshT>::twin_q_equation()
{
    HeatBaseCUDA* twin = gpu_twin();
    if (!twin) return ErrorRecord("HeatBase");
    if (!Q_equation.is_set()) {
        twin->ClearQEquation();
        return ErrorRecord("HeatBaseCUDA");
    }
    return twin->SetQEquation(Q_equation);
}

template <typename MeshT>
void HeatModule<MeshT>::IterateHeatEquation_1TM(double dT)
{
    heat_mesh::iterate_1tm(*owner_mesh, *this, dT);
}

template <typename MeshT>
void HeatModule<MeshT>::IterateHeatEquation_2TM(double dT)
{
    heat_mesh::iterate_2tm(*owner_mesh, *this, dT);
}

template <typename MeshT>
double HeatModule<MeshT>::GetStableTimeStep() const
{
    // while the twin holds the temperature its values are the present ones
    const VEC_VC<double>& Temp = owner_mesh->Temp;
    if (HeatBaseCUDA* twin = gpu_twin(); twin && Temp.linear_size() && twin->temperature_cells() == Temp.linear_size()) {
        VEC_VC<double> present = Temp;
        if (present.linear_size() == Temp.linear_size() && twin->copy_temperature_values(present))
            return heat_mesh::stable_time_step(*owner_mesh, *this, present);
    }
    return heat_mesh::stable_time_step(*owner_mesh, *this, Temp);
}

template <typename MeshT>
void HeatModule<MeshT>::contact_parameters(const std::vector<int>& cells, double* K, double* rho_c, double* G) const
{
    heat_mesh::contact_parameters(*owner_mesh, *this, cells, K, rho_c, G);
}

template <typename MeshT>
double HeatModule<MeshT>::CMBND_FluxSource_Sec(DBL3, DBL3) const
{
    return 0.0;
}

template <typename MeshT>
double HeatModule<MeshT>::CMBND_FluxSource_Pri(int) const
{
    return 0.0;
}

template <typename MeshT>
double HeatModule<MeshT>::CMBND_Coefficient_Sec(DBL3 relpos, DBL3) const
{
    return heat_mesh::coefficient_sec(*owner_mesh, relpos);
}

template <typename MeshT>
double HeatModule<MeshT>::CMBND_Coefficient_Pri(int cell_idx) const
{
    return heat_mesh::coefficient_pri(*owner_mesh, cell_idx);
}

template <typename MeshT>
double HeatModule<MeshT>::CMBND_SecondDerivative_Sec(DBL3 relpos, DBL3 stencil) const
{
    return heat_mesh::second_derivative_sec(*owner_mesh, *this, relpos, stencil);
}

template <typename MeshT>
double HeatModule<MeshT>::CMBND_SecondDerivative_Pri(int cell_idx) const
{
    return heat_mesh::second_derivative_pri(*owner_mesh, *this, cell_idx);
}

template <typename MeshT>
double HeatModule<MeshT>::UpdateField()
{
    sheat_calls::put_back_rejected_advance(owner_mesh->pSMesh);
    return 0.0;
}

template <typename MeshT>
void HeatModule<MeshT>::SetBaseTemperature(double Temperature)
{
    // with a twin the device arrays hold the temperature: the CPU arrays are not touched
    if (HeatBaseCUDA* twin = gpu_twin()) {
        if (owner_mesh->cT.is_sdep()) twin->SetBaseTemperature_Nonuniform(static_cast<float>(Temperature));
        else twin->SetBaseTemperature(static_cast<float>(Temperature));
    }
    else heat_mesh::set_base_temperature(*owner_mesh, Temperature);
    sheat_calls::temperature_set(owner_mesh->pSMesh);
}

template <typename MeshT>
void HeatModule<MeshT>::ShiftTemperatureX(double shift)
{
    sheat_calls::before_temperature_shift(owner_mesh->pSMesh);
    if (HeatBaseCUDA* twin = gpu_twin()) {
        // the cells of the CPU Temp that the CPU shift takes (the device array has its cells)
        const Rect& r = owner_mesh->meshRect;
        const double length = r.e.x - r.s.x;
        const Rect shift_rect(DBL3(r.s.x + 0.1 * length, r.s.y, r.s.z), DBL3(r.e.x - 0.1 * length, r.e.y, r.e.z));
        twin->ShiftTemperatureX(shift, cuBox(owner_mesh->Temp.box_from_rect_min(shift_rect)));
    }
    else heat_mesh::shift_temperature_x(*owner_mesh, shift);
    sheat_calls::after_temperature_shift(owner_mesh->pSMesh);
}
