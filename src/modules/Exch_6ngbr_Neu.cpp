#include "modules/Exch_6ngbr_Neu.h"

#include <cmath>
#include <type_traits>

#include "core/VEC_VC_flags.h"
#include "meshes/MeshCUDA.h"
#include "meshes/ModulesCUDA.h"
#include "modules/Exch_6ngbr_NeuCUDA.h"
#include "modules/Exch_6ngbr_NeuCell.h"
#include "modules/LocalModuleLoops.h"
#include "solvers/ODEDefs.h"

namespace exchange_rows {

// How the cells of a run take their second difference along y or z, when they all have the same
// neighbours there: both neighbours ((V+ + V- - 2V) c), one on the side at offset st with a free
// surface on the other ((Vn - V) / h²), or a term of zero (no neighbour, or a composite-media
// face, whose term the coupling to the other mesh adds)
enum class Form { Both, One, None };

struct AxisTerm {
    Form form = Form::None;
    // the stride (both) or the offset of the one neighbour, in doubles
    int st = 0;
    // 1/h² of the interior difference, and h² of the one-sided one
    double c = 0.0, h2 = 1.0;
};

// The form of one axis at a cell of flag word f, as VEC_VC's second derivative takes it; false
// for a periodic image, which the runs leave to the cell stencil
template <int axis>
inline bool axis_term(int32_t f, int stride, double c, double h, AxisTerm& t)
{
    using AB = vc_detail::AxisBits<axis>;
    t.c = c;
    t.h2 = h * h;
    if ((f & (AB::P | AB::N)) == (AB::P | AB::N)) {
        t.form = Form::Both;
        t.st = 3 * stride;
        return true;
    }
    if ((f & AB::CMB) || !(f & (AB::P | AB::N))) {
        t.form = Form::None;
        return true;
    }
    if (f & AB::PBC) return false;
    t.form = Form::One;
    t.st = (f & AB::P) ? 3 * stride : -3 * stride;
    return true;
}

template <Form F>
[[gnu::always_inline]] inline double axis_difference(const AxisTerm& t, const double* p, double V, double V2)
{
    if constexpr (F == Form::Both) return (p[t.st] + p[-t.st] - V2) * t.c;
    else if constexpr (F == Form::One) return (p[t.st] - V) / t.h2;
    else return 0.0;
}

// A run of cells that all have both neighbours along x and the forms y and z along the other
// axes (the components of M, Heff and the display field as flat arrays of doubles, three to a
// cell): adds H = k ∇²M to Heff, writes H to Hm when display, and returns Σ M·H over the run.
// k is the same in every cell, or with kc the factor of each component from the run's start.
// Each component takes the operations of the cell stencil in the same order (no fused
// multiply-add), so the fields have the bits of the cell by cell loop; the sum goes into four
// partial sums by the position in the run, so every vector width gives the same sum.
template <Form Y, Form Z, bool display, bool varying>
[[gnu::always_inline]] inline double run(const double* __restrict V, double* __restrict H, double* __restrict Hm, int first, int last,
                                         double cx, const AxisTerm& y, const AxisTerm& z, double k, const double* __restrict kc)
{
    const int b = 3 * first, e = 3 * last;
    const AxisTerm ty = y, tz = z;
    auto field = [&](int j) {
        const double v = V[j], V2 = v * 2.0;
        double d = (V[j + 3] + V[j - 3] - V2) * cx;
        if constexpr (Y != Form::None) d = d + axis_difference<Y>(ty, V + j, v, V2);
        if constexpr (Z != Form::None) d = d + axis_difference<Z>(tz, V + j, v, V2);
        if constexpr (varying) return d * kc[j - b];
        else return d * k;
    };
    double p[4] = {0.0, 0.0, 0.0, 0.0};
    int j = b;
    for (; j + 4 <= e; j += 4) {
#pragma omp simd
        for (int l = 0; l < 4; l++) {
            const double h = field(j + l);
            H[j + l] += h;
            if constexpr (display) Hm[j + l] = h;
            p[l] += V[j + l] * h;
        }
    }
    for (; j < e; j++) {
        const double h = field(j);
        H[j] += h;
        if constexpr (display) Hm[j] = h;
        p[0] += V[j] * h;
    }
    return (p[0] + p[1]) + (p[2] + p[3]);
}

template <Form Y, Form Z>
[[gnu::always_inline]] inline double run_kinds(const double* V, double* H, double* Hm, int first, int last, double cx, const AxisTerm& y,
                                               const AxisTerm& z, double k, const double* kc)
{
    if (kc) {
        if (Hm) return run<Y, Z, true, true>(V, H, Hm, first, last, cx, y, z, k, kc);
        return run<Y, Z, false, true>(V, H, Hm, first, last, cx, y, z, k, kc);
    }
    if (Hm) return run<Y, Z, true, false>(V, H, Hm, first, last, cx, y, z, k, kc);
    return run<Y, Z, false, false>(V, H, Hm, first, last, cx, y, z, k, kc);
}

template <Form Y>
[[gnu::always_inline]] inline double run_z(const double* V, double* H, double* Hm, int first, int last, double cx, const AxisTerm& y,
                                           const AxisTerm& z, double k, const double* kc)
{
    switch (z.form) {
    case Form::Both: return run_kinds<Y, Form::Both>(V, H, Hm, first, last, cx, y, z, k, kc);
    case Form::One: return run_kinds<Y, Form::One>(V, H, Hm, first, last, cx, y, z, k, kc);
    default: return run_kinds<Y, Form::None>(V, H, Hm, first, last, cx, y, z, k, kc);
    }
}

// run with the forms chosen at run time, compiled for the widest vectors the processor has; kc
// null for the same k in every cell
TAVIK_WIDEST
double run_widest(const double* __restrict V, double* __restrict H, double* __restrict Hm, int first, int last, double cx,
                  const AxisTerm& y, const AxisTerm& z, double k, const double* __restrict kc)
{
    switch (y.form) {
    case Form::Both: return run_z<Form::Both>(V, H, Hm, first, last, cx, y, z, k, kc);
    case Form::One: return run_z<Form::One>(V, H, Hm, first, last, cx, y, z, k, kc);
    default: return run_z<Form::None>(V, H, Hm, first, last, cx, y, z, k, kc);
    }
}

// the flag bits that decide a cell's Laplacian
inline constexpr int32_t stencil_bits = NGBR_NOTEMPTY | NGBR_X | NGBR_Y | NGBR_Z | NGBR_PBC | NGBR_CMBND;

// whether the cells first .. last - 1 all have the stencil bits of bits (one pass that vectorises)
inline bool all_alike(const int32_t* flags, int first, int last, int32_t bits)
{
    int32_t bad = 0;
#pragma omp simd reduction(| : bad)
    for (int idx = first; idx < last; idx++) bad |= (flags[idx] & stencil_bits) ^ bits;
    return bad == 0;
}

}  // namespace exchange_rows

