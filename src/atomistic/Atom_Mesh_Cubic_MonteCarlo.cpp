#include <omp.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "atomistic/Atom_MonteCarloMove.h"
#include "atomistic/Atom_Mesh_Cubic.h"
#include "atomistic/Atom_Mesh_CubicCUDA.h"
#include "core/CellThreads.h"

using namespace atom_mc;

namespace {

// what every sweep reads: the modules in list order, the temperature factor −1/(kB T), the
// acceptance weight of one moved cell 1/N and the cone half-angle in radians
struct SweepSetup {
    std::vector<Modules*> modules;
    double minus_beta = 0.0;
    double unit = 0.0;
    double cone = 0.0;

    double energy_change(int idx, const DBL3& m_new) const
    {
        double dE = 0.0;
        for (Modules* module : modules) dE += module->GetEnergyChange(idx, m_new);
        return dE;
    }
    double energy_change(int q1, const DBL3& m1, int q2, const DBL3& m2) const
    {
        double dE = 0.0;
        for (Modules* module : modules) {
            dE += module->GetEnergyChange(q1, m1);
            dE += module->GetEnergyChange(q2, m2);
        }
        return dE;
    }
};

inline int sgn(double x) { return (x > 0.0) - (x < 0.0); }

}  // namespace

void Atom_Mesh_Cubic::Iterate_MonteCarlo(double acceptance_rate)
{
    constexpr double t = static_cast<double>(1e-12f);
    if ((base_temperature > -t && base_temperature < t) || mc_disabled) return;
    MonteCarlo_ConeAngleInLimits();

    if (mc_constrain) {
        if (mc_parallel) Iterate_MonteCarlo_Constrained_RedBlack();
        else Iterate_MonteCarlo_Constrained();
    }
    else {
        if (mc_parallel) Iterate_MonteCarlo_Classic_RedBlack();
        else Iterate_MonteCarlo_Classic();
    }
    MonteCarlo_AdaptiveConeAngle(mc_cone_angledeg, acceptance_rate);
}

