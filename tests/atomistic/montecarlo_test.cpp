// Monte Carlo sweeps of the simple-cubic atomistic mesh: frame and cone move, what a sweep
// visits and keeps, reproducibility, and the Langevin law of moments in a field.

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <set>

#include "atom_modules_support.h"
#include "atomistic/Atom_MonteCarloMove.h"

using namespace atomtest;

namespace {

// A module without energy that records the cells whose energy change is asked for.
class RecordingModule : public Modules {
public:
    std::mutex mutex;
    std::vector<int> cells;
    ErrorRecord Initialize() override { return ErrorRecord(); }
    void Uninitialize() override {}
    ErrorRecord UpdateConfiguration(int) override { return ErrorRecord(); }
    void UpdateConfigurationValues(int) override {}
    ErrorRecord CreateCUDAModule() override { return ErrorRecord(); }
    double UpdateField() override { return 0.0; }
    double GetEnergyChange(int idx, DBL3) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        cells.push_back(idx);
        return 0.0;
    }
};

RecordingModule& add_recorder(Atom_Mesh_Cubic& mesh)
{
    auto* r = new RecordingModule;
    mesh.pMod.push_back(r, MOD_HEAT);
    return *r;
}

// the seed whose k-th draw (from 0) of the generator is the largest state, u = 1 exactly
uint32_t seed_drawing_one_at(int k)
{
    const uint32_t a = 1664525u, c = 1013904223u;
    uint32_t inv = a;
    for (int i = 0; i < 5; i++) inv *= 2u - a * inv;
    uint32_t s = 0xFFFFFFFFu;
    for (int i = 0; i <= k; i++) s = (s - c) * inv;
    return s;
}

struct Form {
    const char* name;
    bool constrained, parallel;
};
const Form forms[] = {{"classic serial", false, false},
                      {"classic red/black", false, true},
                      {"constrained serial", true, false},
                      {"constrained red/black", true, true}};

void select(Atom_Mesh_Cubic& mesh, const Form& f)
{
    mesh.mc_constrain = f.constrained;
    mesh.mc_parallel = f.parallel;
}

bool red(const Atom_Mesh_Cubic& mesh, int idx)
{
    const int nx = (int)mesh.n.x, ny = (int)mesh.n.y;
    return ((idx % nx + (idx / nx) % ny + idx / (nx * ny)) & 1) == 0;
}

}  // namespace

TEST(AtomMonteCarloMove, FrameAndCone)
{
    using namespace atom_mc;
    EXPECT_EQ(ToFrame(DBL3(0, 0, -1), DBL3(0, 0, -1)), DBL3(1, 0, 0));
    EXPECT_EQ(ToFrame(DBL3(0, 0, 1), DBL3(0, 0, 1)), DBL3(1, 0, 0));
    const DBL3 w(0.3, -1.2, 0.7);
    for (DBL3 n : {DBL3(0, 0, 1), DBL3(0, 0, -1), DBL3(1, 0, 0), DBL3(0.2, -0.4, 0.8).normalized(), DBL3(-0.6, 0.0, -0.8)}) {
        EXPECT_NEAR((FromFrame(ToFrame(w, n), n) - w).norm(), 0.0, 1e-15);
        EXPECT_NEAR(ToFrame(w, n).norm(), w.norm(), 1e-15);
        EXPECT_NEAR((ToFrame(n, n) - DBL3(1, 0, 0)).norm(), 0.0, 1e-15);
        // the cone move keeps the length and tilts by u1 times the half-angle
        const DBL3 m = n * 2.5;
        const DBL3 t = cone_move(m, 2.5, 0.5, 0.4, 0.77);
        EXPECT_NEAR(t.norm(), 2.5, 1e-14);
        EXPECT_NEAR(std::acos((t * m) / (2.5 * 2.5)), 0.2, 1e-7);
        EXPECT_NEAR((cone_move(m, 2.5, 0.0, 0.4, 0.77) - m).norm(), 0.0, 1e-15);
    }
}