namespace {

using ode_constants::MU0;

// ∇²M with zero normal derivative at free surfaces for a cell loop, the same values as
// VEC_VC::delsq_neu. A cell with both neighbours along x and y and both or none along z (every
// cell of a film one cell thick but its rim, every inner cell of a block) takes the stencil
// inline: the second differences along x and y, plus the one along z when it has both z
// neighbours (none gives 0 along z in the general stencil too, whatever the periodic and
// composite-media bits say, since these only act where a neighbour is missing on one side).
// Other cells take delsq_neu out of line. Valid while the array keeps its size, cell size and flags.
template <typename VType>
class LoopDelsqNeu {
public:
    explicit LoopDelsqNeu(const VEC_VC<VType>& M)
        : M_(M), V_(M.quantity.data()), flags_(M.ngbrFlags.data()), sy_(static_cast<int>(M.n.x)),
          sz_(static_cast<int>(M.n.x * M.n.y)), c_(vc_detail::interior_inv_h2(M.h))
    {
    }

    [[gnu::always_inline]] VType operator()(int idx) const
    {
        constexpr int32_t plane = NGBR_NOTEMPTY | NGBR_X | NGBR_Y;
        const int32_t f = flags_[idx];
        const int32_t z = f & NGBR_Z;
        if ((f & plane) == plane && (z == 0 || z == NGBR_Z)) {
            const VType* Vc = V_ + idx;
            const VType V2 = Vc[0] * 2.0;
            const VType d = vc_detail::interior_d2(Vc, 0, 1, V2, c_.x) + vc_detail::interior_d2(Vc, 0, sy_, V2, c_.y);
            return z ? d + vc_detail::interior_d2(Vc, 0, sz_, V2, c_.z) : d;
        }
        return M_.delsq_neu(idx);
    }

private:
    const VEC_VC<VType>& M_;
    const VType* V_;
    const int32_t* flags_;
    int sy_, sz_;
    DBL3 c_;
};

// H = 2A/(μ0 Ms²) ∇²M on a ferromagnetic mesh: with local_loops::NoRows the factor k holds in
// every cell; with a CellParameterRows of the A and Ms records each cell takes its own, the
// rows of parameter values loaded a chunk at a time. The inner cells of a row along x make runs
// (exchange_rows::run_widest) when they all have both neighbours along x and the same neighbour
// bits otherwise; their end cells, and every cell of another row, go one by one. With the energy
// density shown every cell goes one by one. Returns the sum of the energy densities.
template <typename Rows>
double fm_rows(Mesh& mesh, Modules& module, const Rows& rows_of_thread, double k)
{
    static_assert(sizeof(DBL3) == 3 * sizeof(double), "the runs read DBL3 arrays as doubles");
    constexpr bool varying = !std::is_same_v<Rows, local_loops::NoRows>;
    constexpr int chunk = Rows::chunk;
    const VEC_VC<DBL3>& M = mesh.M;
    const size_t n = M.linear_size();
    if (mesh.Heff.linear_size() != n) return 0.0;
    const LoopDelsqNeu<DBL3> delsq(M);
    const int32_t* flags = M.ngbrFlags.data();
    const DBL3* Mv = M.quantity.data();
    DBL3* Heff = mesh.Heff.data();
    DBL3* Hm = module.Module_Heff.linear_size() == n ? module.Module_Heff.data() : nullptr;
    double* em = module.Module_energy.linear_size() == n ? module.Module_energy.data() : nullptr;
    const int nx = static_cast<int>(M.n.x), ny = static_cast<int>(M.n.y), nz = static_cast<int>(M.n.z);
    const int rows_count = ny * nz, sy = nx, sz = nx * ny;
    const DBL3 c = vc_detail::interior_inv_h2(M.h);

    double S = 0.0;
#pragma omp parallel reduction(+ : S) num_threads(cell_loop_threads(static_cast<long long>(n)))
    {
        Rows rows = rows_of_thread;
        // the factor of each component of a chunk's cells
        double kc[varying ? 3 * chunk : 1];
        auto k_at = [&](int idx) {
            if constexpr (varying) return exchange_cell::field_factor(rows.template value<0>(idx), rows.template value<1>(idx));
            else return k;
        };
        auto one_cell = [&](int idx) {
            if (!(flags[idx] & NGBR_NOTEMPTY)) return;
            const DBL3 H = exchange_cell::field_fm_k(k_at(idx), delsq(idx));
            Heff[idx] += H;
            if (Hm) Hm[idx] = H;
            const double e = exchange_cell::energy_density(Mv[idx], H);
            if (em) em[idx] = e;
            S += e;
        };
        // the cells first .. last - 1 in chunks: the parameters of a chunk loaded, then each cell
        // one by one or (run) the chunk in one run
        auto chunks = [&](int first, int last, bool run, const exchange_rows::AxisTerm& ty, const exchange_rows::AxisTerm& tz) {
            for (int a = first, b; a < last; a = b) {
                b = last - a <= chunk ? last : a + chunk;
                if constexpr (varying) rows.load(a, b - a);
                if (!run) {
                    for (int idx = a; idx < b; idx++) one_cell(idx);
                    continue;
                }
                const double* factors = nullptr;
                if constexpr (varying) {
                    for (int idx = a; idx < b; idx++) kc[3 * (idx - a)] = kc[3 * (idx - a) + 1] = kc[3 * (idx - a) + 2] = k_at(idx);
                    factors = kc;
                }
                S += -(MU0 / 2) * exchange_rows::run_widest(reinterpret_cast<const double*>(Mv), reinterpret_cast<double*>(Heff),
                                                            reinterpret_cast<double*>(Hm), a, b, c.x, ty, tz, k, factors);
            }
        };

        const exchange_rows::AxisTerm none;
#pragma omp for schedule(static)
        for (int row = 0; row < rows_count; row++) {
            const int base = row * nx, end = base + nx;
            if (!em && nx > 2) {
                const int32_t f = flags[base + 1];
                exchange_rows::AxisTerm ty, tz;
                constexpr int32_t inner = NGBR_NOTEMPTY | NGBR_X;
                if ((f & inner) == inner && exchange_rows::axis_term<1>(f, sy, c.y, M.h.y, ty) &&
                    exchange_rows::axis_term<2>(f, sz, c.z, M.h.z, tz) &&
                    exchange_rows::all_alike(flags, base + 1, end - 1, f & exchange_rows::stencil_bits)) {
                    chunks(base, base + 1, false, none, none);
                    chunks(base + 1, end - 1, true, ty, tz);
                    chunks(end - 1, end, false, none, none);
                    continue;
                }
            }
            chunks(base, end, false, none, none);
        }
    }
    return S;
}

// Σ (∂Mi/∂xj)², the nine first derivatives at a cell
inline double grad_squared(const DBL33& g) { return g.x * g.x + g.y * g.y + g.z * g.z; }

// The weight of the cell's own value in its Laplacian (∂(∇²M)(c)/∂M(c)), from the same
// neighbour cases as the Laplacian: two neighbours (or one and its periodic image) −2/h²,
// one neighbour with a free surface −1/h², none or a composite-media face 0, per axis.
inline double delsq_self_weight(int32_t f, const DBL3& h)
{
    auto axis = [f](int32_t both, int32_t cmbnd, int32_t pbc, double hh) {
        if ((f & both) == both) return -2.0 / (hh * hh);
        if ((f & cmbnd) || !(f & both)) return 0.0;
        return (f & pbc) ? -2.0 / (hh * hh) : -1.0 / (hh * hh);
    };
    return axis(NGBR_X, NGBR_CMBND_X, NGBR_PBCX, h.x) + axis(NGBR_Y, NGBR_CMBND_Y, NGBR_PBCY, h.y) +
           axis(NGBR_Z, NGBR_CMBND_Z, NGBR_PBCZ, h.z);
}

// The coupling of one primary boundary cell to the facing secondary cells: the normal second
// difference with the secondary's moment averaged over the stencil standing in for the missing
// neighbour (the inner neighbour's own value when the primary is one cell thick). Returns the
// cell's energy density; only ferromagnetic and antiferromagnetic pairs couple.
double exchange_coupling(int c, int c2, const DBL3& position, const DBL3& stencil, const DBL3& hshift, Mesh& primary,
                         Mesh& secondary)
{
    const double w = 1.0 / (hshift * hshift);
    const VEC_VC<DBL3>& M = primary.M;
    const bool inner = c2 >= 0 && M.is_not_empty(c2);
    auto normal_term = [&](const VEC_VC<DBL3>& P, const DBL3& Mbar) {
        return (inner ? Mbar + P[c2] - P[c] * 2.0 : Mbar - P[c]) * w;
    };

    const int type = primary.GetMeshType();
    if (type != secondary.GetMeshType()) return 0.0;

    if (type == MESHTYPE_FERROMAGNETIC) {
        double A = primary.A.current_value, Ms = primary.Ms.current_value;
        primary.update_parameters_mcoarse(c, primary.A, A, primary.Ms, Ms);
        const DBL3 H = exchange_cell::field_fm(A, Ms, normal_term(M, secondary.M.weighted_average(position, stencil)));
        primary.Heff[c] += H;
        return exchange_cell::energy_density(M[c], H);
    }
    if (type == MESHTYPE_ANTIFERROMAGNETIC) {
        DBL2 A = primary.A_AFM.current_value, Ms = primary.Ms_AFM.current_value, Anh = primary.Anh.current_value;
        primary.update_parameters_mcoarse(c, primary.A_AFM, A, primary.Ms_AFM, Ms, primary.Anh, Anh);
        const DBL3 dA = normal_term(M, secondary.M.weighted_average(position, stencil));
        const DBL3 dB = normal_term(primary.M2, secondary.M2.weighted_average(position, stencil));
        // the Ah term is local: it has no part across the face
        const DBL3 HA = exchange_cell::field_afm(A.x, 0.0, Anh.x, Ms.x, Ms.y, M[c], primary.M2[c], dA, dB);
        const DBL3 HB = exchange_cell::field_afm(A.y, 0.0, Anh.y, Ms.y, Ms.x, primary.M2[c], M[c], dB, dA);
        primary.Heff[c] += HA;
        primary.Heff2[c] += HB;
        return (exchange_cell::energy_density(M[c], HA) + exchange_cell::energy_density(primary.M2[c], HB)) / 2.0;
    }
    return 0.0;
}

}  // namespace