void Atom_Mesh_Cubic::Iterate_MonteCarlo_CUDA(double acceptance_rate)
{
    constexpr double t = static_cast<double>(1e-12f);
    if ((base_temperature > -t && base_temperature < t) || mc_disabled) return;
    MonteCarlo_ConeAngleInLimits();
    auto* twin = dynamic_cast<Atom_Mesh_CubicCUDA*>(paMeshCUDA);
    // without a twin the moments live on the CPU
    if (!twin) {
        Iterate_MonteCarlo(acceptance_rate);
        return;
    }
    if (mc_parallel && twin->MonteCarloOnDevice()) {
        const float cone = static_cast<float>(mc_cone_angledeg);
        mc_acceptance_rate = mc_constrain ? twin->Iterate_MonteCarloCUDA_Constrained(cone, acceptance_rate)
                                          : twin->Iterate_MonteCarloCUDA_Classic(cone, acceptance_rate);
    }
    else {
        // the serial forms, and energies the device does not sum, run on the CPU on the twin's
        // moments (which go back to the twin after the sweep)
        const TwinMomentEdit edit(*this);
        if (mc_constrain) {
            if (mc_parallel) Iterate_MonteCarlo_Constrained_RedBlack();
            else Iterate_MonteCarlo_Constrained();
        }
        else {
            if (mc_parallel) Iterate_MonteCarlo_Classic_RedBlack();
            else Iterate_MonteCarlo_Classic();
        }
    }
    MonteCarlo_AdaptiveConeAngle(mc_cone_angledeg, acceptance_rate);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Classic: one cell at a time in a cone around its direction, Metropolis acceptance

namespace {

SweepSetup sweep_setup(Atom_Mesh_Cubic& mesh)
{
    SweepSetup s;
    for (int i = 0; i < mesh.pMod.size(); i++)
        if (mesh.pMod[i]) s.modules.push_back(mesh.pMod[i]);
    s.minus_beta = -1.0 / kB<double> / mesh.base_temperature;
    const int N = mesh.M1.get_nonempty_cells();
    s.unit = N ? 1.0 / N : 0.0;
    s.cone = mesh.mc_cone_angledeg * PI<double> / 180.0;
    return s;
}

// one classic trial at cell q (non-empty, not skipped); true when accepted
inline bool classic_trial(Atom_Mesh_Cubic& mesh, const SweepSetup& s, int q)
{
    VEC_VC<DBL3>& M1 = mesh.M1;
    const DBL3 m = M1[q];
    const double L = m.norm();
    const double u1 = mesh.prng.rand(), u2 = mesh.prng.rand();
    const DBL3 m_new = L > 0.0 ? cone_move(m, L, s.cone, u1, u2) : m;
    const double dE = s.energy_change(q, m_new);
    if (mesh.prng.rand() > std::exp(dE * s.minus_beta)) return false;
    double mu_s = mesh.mu_s.current_value;
    mesh.update_parameters_mcoarse(q, mesh.mu_s, mu_s);
    M1[q] = m_new.normalized() * mu_s;
    return true;
}

}  // namespace

void Atom_Mesh_Cubic::Iterate_MonteCarlo_Classic()
{
    const int n = static_cast<int>(M1.linear_size());
    try {
        mc_cell_order.resize(n);
    }
    catch (const std::bad_alloc&) {
        return;
    }
    mc_acceptance_rate = 0.0;
    if (prng.size() < (size_t)omp_get_max_threads()) prng = ThreadRandom((int)prng.state(0));
    const SweepSetup s = sweep_setup(*this);

#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n))
    for (int i = 0; i < n; i++) mc_cell_order[i] = i;

    // a Fisher-Yates shuffle from the end: every cell drawn once
    for (int i = n - 1; i >= 0; i--) {
        const int p = shuffle_slot(prng.rand(), i + 1);
        const int q = mc_cell_order[p];
        mc_cell_order[p] = mc_cell_order[i];
        if (!M1.is_not_empty(q) || M1.is_skipcell(q)) continue;
        if (classic_trial(*this, s, q)) mc_acceptance_rate += s.unit;
    }
}

void Atom_Mesh_Cubic::Iterate_MonteCarlo_Classic_RedBlack()
{
    mc_acceptance_rate = 0.0;
    if (prng.size() < (size_t)omp_get_max_threads()) prng = ThreadRandom((int)prng.state(0));
    const SweepSetup s = sweep_setup(*this);
    const int nx = (int)M1.n.x, ny = (int)M1.n.y, nz = (int)M1.n.z, rows = ny * nz;

    for (int pass = 0; pass < 2; pass++) {
        double accepted = 0.0;
        // a pass visits the cells with (i + j + k) mod 2 = pass, none of which are neighbours
#pragma omp parallel for schedule(static) reduction(+ : accepted) num_threads(cell_loop_threads((long long)nx * rows))
        for (int r = 0; r < rows; r++) {
            const int j = r % ny, k = (r / ny) % nz;
            for (int i = ((j + k) & 1) ? 1 - pass : pass; i < nx; i += 2) {
                const int q = i + r * nx;
                if (!M1.is_not_empty(q) || M1.is_skipcell(q)) continue;
                if (classic_trial(*this, s, q)) accepted += s.unit;
            }
        }
        mc_acceptance_rate += accepted;
    }
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Constrained: pairs moved together so that the total moment perpendicular to the constraint
// direction keeps its value; the acceptance carries the constraint's Jacobian

namespace {

// One pair trial of cells q1, q2 (both non-empty, not skipped) about the unit direction nc, with
// the total moment S along nc; S_new receives the total after the move. True when accepted (the
// two moments are then set).
inline bool constrained_trial(Atom_Mesh_Cubic& mesh, const SweepSetup& s, const DBL3& nc, int q1, int q2, double S,
                              double S_base, double& S_new)
{
    VEC_VC<DBL3>& M1 = mesh.M1;
    const DBL3 s1 = ToFrame(M1[q1], nc), s2 = ToFrame(M1[q2], nc);
    const double L1 = s1.norm();
    const double u1 = mesh.prng.rand(), u2 = mesh.prng.rand();
    const DBL3 s1_new = L1 > 0.0 ? cone_move(s1, L1, s.cone, u1, u2) : s1;

    // the second moment takes up the change of the first perpendicular to nc, keeping its length
    DBL3 s2_new(0.0, s1.y + s2.y - s1_new.y, s1.z + s2.z - s1_new.z);
    const double Q = s2_new.y * s2_new.y + s2_new.z * s2_new.z, A = s2 * s2;
    if (Q >= A) return false;
    s2_new.x = sgn(s2.x) * std::sqrt(A - Q);
    // a second moment perpendicular to nc has no partner state on its own side
    if (s2_new.x == 0.0) return false;

    const DBL3 m1_new = FromFrame(s1_new, nc), m2_new = FromFrame(s2_new, nc);
    const double dE = s.energy_change(q1, m1_new, q2, m2_new);

    S_new = S_base + s1_new.x + s2_new.x - s1.x - s2.x;
    if (S_new <= 0.0) return false;
    double f = std::fabs(s2.x) / std::fabs(s2_new.x);
    if (S != 0.0) f *= (S_new / S) * (S_new / S);
    if (mesh.prng.rand() > std::exp(dE * s.minus_beta) * f) return false;

    double mu1 = mesh.mu_s.current_value, mu2 = mesh.mu_s.current_value;
    mesh.update_parameters_mcoarse(q1, mesh.mu_s, mu1);
    mesh.update_parameters_mcoarse(q2, mesh.mu_s, mu2);
    M1[q1] = m1_new.normalized() * mu1;
    M1[q2] = m2_new.normalized() * mu2;
    return true;
}

// the total moment along nc over the non-empty cells (skip cells included)
double projection(const VEC_VC<DBL3>& M1, const DBL3& nc)
{
    const int n = (int)M1.linear_size();
    double S = 0.0;
#pragma omp parallel for schedule(static) reduction(+ : S) num_threads(cell_loop_threads(n))
    for (int q = 0; q < n; q++)
        if (M1.is_not_empty(q)) S += M1[q] * nc;
    return S;
}

inline bool movable(const VEC_VC<DBL3>& M1, int q) { return M1.is_not_empty(q) && !M1.is_skipcell(q); }

}  // namespace

void Atom_Mesh_Cubic::Iterate_MonteCarlo_Constrained()
{
    const int n = static_cast<int>(M1.linear_size());
    try {
        mc_cell_order.resize(n);
    }
    catch (const std::bad_alloc&) {
        return;
    }
    mc_acceptance_rate = 0.0;
    if (prng.size() < (size_t)omp_get_max_threads()) prng = ThreadRandom((int)prng.state(0));
    const SweepSetup s = sweep_setup(*this);
    // the constraint direction as a unit vector (cmc_n keeps the value it was given)
    const DBL3 nc = cmc_n.normalized();

#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n))
    for (int i = 0; i < n; i++) mc_cell_order[i] = i;
    double S = projection(M1, nc);

    for (int d = n - 1; d >= 1; d -= 2) {
        const int p1 = shuffle_slot(prng.rand(), d + 1);
        const int q1 = mc_cell_order[p1];
        mc_cell_order[p1] = mc_cell_order[d];
        const int p2 = shuffle_slot(prng.rand(), d);
        const int q2 = mc_cell_order[p2];
        mc_cell_order[p2] = mc_cell_order[d - 1];
        if (!movable(M1, q1) || !movable(M1, q2)) continue;

        double S_new = S;
        if (constrained_trial(*this, s, nc, q1, q2, S, S, S_new)) {
            S = S_new;
            mc_acceptance_rate += 2.0 * s.unit;
        }
    }
}

void Atom_Mesh_Cubic::Iterate_MonteCarlo_Constrained_RedBlack()
{
    size_t red = 0, black = 0;
    colour_counts(M1.n, red, black);
    if (!M1.linear_size()) red = black = 0;
    try {
        mc_red_list.resize(red);
        mc_black_list.resize(black);
    }
    catch (const std::bad_alloc&) {
        return;
    }
    mc_acceptance_rate = 0.0;
    if (prng.size() < (size_t)omp_get_max_threads()) prng = ThreadRandom((int)prng.state(0));
    const SweepSetup s = sweep_setup(*this);
    const DBL3 nc = cmc_n.normalized();
    const double S = projection(M1, nc);
    const int nx = (int)M1.n.x, ny = (int)M1.n.y, nz = (int)M1.n.z;
    if (!nx || !ny || !nz) return;

    // Every cell gets one entry of its colour's list with a random key; sorted by key, the lists
    // give the cells of each colour in a random order. A row's first slots are the counts of each
    // colour in the rows before it (a row with j + k even starts red).
    const int rows = ny * nz;
    std::vector<long long> red_before(rows + 1, 0);
    for (int r = 0; r < rows; r++) {
        const int j = r % ny, k = r / ny;
        red_before[r + 1] = red_before[r] + (((j + k) & 1) ? nx / 2 : (nx + 1) / 2);
    }
    for (int k = 0; k < nz; k++) {
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads((long long)nx * ny))
        for (int j = 0; j < ny; j++) {
            const int r = j + k * ny;
            long long red_slot = red_before[r], black_slot = (long long)r * nx - red_before[r];
            for (int i = 0; i < nx; i++) {
                const int q = i + r * nx;
                const double key = prng.rand();
                if (((i + j + k) & 1) == 0) mc_red_list[red_slot++] = {key, q};
                else mc_black_list[black_slot++] = {key, q};
            }
        }
    }
    std::sort(mc_red_list.begin(), mc_red_list.end());
    std::sort(mc_black_list.begin(), mc_black_list.end());

    for (int pass = 0; pass < 2; pass++) {
        const std::vector<std::pair<double, int>>& list = pass == 0 ? mc_red_list : mc_black_list;
        const int L = (int)list.size(), pairs = L / 2;
        double accepted = 0.0;
        // the cells of one colour are not neighbours: the pairs of a pass move independently
#pragma omp parallel for schedule(static) reduction(+ : accepted) num_threads(cell_loop_threads(2LL * pairs))
        for (int p = 0; p < pairs; p++) {
            const int h = L - 1 - 2 * p;
            const int q1 = list[h].second, q2 = list[h - 1].second;
            if (!movable(M1, q1) || !movable(M1, q2)) continue;
            double S_new = S;
            if (constrained_trial(*this, s, nc, q1, q2, S, std::fabs(S), S_new)) accepted += 2.0 * s.unit;
        }
        mc_acceptance_rate += accepted;
    }
}