TEST_F(AtomModulesTest, NoSweepAtZeroKelvinOrWhenDisabled)
{
    struct Case {
        double T;
        bool disabled;
    } cases[] = {{0.0, false}, {1e-13, false}, {-1e-13, false}, {300.0, true}};
    for (const Case& c : cases)
        for (const Form& f : forms) {
            SCOPED_TRACE(f.name);
            auto mesh = make_mesh(4, 4, 2, {MOD_ZEEMAN, MOD_EXCHANGE});
            randomise(*mesh, 2);
            select(*mesh, f);
            mesh->SetBaseTemperature(c.T);
            mesh->mc_disabled = c.disabled;
            mesh->mc_acceptance_rate = 0.25;
            const VEC_VC<DBL3> before = mesh->M1;
            mesh->Iterate_MonteCarlo(0.9);
            EXPECT_TRUE(bitwise_equal(mesh->M1, before));
            EXPECT_EQ(mesh->mc_acceptance_rate, 0.25);
            EXPECT_EQ(mesh->mc_cone_angledeg, 30.0);
        }
}

// Without energy every trial is accepted: each movable moment is set to its length mu_s, with
// a zero cone in its own direction; skip cells never move but count in the rate's N.
TEST_F(AtomModulesTest, ClassicSweepsMoveEveryMovableCellOnce)
{
    for (const Form& f : {forms[0], forms[1]}) {
        SCOPED_TRACE(f.name);
        auto mesh = make_mesh(5, 4, 3, {});
        select(*mesh, f);
        mesh->SetBaseTemperature(100.0);
        randomise(*mesh, 4);
        for (size_t i = 0; i < mesh->M1.linear_size(); i++) mesh->M1[i] *= 2.0;
        mesh->M1.set_skipcells(Rect(DBL3(0, 0, 0), DBL3(1.5e-9, 0.3e-9, 0.3e-9)), true);
        mesh->M1.delrect(Rect(DBL3(0, 0.6e-9, 0), DBL3(0.3e-9, 0.9e-9, 0.3e-9)));
        RecordingModule& rec = add_recorder(*mesh);
        const VEC_VC<DBL3> before = mesh->M1;
        // (limits from 0 let the cone be zero)
        aowner.cone_limits = DBL2(0.0, 180.0);
        mesh->mc_cone_angledeg = 0.0;
        mesh->Iterate_MonteCarlo(0.5);

        const int N = mesh->M1.get_nonempty_cells();
        ASSERT_EQ(N, 59);
        EXPECT_NEAR(mesh->mc_acceptance_rate, 54.0 / N, 1e-12);
        // accepted above the target: the cone opens by one degree
        EXPECT_EQ(mesh->mc_cone_angledeg, 1.0);
        std::multiset<int> visited(rec.cells.begin(), rec.cells.end());
        for (int idx = 0; idx < 60; idx++) {
            if (!mesh->M1.is_not_empty(idx)) continue;
            if (mesh->M1.is_skipcell(idx)) {
                EXPECT_EQ(visited.count(idx), 0u);
                EXPECT_EQ(mesh->M1[idx], before[idx]);
                continue;
            }
            EXPECT_EQ(visited.count(idx), 1u) << idx;
            EXPECT_NEAR((mesh->M1[idx] - before[idx] / 2.0).norm(), 0.0, 1e-12);
        }
        // a red/black sweep asks for all red cells before any black one
        if (f.parallel) {
            const auto first_black = std::find_if(rec.cells.begin(), rec.cells.end(), [&](int q) { return !red(*mesh, q); });
            EXPECT_TRUE(std::all_of(first_black, rec.cells.end(), [&](int q) { return !red(*mesh, q); }));
            EXPECT_EQ(first_black - rec.cells.begin(), 26);
        }
    }
}

TEST_F(AtomModulesTest, ConstrainedRedBlackPairsCellsOfOneColour)
{
    auto mesh = make_mesh(5, 4, 3, {});
    select(*mesh, forms[3]);
    mesh->SetBaseTemperature(100.0);
    randomise(*mesh, 8);
    // a zero cone: no trial is dropped before its energy is asked for
    // (limits from 0 let the cone be zero)
    aowner.cone_limits = DBL2(0.0, 180.0);
    mesh->mc_cone_angledeg = 0.0;
    RecordingModule& rec = add_recorder(*mesh);
    mesh->Iterate_MonteCarlo(0.5);
    // 30 red and 30 black cells: 15 pairs of each, red first, each pair of one colour, two cells a pair
    ASSERT_EQ(rec.cells.size(), 60u);
    std::set<int> seen;
    for (size_t c = 0; c < rec.cells.size(); c++) {
        EXPECT_EQ(red(*mesh, rec.cells[c]), c < 30) << c;
        EXPECT_TRUE(seen.insert(rec.cells[c]).second);
    }
}