Exch_6ngbr_Neu::Exch_6ngbr_Neu(Mesh* pMesh)
    : LocalModule(pMesh, "Exch_6ngbr_Neu"), ExchangeBase(pMesh), ProgramState(this, {})
{
    finish_construction();
}

ErrorRecord Exch_6ngbr_Neu::Initialize()
{
    ErrorRecord error(class_name);
    error = ExchangeBase::Initialize();
    initialize_display(error, MOD_EXCHANGE, DATA_E_EXCH);
    return error;
}

ErrorRecord Exch_6ngbr_Neu::CreateCUDAModule() { return create_twin<Exch_6ngbr_NeuCUDA>(this); }

double Exch_6ngbr_Neu::update_fm()
{
    Mesh& mesh = *owner_mesh;
    const VEC_VC<DBL3>& M = mesh.M;
    // the magnetisation length varies above 0 K when the mesh has a Curie temperature
    if (mesh.base_temperature > 0.0 && mesh.T_Curie > 0.0) {
        const LoopDelsqNeu<DBL3> delsq(M);
        const auto A_c = mesh.cell_parameter_mcoarse(mesh.A);
        const auto Ms_c = mesh.cell_parameter_mcoarse(mesh.Ms);
        return add_cell_terms_rows(mesh, *this, CellParameterRows(A_c, Ms_c), [&](int idx, const auto& p) {
            const double A = p.template value<0>(idx), Ms = p.template value<1>(idx);
            const DBL3 H = exchange_cell::field_fm_varlen(A, Ms, M[idx], delsq(idx), grad_squared(M.grad_neu(idx)));
            return CellTerm{H, exchange_cell::energy_density(M[idx], H)};
        });
    }
    const double A0 = mesh.A.current_value, Ms0 = mesh.Ms.current_value;
    if (!parameters_vary(mesh.A, A0, mesh.Ms, Ms0)) {
        return fm_rows(mesh, *this, local_loops::NoRows{}, exchange_cell::field_factor(A0, Ms0));
    }
    const auto A_c = mesh.cell_parameter_mcoarse(mesh.A);
    const auto Ms_c = mesh.cell_parameter_mcoarse(mesh.Ms);
    return fm_rows(mesh, *this, CellParameterRows(A_c, Ms_c), 0.0);
}

