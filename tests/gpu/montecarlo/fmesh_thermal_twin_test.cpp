// The thermodynamic average magnetisation and the thermally averaged histograms of a
// ferromagnetic mesh on the device: equal to the CPU mesh's on a mesh with holes, modules and
// temperatures across the Curie temperature; the weights' two longitudinal forms against their
// formulas; a macrocell of more cells than a block has threads; no weight gives zero; a field
// the device cannot take falls back to the CPU copy.

#include "gpu/modules/module_twin_test_support.h"

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "meshes/FMeshCUDA.h"
#include "modules/LocalModules.h"
#include "modules/Zeeman.h"

using namespace gpumoduletest;

namespace {

void expect_vector_near(const DBL3& expected, const DBL3& actual, double tolerance, const std::string& what)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

struct Histogram {
    std::vector<double> x, p;
    double min = 0.0, max = 0.0;
    DBL3 ndir;
    bool done = false;
};

// the two histograms of a mesh for some macrocell sizes (angles: to the thermodynamic average
// and to a given direction)
std::vector<Histogram> histograms(FMesh& mesh, const std::vector<INT3>& macrocells)
{
    std::vector<Histogram> out;
    for (const INT3& c : macrocells) {
        Histogram mag;
        mag.done = mesh.Get_ThAvHistogram(mag.x, mag.p, 12, mag.min, mag.max, c);
        out.push_back(mag);
        for (const DBL3& dir : {DBL3(), DBL3(0.6, 0.0, 0.8)}) {
            Histogram ang;
            ang.ndir = dir;
            ang.done = mesh.Get_ThAvAngHistogram(ang.x, ang.p, 12, ang.min, ang.max, c, ang.ndir);
            out.push_back(ang);
        }
    }
    return out;
}

class GpuThermalAverage : public GpuModuleTest {
protected:
    void SetUp() override
    {
        GpuModuleTest::SetUp();
        if (IsSkipped()) return;
        // the real modules, which also tell the twin of an equation field
        register_local_modules();
    }
    // only the listed modules on the mesh, each initialised
    void keep_modules(FMesh& m, std::initializer_list<int> ids)
    {
        for (int id = 1; id < MOD_NUM; id++)
            if (m.IsModuleSet(id)) m.DelModule(id);
        for (int id : ids) ASSERT_EQ(m.AddModule(id).error_code, 0);
    }
    void to_gpu(FMesh& m)
    {
        ASSERT_EQ(m.SetGPUState(true).error_code, 0);
        ASSERT_EQ(m.UpdateConfiguration(CONFIGCHANGE_GPUSTATE).error_code, 0);
    }
    FMeshCUDA& twin(FMesh& m) { return *static_cast<FMeshCUDA*>(m.pMeshCUDA); }
};

// With exchange, anisotropy and an applied field on a mesh with a hole, periodic axes, Ms and K1
// varying in space and with temperature and cells on both sides of the Curie temperature, the
// device average over the mesh and over a part of it, and both histograms for macrocells that
// fit, that are cut at the edges and that are single cells, equal the CPU mesh's.
TEST_F(GpuThermalAverage, AverageAndHistogramsEqualTheCpuMesh)
{
    make_mesh();
    keep_modules(*mesh, {MOD_EXCHANGE, MOD_ANIUNI, MOD_ZEEMAN});
    dynamic_cast<Zeeman*>(mesh->GetModule(MOD_ZEEMAN))->SetField(DBL3(2e4, -1e4, 4e4));
    mesh->A.value_at_0K = mesh->A.current_value = 1e-13;
    mesh->susrel.value_at_0K = mesh->susrel.current_value = 5.0;
    mesh->SetCurieTemperature(450.0, false);
    for (int i = 0; i < mesh->pMod.size(); i++) ASSERT_EQ(mesh->pMod[i]->Initialize().error_code, 0);

    const Rect part(DBL3(0, 0, 0), DBL3(35e-9, 30e-9, 5e-9));
    const std::vector<INT3> macrocells = {INT3(1, 1, 1), INT3(2, 2, 1), INT3(5, 4, 2)};
    const DBL3 cpu_all = mesh->GetThermodynamicAverageMagnetization(Rect());
    const DBL3 cpu_part = mesh->GetThermodynamicAverageMagnetization(part);
    const std::vector<Histogram> cpu = histograms(*mesh, macrocells);
    ASSERT_GT(cpu_all.norm(), 0.0);

    to_gpu(*mesh);
    ASSERT_TRUE(twin(*mesh).MonteCarloOnDevice());
    const double scale = 1e-4 * mesh->Ms.value_at_0K;
    for (int team : {1, 8}) {
        emu_team_size(team);
        const std::string run = "team " + std::to_string(team);
        expect_vector_near(cpu_all, mesh->GetThermodynamicAverageMagnetization(Rect()), scale, run + ": whole mesh");
        expect_vector_near(cpu_part, mesh->GetThermodynamicAverageMagnetization(part), scale, run + ": part");
        const std::vector<Histogram> gpu = histograms(*mesh, macrocells);
        ASSERT_EQ(gpu.size(), cpu.size());
        for (std::size_t h = 0; h < cpu.size(); h++) {
            const std::string what = run + ", histogram " + std::to_string(h);
            ASSERT_TRUE(cpu[h].done && gpu[h].done) << what;
            ASSERT_EQ(gpu[h].x.size(), cpu[h].x.size()) << what;
            ASSERT_EQ(gpu[h].p.size(), cpu[h].p.size()) << what;
            const double span = std::fmax(cpu[h].max - cpu[h].min, 1e-30);
            EXPECT_NEAR(gpu[h].min, cpu[h].min, 1e-4 * span) << what;
            EXPECT_NEAR(gpu[h].max, cpu[h].max, 1e-4 * span) << what;
            for (std::size_t b = 0; b < cpu[h].x.size(); b++) {
                EXPECT_NEAR(gpu[h].x[b], cpu[h].x[b], 1e-4 * span) << what << ", bin " << b;
                EXPECT_NEAR(gpu[h].p[b], cpu[h].p[b], 1e-6) << what << ", bin " << b;
            }
            expect_vector_near(cpu[h].ndir, gpu[h].ndir, 1e-5, what + ": direction");
        }
    }
}

// Two cells of lengths 0.9 Ms0 (along z) and mb Ms0 (along x), no module: the average is
// (w_a M_a + w_b M_b) / (w_a + w_b) with w = m^2 exp(-E_long / (kB T)); at the Curie temperature
// E_long is the ferromagnetic form, above it the paramagnetic one (the other form would give a
// different average), on the device as on the CPU mesh. With energies of hundreds of kB T the
// weights fall below the float range, but not their ratio: the average is still the CPU's.
TEST_F(GpuThermalAverage, AtAndAboveTheCurieTemperatureTheWeightsTakeTheirForms)
{
    const double Ms0 = 8e5, Tc = 500.0, V = 125e-27, kB = 1.3806488e-23;
    const double ma = 0.9;
    double mb = 1.05;
    auto ferro = [&](double m2, double chi) { return Ms0 * V * (m2 - 1.0) * (m2 - 1.0) / (8.0 * chi); };
    auto para = [&](double m2, double chi, double T) { return Ms0 * V * m2 * (1.0 + m2 * 3.0 * Tc / (10.0 * (T - Tc))) / (2.0 * chi); };
    auto average_z = [&](auto&& energy, double T) {
        const double wa = ma * ma * std::exp(-energy(ma * ma) / (kB * T)), wb = mb * mb * std::exp(-energy(mb * mb) / (kB * T));
        return DBL3(wb * mb * Ms0, 0.0, wa * ma * Ms0) / (wa + wb);
    };
    struct Case {
        const char* name;
        double T, chi, mb;
        bool paramagnetic;
    };
    for (const Case& c : {Case{"at Tc", Tc, 0.05, 1.05, false}, Case{"above Tc", Tc + 50.0, 5.0, 1.05, true},
                          Case{"hundreds of kB T", Tc, 4.4e-4, 1.1, false}}) {
        SCOPED_TRACE(c.name);
        mb = c.mb;
        auto m = std::make_unique<FMesh>(Rect(DBL3(), DBL3(10e-9, 5e-9, 5e-9)), DBL3(5e-9), &owner);
        keep_modules(*m, {});
        m->Ms.value_at_0K = m->Ms.current_value = Ms0;
        m->susrel.value_at_0K = m->susrel.current_value = c.chi;
        m->SetCurieTemperature(Tc, false);
        m->SetBaseTemperature(c.T);
        m->M[0] = DBL3(0, 0, ma * Ms0);
        m->M[1] = DBL3(mb * Ms0, 0, 0);
        const DBL3 expected = c.paramagnetic ? average_z([&](double m2) { return para(m2, c.chi, c.T); }, c.T)
                                             : average_z([&](double m2) { return ferro(m2, c.chi); }, c.T);
        // at Tc the paramagnetic form diverges: it would leave no weight (as would weights taken
        // in float without their ratio for the last case)
        const DBL3 other = c.paramagnetic ? average_z([&](double m2) { return ferro(m2, c.chi); }, c.T) : DBL3();
        if (c.chi < 1e-3) {
            ASSERT_LT(-ferro(ma * ma, c.chi) / (kB * c.T), -104.0);
        }
        ASSERT_GT((expected - other).norm(), 0.05 * Ms0);
        expect_vector_near(expected, m->GetThermodynamicAverageMagnetization(Rect()), 1e-6 * Ms0, "CPU");
        to_gpu(*m);
        expect_vector_near(expected, m->GetThermodynamicAverageMagnetization(Rect()), 1e-4 * Ms0, "GPU");
        ASSERT_EQ(m->SetGPUState(false).error_code, 0);
    }
}

// A macrocell of 16 x 16 x 1 cells, twice the threads of a block, holds the average of all of
// them: the thermodynamic average of the whole mesh, and the magnitude histogram's one item.
TEST_F(GpuThermalAverage, SixteenBySixteenMacrocellAveragesAllItsCells)
{
    mesh = std::make_unique<FMesh>(Rect(DBL3(), DBL3(80e-9, 80e-9, 5e-9)), DBL3(5e-9), &owner);
    keep_modules(*mesh, {MOD_ZEEMAN});
    dynamic_cast<Zeeman*>(mesh->GetModule(MOD_ZEEMAN))->SetField(DBL3(0, 0, 3e5));
    mesh->Ms.value_at_0K = mesh->Ms.current_value = 8e5;
    mesh->susrel.value_at_0K = mesh->susrel.current_value = 0.05;
    mesh->SetCurieTemperature(600.0, false);
    mesh->SetBaseTemperature(300.0);
    mesh->SetRandomMag(9);
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> length(0.9, 1.1);
    for (std::size_t i = 0; i < mesh->M.linear_size(); i++) mesh->M[i] *= length(gen);
    ASSERT_EQ(mesh->M.linear_size(), 256u);
    const DBL3 cpu = mesh->GetThermodynamicAverageMagnetization(Rect());
    Histogram cpu_h;
    ASSERT_TRUE(mesh->Get_ThAvHistogram(cpu_h.x, cpu_h.p, 5, cpu_h.min, cpu_h.max, INT3(16, 16, 1)));

    to_gpu(*mesh);
    const DBL3 avg = mesh->GetThermodynamicAverageMagnetization(Rect());
    expect_vector_near(cpu, avg, 1e-4 * 8e5, "average");
    Histogram h;
    ASSERT_TRUE(mesh->Get_ThAvHistogram(h.x, h.p, 5, h.min, h.max, INT3(16, 16, 1)));
    const VEC<DBL3> macrocells = gpumeshtest::gpu_copy(twin(*mesh).aux_vec);
    ASSERT_EQ(macrocells.linear_size(), 1u);
    expect_vector_near(avg, macrocells[0], 1e-4 * 8e5, "macrocell");
    // the one item gives the range, and the histogram is the CPU mesh's
    EXPECT_NEAR(h.max, avg.norm(), 1e-4 * 8e5);
    EXPECT_NEAR(h.min, cpu_h.min, 1e-4 * 8e5);
    EXPECT_NEAR(h.max, cpu_h.max, 1e-4 * 8e5);
    ASSERT_EQ(h.p.size(), cpu_h.p.size());
    for (std::size_t b = 0; b < h.p.size(); b++) EXPECT_NEAR(h.p[b], cpu_h.p[b], 1e-6) << "bin " << b;
}

// No weight, no average: at 0 K every cell is without weight, and a rectangle holding no cell
// centre has none; both give (0, 0, 0) as on the CPU mesh.
TEST_F(GpuThermalAverage, NoWeightGivesZero)
{
    mesh = std::make_unique<FMesh>(Rect(DBL3(), DBL3(20e-9, 10e-9, 5e-9)), DBL3(5e-9), &owner);
    keep_modules(*mesh, {});
    mesh->susrel.value_at_0K = mesh->susrel.current_value = 0.05;
    mesh->SetCurieTemperature(600.0, false);
    mesh->SetRandomMag(2);
    const Rect no_centre(DBL3(0.5e-9, 0.5e-9, 0), DBL3(2e-9, 2e-9, 5e-9));
    for (bool gpu : {false, true}) {
        SCOPED_TRACE(gpu ? "GPU" : "CPU");
        if (gpu) to_gpu(*mesh);
        mesh->SetBaseTemperature(0.0);
        EXPECT_EQ(mesh->GetThermodynamicAverageMagnetization(Rect()), DBL3());
        mesh->SetBaseTemperature(300.0);
        EXPECT_NE(mesh->GetThermodynamicAverageMagnetization(Rect()), DBL3());
        EXPECT_EQ(mesh->GetThermodynamicAverageMagnetization(no_centre), DBL3());
    }
}

// An applied field given by an equation has no device energy: the CPU mesh averages a copy of
// the twin's arrays instead, with the CPU result.
TEST_F(GpuThermalAverage, AnEquationFieldAveragesTheCpuCopy)
{
    mesh = std::make_unique<FMesh>(Rect(DBL3(), DBL3(20e-9, 20e-9, 5e-9)), DBL3(5e-9), &owner);
    keep_modules(*mesh, {MOD_ZEEMAN});
    auto* zeeman = dynamic_cast<Zeeman*>(mesh->GetModule(MOD_ZEEMAN));
    ASSERT_EQ(zeeman->SetFieldEquation("0, 0, 2e5", 0).error_code, 0);
    mesh->susrel.value_at_0K = mesh->susrel.current_value = 0.05;
    mesh->SetCurieTemperature(600.0, false);
    mesh->SetBaseTemperature(300.0);
    mesh->SetRandomMag(4);
    ASSERT_EQ(zeeman->Initialize().error_code, 0);
    const DBL3 cpu = mesh->GetThermodynamicAverageMagnetization(Rect());
    to_gpu(*mesh);
    EXPECT_FALSE(twin(*mesh).MonteCarloOnDevice());
    expect_vector_near(cpu, mesh->GetThermodynamicAverageMagnetization(Rect()), 1e-6 * mesh->Ms.value_at_0K, "copy");
}

} // namespace