// A draw of exactly 1 in the shuffles takes the last free slot, never one already drawn.
TEST_F(AtomModulesTest, SerialShufflesNeverDrawACellTwice)
{
    for (const Form& f : {forms[0], forms[2]}) {
        SCOPED_TRACE(f.name);
        auto mesh = make_mesh(4, 3, 1, {});
        select(*mesh, f);
        mesh->SetBaseTemperature(100.0);
        randomise(*mesh, 9);
        // (limits from 0 let the cone be zero)
        aowner.cone_limits = DBL2(0.0, 180.0);
        mesh->mc_cone_angledeg = 0.0;
        RecordingModule& rec = add_recorder(*mesh);
        // classic: the second cell's slot is the fifth draw; constrained: the first pair's second slot
        mesh->prng = ThreadRandom((int)seed_drawing_one_at(f.constrained ? 1 : 4));
        mesh->Iterate_MonteCarlo(0.5);
        std::multiset<int> visited(rec.cells.begin(), rec.cells.end());
        EXPECT_EQ(rec.cells.size(), 12u);
        for (int idx = 0; idx < 12; idx++) EXPECT_EQ(visited.count(idx), 1u) << idx;
    }
}

// The constraint keeps the total moment perpendicular to the direction (given here not as a
// unit vector), and every moment keeps its length.
TEST_F(AtomModulesTest, ConstrainedSweepsKeepThePerpendicularMoment)
{
    for (const Form& f : {forms[2], forms[3]}) {
        SCOPED_TRACE(f.name);
        auto mesh = make_mesh(6, 6, 4, {MOD_ZEEMAN, MOD_EXCHANGE, MOD_ANIUNI});
        dynamic_cast<ZeemanBase*>(mesh->pMod[0])->SetField(DBL3(1e5, -3e5, 2e5));
        mesh->Set_MonteCarlo_Constrained(DBL3(1, 1, 0));
        EXPECT_EQ(mesh->cmc_n, DBL3(1, 1, 0));
        select(*mesh, f);
        mesh->SetBaseTemperature(300.0);
        mesh->SetMagAngle(60, 30, Rect());
        randomise(*mesh, 12);
        // a total moment along the constraint direction to start from
        for (size_t i = 0; i < 72; i++) mesh->M1[i] = DBL3(1, 1, 0.2).normalized() * mesh->mu_s.current_value;
        const DBL3 nc = DBL3(1, 1, 0).normalized();
        auto perpendicular = [&] {
            DBL3 S;
            for (size_t i = 0; i < mesh->M1.linear_size(); i++) S += mesh->M1[i];
            return S - nc * (S * nc);
        };
        const DBL3 P0 = perpendicular();
        double accepted = 0.0;
        for (int s = 0; s < 10; s++) {
            mesh->Iterate_MonteCarlo(0.5);
            accepted += mesh->mc_acceptance_rate;
        }
        EXPECT_GT(accepted, 0.5);
        EXPECT_NEAR((perpendicular() - P0).norm(), 0.0, 1e-9 * 144 * 2.22);
        for (size_t i = 0; i < mesh->M1.linear_size(); i++) ASSERT_NEAR(mesh->M1[i].norm(), 2.22, 1e-12);
    }
}

// A zero total moment along the constraint direction: the serial sweep leaves out the factor
// of the total, as the red/black sweep does, instead of dividing by zero and taking the moves
// whatever they cost. Two opposite moments on a strong easy axis along the direction: a pair move
// tilts both and keeps the total at zero up to rounding.
TEST_F(AtomModulesTest, ConstrainedSerialWithoutTotalMomentFollowsTheEnergy)
{
    auto mesh = make_mesh(2, 1, 1, {MOD_ANIUNI});
    select(*mesh, forms[2]);
    mesh->SetBaseTemperature(1.0);
    aowner.cone_limits = DBL2(30.0, 30.0);
    // tilting a moment by θ costs 5000 sin²θ kB T
    mesh->K1.set_value(5000 * KB);
    int accepted = 0;
    for (int trial = 0; trial < 400; trial++) {
        mesh->M1[0] = DBL3(2.22, 0, 0);
        mesh->M1[1] = DBL3(-2.22, 0, 0);
        mesh->Iterate_MonteCarlo(0.5);
        accepted += mesh->mc_acceptance_rate > 0.0;
    }
    EXPECT_LT(accepted, 12);
}