double Exch_6ngbr_Neu::update_afm()
{
    Mesh& mesh = *owner_mesh;
    const VEC_VC<DBL3>& M = mesh.M;
    const VEC_VC<DBL3>& M2 = mesh.M2;
    const LoopDelsqNeu<DBL3> delsq(M), delsq2(M2);
    const auto A_c = mesh.cell_parameter_mcoarse(mesh.A_AFM);
    const auto Ah_c = mesh.cell_parameter_mcoarse(mesh.Ah);
    const auto Anh_c = mesh.cell_parameter_mcoarse(mesh.Anh);
    const auto Ms_c = mesh.cell_parameter_mcoarse(mesh.Ms_AFM);
    return add_cell_terms2(mesh, *this, [&](int idx) {
        const DBL2 A = A_c(idx), Ah = Ah_c(idx), Anh = Anh_c(idx), Ms = Ms_c(idx);
        const DBL3 LA = delsq(idx), LB = delsq2(idx);
        const DBL3 HA = exchange_cell::field_afm(A.x, Ah.x, Anh.x, Ms.x, Ms.y, M[idx], M2[idx], LA, LB);
        const DBL3 HB = exchange_cell::field_afm(A.y, Ah.y, Anh.y, Ms.y, Ms.x, M2[idx], M[idx], LB, LA);
        return CellTerm2{HA, HB, exchange_cell::energy_density(M[idx], HA), exchange_cell::energy_density(M2[idx], HB)};
    });
}

double Exch_6ngbr_Neu::UpdateField()
{
    Mesh& mesh = *owner_mesh;
    double S = 0.0;
    if (mesh.GetMeshType() == MESHTYPE_FERROMAGNETIC) S = update_fm();
    else if (mesh.GetMeshType() == MESHTYPE_ANTIFERROMAGNETIC) S = update_afm();
    else return energy = 0.0;

    if (mesh.GetMeshExchangeCoupling()) CalculateExchangeCoupling(S, exchange_coupling);

    energy = average_energy(mesh, S);
    return energy;
}

double Exch_6ngbr_Neu::GetEnergyChange(int spin_index, DBL3 Mnew)
{
    const Mesh& mesh = *owner_mesh;
    const VEC_VC<DBL3>& M = mesh.M;
    if (M.is_empty(spin_index)) return 0.0;

    double A = mesh.A.current_value, Ms = mesh.Ms.current_value;
    mesh.update_parameters_mcoarse(spin_index, mesh.A, A, mesh.Ms, Ms);
    const double k = 2.0 * A / (MU0 * Ms * Ms);
    const double V = mesh.h.x * mesh.h.y * mesh.h.z;

    const DBL3 Mc = M[spin_index];
    const DBL3 L_old = M.delsq_neu(spin_index);
    const double E_old = -(MU0 / 2.0) * k * (Mc * L_old);
    if (is_zero_moment(Mnew)) return 2.0 * E_old * V;

    // only the direction of the trial moment counts: it takes the cell's length, so that the
    // cell's own term of the pair energies cancels and twice the cell's change is the change
    // of the whole mesh
    const DBL3 m = Mnew.normalized() * Mc.norm();
    // the Laplacian with the trial value in the cell: it is linear in the cell's own value
    const DBL3 L_new = L_old + (m - Mc) * delsq_self_weight(M.ngbrFlags[spin_index], M.h);
    const double E_new = -(MU0 / 2.0) * k * (m * L_new);
    return 2.0 * (E_new - E_old) * V;
}