TEST_F(AtomModulesTest, SameSeedRepeatsASweepBitForBit)
{
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        std::unique_ptr<Atom_Mesh_Cubic> meshes[2];
        for (auto& mesh : meshes) {
            mesh = make_mesh(8, 8, 4, {MOD_ZEEMAN, MOD_EXCHANGE, MOD_ANICUBI});
            dynamic_cast<ZeemanBase*>(mesh->pMod[0])->SetField(DBL3(1e5, 0, 3e5));
            select(*mesh, f);
            mesh->Set_MonteCarlo_Constrained(DBL3(0, 0, 1));
            mesh->mc_constrain = f.constrained;
            mesh->SetBaseTemperature(200.0);
            randomise(*mesh, 21);
            // a total moment along the constraint direction
            for (size_t i = 0; i < mesh->M1.linear_size(); i++) mesh->M1[i].z = std::fabs(mesh->M1[i].z);
            mesh->prng = ThreadRandom(12345);
            for (int s = 0; s < 3; s++) mesh->Iterate_MonteCarlo(0.5);
        }
        EXPECT_TRUE(bitwise_equal(meshes[0]->M1, meshes[1]->M1));
        EXPECT_EQ(meshes[0]->mc_acceptance_rate, meshes[1]->mc_acceptance_rate);
        EXPECT_GT(meshes[0]->mc_acceptance_rate, 0.0);
    }
}

namespace {
// the Langevin function, the mean projection of a classical moment on the field
double langevin(double x) { return 1.0 / std::tanh(x) - 1.0 / x; }
}  // namespace

// Moments without exchange in a field: ⟨m·ĥ⟩/mu_s = coth x − 1/x with x = μ0 μB mu_s H / (kB T);
// an ensemble of 2^13 moments swept in red/black passes on 4 threads, and one moment alone in
// the serial sweep.
TEST_F(AtomModulesTest, MomentsInAFieldFollowTheLangevinLaw)
{
    const double x = 0.7496, T = 10.0;
    ASSERT_NEAR(langevin(x), 0.2410, 5e-5);
    const int threads = omp_get_max_threads();
    omp_set_num_threads(4);
    struct Case {
        int nx, ny, nz;
        bool parallel;
        int sweeps;
    } cases[] = {{32, 32, 8, true, 500}, {1, 1, 1, false, 200000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nx);
        auto mesh = make_mesh(c.nx, c.ny, c.nz, {MOD_ZEEMAN});
        const double mu_s = mesh->mu_s.current_value;
        dynamic_cast<ZeemanBase*>(mesh->pMod[0])->SetField(DBL3(0, 0, x * KB * T / (MUB_MU0 * mu_s)));
        mesh->mc_parallel = c.parallel;
        mesh->SetBaseTemperature(T);
        mesh->prng = ThreadRandom(777);
        const int n = (int)mesh->M1.linear_size();
        double sum = 0.0;
        long long samples = 0;
        for (int s = 0; s < c.sweeps; s++) {
            mesh->Iterate_MonteCarlo(0.5);
            if (s < c.sweeps / 5) continue;
            for (int i = 0; i < n; i++) sum += mesh->M1[i].z / mu_s;
            samples += n;
        }
        EXPECT_NEAR(sum / samples, langevin(x), 0.005);
    }
    omp_set_num_threads(threads);
}

// The cone angle lies within the limits from the first sweep: equal limits fix it, and a cone
// fixed at 0 moves no direction even when the last angle was wider.
TEST_F(AtomModulesTest, ConeAngleKeepsToLimitsSetBeforeTheFirstSweep)
{
    for (const Form& f : {forms[0], forms[1]}) {
        SCOPED_TRACE(f.name);
        for (const double fixed : {0.0, 90.0}) {
            auto mesh = make_mesh(4, 3, 2, {});
            select(*mesh, f);
            mesh->SetBaseTemperature(100.0);
            randomise(*mesh, 5);
            aowner.cone_limits = DBL2(fixed, fixed);
            ASSERT_EQ(mesh->mc_cone_angledeg, 30.0);
            const VEC_VC<DBL3> before = mesh->M1;
            mesh->Iterate_MonteCarlo(0.5);
            // without energy every trial is accepted, above the target: the angle stays at its limit
            EXPECT_EQ(mesh->mc_cone_angledeg, fixed);
            double turned = 0.0;
            for (size_t i = 0; i < before.linear_size(); i++)
                turned = std::max(turned, std::acos(std::min(1.0, (mesh->M1[i] * before[i]) / (before[i] * before[i]))));
            if (fixed == 0.0) EXPECT_LT(turned, 1e-6);
            // moves in a 90 degree cone turn some moment past the old 30 degrees
            else EXPECT_GT(turned, 31.0 * std::acos(-1.0) / 180.0);
        }
    }
}
