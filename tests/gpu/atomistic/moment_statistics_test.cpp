// Statistics of the moments of an atomistic mesh on the device against the CPU mesh's forms on
// the same moments: Boltzmann-weighted averages and their macrocell histograms under exchange,
// anisotropy and an applied field at temperatures above 0 K, the histograms, averages and
// extremes of the moments, and the profiles and averages of the displayed quantity, with the
// running profile average kept while single profiles are taken.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "atom_gpu_support.h"
#include "atomistic/Atom_Mesh_CubicCUDA.h"
#include "atomistic/Atom_Modules.h"
#include "atomistic/Atom_Zeeman.h"
#include "meshes/ModulesCUDA.h"
#include "services/OVF2.h"

namespace atom_moment_statistics_test {

template <typename P, typename V>
void set_param(P& param, const V& value)
{
    param.value_at_0K = value;
    param.current_value = value;
}

void expect_near3(const DBL3& actual, const DBL3& expected, double tol, const std::string& what)
{
    EXPECT_NEAR(actual.x, expected.x, tol) << what;
    EXPECT_NEAR(actual.y, expected.y, tol) << what;
    EXPECT_NEAR(actual.z, expected.z, tol) << what;
}

// histograms of the same items: the bin positions to float rounding of the range, the fractions
// to the float rounding of the device bins (each is a count over the same number of items, so
// one item binned elsewhere shows as a whole fraction)
void expect_same_histogram(const std::vector<double>& x, const std::vector<double>& p, const std::vector<double>& cx,
                           const std::vector<double>& cp, const std::string& what)
{
    ASSERT_EQ(p.size(), cp.size()) << what;
    ASSERT_EQ(x.size(), cx.size()) << what;
    double scale = 0.0;
    for (double v : cx) scale = std::max(scale, std::fabs(v));
    double total = 0.0;
    for (std::size_t i = 0; i < cp.size(); i++) {
        EXPECT_NEAR(x[i], cx[i], 1e-5 * scale) << what << ", bin " << i;
        EXPECT_NEAR(p[i], cp[i], 2e-7) << what << ", bin " << i;
        total += cp[i];
    }
    EXPECT_GT(total, 0.0) << what;
}

class AtomMomentStatisticsOnGpu : public atom_gpu_test::AtomGpuTest {
protected:
    static constexpr double a = 0.3e-9;
    const SZ3 n{12, 10, 3};
    const Rect part{DBL3(0.3e-9, 0.6e-9, 0), DBL3(2.4e-9, 2.7e-9, 0.6e-9)};
    Atom_Mesh_Cubic* gpu = nullptr;
    Atom_Mesh_Cubic* cpu = nullptr;

    void SetUp() override
    {
        AtomGpuTest::SetUp();
        if (IsSkipped()) return;
        register_atomistic_modules();
    }

    // Two meshes of the same random moments of varying length (float values) with a hole, with
    // exchange, uniaxial anisotropy and an applied field; with_temperature: a coarser array of
    // random temperatures. The first goes to the device.
    void build(double base_temperature, bool with_temperature)
    {
        // the meshes of an earlier build go, and the solvers' twins with them
        gpu_off();
        meshes.clear();
        Atom_Mesh_Cubic* m[2];
        for (int k = 0; k < 2; k++) {
            meshes.push_back(std::make_unique<Atom_Mesh_Cubic>(Rect(DBL3(), DBL3(n) * a), DBL3(a), &aowner));
            Atom_Mesh_Cubic& mesh = *meshes.back();
            m[k] = &mesh;
            while (mesh.pMod.size()) mesh.DelModule(mesh.pMod.get_id_from_index(0).x);
            set_param(mesh.mu_s, 2.0);
            set_param(mesh.J, 1.2e-21);
            set_param(mesh.K1, 3e-22);
            set_param(mesh.mcanis_ea1, DBL3(0.3, -0.2, 0.9).normalized());
            for (int id : {MOD_EXCHANGE, MOD_ANIUNI, MOD_ZEEMAN}) ASSERT_EQ(mesh.AddModule(id).error_code, 0) << id;
            auto* zeeman = dynamic_cast<Atom_Zeeman*>(mesh.GetModule(MOD_ZEEMAN));
            ASSERT_NE(zeeman, nullptr);
            zeeman->SetField(DBL3(2e7, -1e7, 4e7));

            std::mt19937 gen(21);
            std::normal_distribution<double> g;
            std::uniform_real_distribution<double> length(0.7, 1.3);
            for (std::size_t i = 0; i < mesh.M1.linear_size(); i++) {
                const DBL3 v = DBL3(g(gen), g(gen), g(gen)).normalized() * (2.0 * length(gen));
                mesh.M1[i] = DBL3(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
            }
            for (std::size_t i = 0; i < mesh.Heff1.linear_size(); i++)
                mesh.Heff1[i] = DBL3(static_cast<float>(1e5 * g(gen)), static_cast<float>(1e5 * g(gen)), 2e5);
            mesh.M1.delrect(Rect(DBL3(3 * a, 2 * a, 0), DBL3(7 * a, 5 * a, 2 * a)));
            mesh.SetBaseTemperature(base_temperature);
            if (with_temperature) {
                mesh.h_t = DBL3(2 * a, 2 * a, a);
                ASSERT_TRUE(mesh.Temp.assign(mesh.h_t, mesh.meshRect, base_temperature));
                mesh.n_t = mesh.Temp.n;
                std::uniform_real_distribution<double> T(20, 160);
                for (std::size_t i = 0; i < mesh.Temp.linear_size(); i++) mesh.Temp[i] = static_cast<float>(T(gen));
            }
            ASSERT_FALSE(mesh.meshODE->UpdateConfiguration(CONFIGCHANGE_MESHRECT));
        }
        gpu = m[0];
        cpu = m[1];
        ASSERT_LT(cpu->M1.get_nonempty_cells(), static_cast<int>(n.dim()));
        ASSERT_FALSE(ode.SetGPUState(true));
        ASSERT_FALSE(atom->SetGPUState(true));
        ASSERT_FALSE(gpu->SetGPUState(true));
        ASSERT_NE(dynamic_cast<Atom_Mesh_CubicCUDA*>(gpu->paMeshCUDA), nullptr);
        ASSERT_NE(gpu->paMeshCUDA->applied_field, nullptr);
    }

    // the moments scaled on the device (the GPU mesh's CPU array keeps the old values) and on the CPU
    void scale_moments(double factor)
    {
        cuVEC_VC<cuReal3>::scale_values(gpu->paMeshCUDA->M1.dev(), static_cast<float>(factor));
        for (std::size_t i = 0; i < cpu->M1.linear_size(); i++)
            if (cpu->M1.is_not_empty(i)) cpu->M1[i] *= factor;
    }
};

// Boltzmann-weighted averages: over the whole mesh and a part of it, by the base temperature
// and by a temperature array; the macrocell histograms by length and angle for macrocells of one
// cell, of a few cells, and of sizes that leave the mesh's last cells out.
TEST_F(AtomMomentStatisticsOnGpu, ThermodynamicAveragesEqualTheCpuForms)
{
    for (bool with_temperature : {false, true}) {
        const std::string what = with_temperature ? "temperature array" : "base temperature";
        ASSERT_NO_FATAL_FAILURE(build(70.0, with_temperature));
        // the moments changed on the device alone: the measurements read them there
        scale_moments(0.9);
        const double to_M = atom_gpu_test::MUB / (a * a * a);
        for (const Rect& r : {Rect(), part}) {
            const DBL3 expected = cpu->GetThermodynamicAverageMagnetization(r);
            // the field and the exchange give a clear average within a fraction of the moments' length
            ASSERT_GT(expected.norm(), 0.05 * 2.0 * to_M) << what;
            for (int team : {1, 8}) {
                emu_team_size(team);
                expect_near3(gpu->GetThermodynamicAverageMagnetization(r), expected, 2e-5 * 2.0 * to_M,
                             what + ", team " + std::to_string(team));
            }
        }

        for (const INT3& c : {INT3(1, 1, 1), INT3(2, 3, 1), INT3(5, 4, 2)}) {
            const std::string hist = what + ", macrocells " + std::to_string(c.x) + " " + std::to_string(c.y) + " " + std::to_string(c.z);
            std::vector<double> x, p, cx, cp;
            double min = 0, max = 0, cmin = 0, cmax = 0;
            ASSERT_TRUE(gpu->Get_ThAvHistogram(x, p, 12, min, max, c)) << hist;
            ASSERT_TRUE(cpu->Get_ThAvHistogram(cx, cp, 12, cmin, cmax, c)) << hist;
            EXPECT_NEAR(min, cmin, 1e-5 * cmax) << hist;
            EXPECT_NEAR(max, cmax, 1e-5 * cmax) << hist;
            expect_same_histogram(x, p, cx, cp, hist);
            // a macrocell of one cell holds the moment itself
            if (c == INT3(1, 1, 1)) {
                EXPECT_NEAR(cmax, cpu->GetMomentMinMax(Rect()).y, 1e-12) << hist;
            }

            // a zero direction becomes the direction of the average, which the caller sees
            DBL3 dir, cdir;
            min = max = cmin = cmax = 0;
            x.clear(), p.clear(), cx.clear(), cp.clear();
            ASSERT_TRUE(gpu->Get_ThAvAngHistogram(x, p, 12, min, max, c, dir)) << hist;
            ASSERT_TRUE(cpu->Get_ThAvAngHistogram(cx, cp, 12, cmin, cmax, c, cdir)) << hist;
            EXPECT_NEAR(cdir.norm(), 1.0, 1e-12) << hist;
            expect_near3(dir, cdir, 1e-5, hist + ": direction");
            EXPECT_NEAR(max, cmax, 1e-5) << hist;
            expect_same_histogram(x, p, cx, cp, hist + " by angle");
        }
        // the CPU array of the mesh on the device was not read, nor rewritten
        EXPECT_FALSE(gpu->M1[0] == cpu->M1[0]) << what;

        // device work that cannot have its memory: the CPU form on the moments copied back
        if (gpu_emulated && !with_temperature) {
            gpu->SetGPUState(false);
            ASSERT_FALSE(gpu->SetGPUState(true));
            emu_fail_allocation(1);
            expect_near3(gpu->GetThermodynamicAverageMagnetization(part), cpu->GetThermodynamicAverageMagnetization(part),
                         2e-5 * 2.0 * to_M, what + ", no device memory");
            emu_fail_allocation(0);
        }
    }
}

// No moment with a weight: at 0 K, or a rectangle inside the hole, the average is (0, 0, 0) as on
// the CPU, and every macrocell is zero.
TEST_F(AtomMomentStatisticsOnGpu, NoWeightGivesZero)
{
    ASSERT_NO_FATAL_FAILURE(build(0.0, false));
    const Rect hole(DBL3(3.2 * a, 2.2 * a, 0), DBL3(6.8 * a, 4.8 * a, 1.8 * a));
    for (const Rect& r : {Rect(), hole}) {
        EXPECT_EQ(cpu->GetThermodynamicAverageMagnetization(r), DBL3());
        EXPECT_EQ(gpu->GetThermodynamicAverageMagnetization(r), DBL3());
    }
    gpu->SetBaseTemperature(50.0);
    cpu->SetBaseTemperature(50.0);
    EXPECT_EQ(cpu->GetThermodynamicAverageMagnetization(hole), DBL3());
    EXPECT_EQ(gpu->GetThermodynamicAverageMagnetization(hole), DBL3());
    EXPECT_NE(gpu->GetThermodynamicAverageMagnetization(Rect()), DBL3());

    gpu->SetBaseTemperature(0.0);
    cpu->SetBaseTemperature(0.0);
    std::vector<double> x, p, cx, cp;
    double min = 0, max = 0, cmin = 0, cmax = 0;
    ASSERT_TRUE(gpu->Get_ThAvHistogram(x, p, 10, min, max, INT3(2, 2, 1)));
    ASSERT_TRUE(cpu->Get_ThAvHistogram(cx, cp, 10, cmin, cmax, INT3(2, 2, 1)));
    EXPECT_EQ(max, 0.0);
    EXPECT_EQ(cmax, 0.0);
    EXPECT_EQ(p, cp);
    EXPECT_EQ(get_gpu_value(gpu->paMeshCUDA->aux_vec.dev().member(&cuVEC<cuReal3>::n)), cuSZ3(6, 5, 3));
    VEC<DBL3> macrocells;
    ASSERT_TRUE(cuVEC<cuReal3>::copy_all_to_cpu(gpu->paMeshCUDA->aux_vec.dev(), macrocells));
    for (std::size_t i = 0; i < macrocells.linear_size(); i++) ASSERT_EQ(macrocells[i], DBL3()) << i;
}

// The moments' histograms, averages and extremes over the mesh and a part of it.
TEST_F(AtomMomentStatisticsOnGpu, MomentHistogramsAveragesAndExtremesEqualTheCpuForms)
{
    ASSERT_NO_FATAL_FAILURE(build(70.0, false));
    scale_moments(1.1);
    for (const Rect& r : {Rect(), part}) {
        const std::string what = r.is_null() ? "whole mesh" : "part";
        expect_near3(gpu->GetAverageMoment(r), cpu->GetAverageMoment(r), 1e-6, what);
        struct Extremes {
            DBL2 (Atom_Mesh_Cubic::*get)(Rect);
            const char* name;
        };
        for (const Extremes& e : {Extremes{&Atom_Mesh_Cubic::GetMomentMinMax, "length"}, Extremes{&Atom_Mesh_Cubic::GetMomentXMinMax, "x"},
                                  Extremes{&Atom_Mesh_Cubic::GetMomentYMinMax, "y"}, Extremes{&Atom_Mesh_Cubic::GetMomentZMinMax, "z"}}) {
            const DBL2 g = (gpu->*e.get)(r), c = (cpu->*e.get)(r);
            EXPECT_LT(c.x, c.y) << what << " " << e.name;
            EXPECT_NEAR(g.x, c.x, 1e-6) << what << " " << e.name;
            EXPECT_NEAR(g.y, c.y, 1e-6) << what << " " << e.name;
        }
    }
    for (const INT3& c : {INT3(1, 1, 1), INT3(2, 2, 1)}) {
        const std::string what = "macrocells " + std::to_string(c.x);
        std::vector<double> x, p, cx, cp;
        double min = 0, max = 0, cmin = 0, cmax = 0;
        ASSERT_TRUE(gpu->Get_Histogram(x, p, 15, min, max, c)) << what;
        ASSERT_TRUE(cpu->Get_Histogram(cx, cp, 15, cmin, cmax, c)) << what;
        EXPECT_NEAR(max, cmax, 1e-5 * cmax) << what;
        expect_same_histogram(x, p, cx, cp, what);
        for (const DBL3& dir : {DBL3(), DBL3(0, 0, 1)}) {
            x.clear(), p.clear(), cx.clear(), cp.clear();
            min = max = cmin = cmax = 0;
            ASSERT_TRUE(gpu->Get_AngHistogram(x, p, 15, min, max, c, dir)) << what;
            ASSERT_TRUE(cpu->Get_AngHistogram(cx, cp, 15, cmin, cmax, c, dir)) << what;
            EXPECT_NEAR(max, cmax, 1e-5) << what;
            expect_same_histogram(x, p, cx, cp, what + " by angle");
        }
    }
}

// Profiles of the displayed moments and temperature: a single profile, and the running average of
// profiles of two states, which single profiles taken meanwhile leave as it is; the averages of
// the displayed field and temperature over a rectangle.
TEST_F(AtomMomentStatisticsOnGpu, ProfilesAndDisplayedAveragesEqualTheCpuForms)
{
    ASSERT_NO_FATAL_FAILURE(build(70.0, true));
    // along x through the hole, the stencil faces clear of the cell faces (by more than the
    // devices' geometry tolerance)
    const DBL3 start(0.5 * a, 3.4 * a, 1.3 * a), end(11.5 * a, 3.4 * a, 1.3 * a);
    const double step = 0.8 * a;
    const DBL3 stencil(2 * a, 2 * a, a);
    struct Profile {
        std::vector<DBL3>* vec = nullptr;
        std::vector<double>* sca = nullptr;
    };
    auto profile = [&](Atom_Mesh_Cubic& m, bool do_average, bool read_average) {
        Profile p;
        DBL3 s = stencil;
        m.GetPhysicalQuantityProfile(start, end, step, s, p.vec, p.sca, do_average, read_average);
        return p;
    };
    auto expect_same = [](const Profile& g, const Profile& c, double tol, const std::string& what) {
        if (c.vec) {
            ASSERT_NE(g.vec, nullptr) << what;
            ASSERT_EQ(g.vec->size(), c.vec->size()) << what;
            ASSERT_GT(c.vec->size(), 10u) << what;
            for (std::size_t i = 0; i < c.vec->size(); i++) expect_near3((*g.vec)[i], (*c.vec)[i], tol, what + " " + std::to_string(i));
        }
        else {
            ASSERT_NE(c.sca, nullptr) << what;
            ASSERT_NE(g.sca, nullptr) << what;
            ASSERT_EQ(g.sca->size(), c.sca->size()) << what;
            for (std::size_t i = 0; i < c.sca->size(); i++) EXPECT_NEAR((*g.sca)[i], (*c.sca)[i], tol) << what << " " << i;
        }
    };

    for (int quantity : {MESHDISPLAY_MOMENT, MESHDISPLAY_TEMPERATURE}) {
        const bool moments = quantity == MESHDISPLAY_MOMENT;
        const std::string what = moments ? "moments" : "temperature";
        const double tol = moments ? 1e-6 : 1e-4;
        gpu->displayedPhysicalQuantity = cpu->displayedPhysicalQuantity = quantity;
        expect_same(profile(*gpu, false, false), profile(*cpu, false, false), tol, what + ": single profile");

        // two states into the running average, a single profile of another length in between
        for (Atom_Mesh_Cubic* m : {gpu, cpu}) {
            EXPECT_EQ(profile(*m, true, false).vec, nullptr) << what;
        }
        if (moments) scale_moments(-0.5);
        DBL3 short_stencil = stencil;
        std::vector<DBL3>* v = nullptr;
        std::vector<double>* s = nullptr;
        gpu->GetPhysicalQuantityProfile(start, (start + end) * 0.5, step, short_stencil, v, s, false, false);
        EXPECT_TRUE(v || s) << what;
        for (Atom_Mesh_Cubic* m : {gpu, cpu}) (void)profile(*m, true, false);
        EXPECT_EQ(gpu->profile_average_count, 2) << what;
        expect_same(profile(*gpu, false, false), profile(*cpu, false, false), tol, what + ": single profile, second state");
        expect_same(profile(*gpu, false, true), profile(*cpu, false, true), tol, what + ": running average");
        EXPECT_EQ(gpu->profile_average_count, 0) << what;
    }

    // averages of the displayed quantity over a part of the mesh, as on the CPU
    const Rect r(DBL3(0.5 * a, 0.5 * a, 0), DBL3(9.5 * a, 8.5 * a, 2 * a));
    gpu->displayedPhysicalQuantity = cpu->displayedPhysicalQuantity = MESHDISPLAY_EFFECTIVEFIELD;
    expect_near3(static_cast<DBL3>(gpu->GetAverageDisplayedMeshValue(r, {})), static_cast<DBL3>(cpu->GetAverageDisplayedMeshValue(r, {})),
                 1e-6 * 2e5, "field");
    gpu->displayedPhysicalQuantity = cpu->displayedPhysicalQuantity = MESHDISPLAY_TEMPERATURE;
    EXPECT_NEAR(static_cast<double>(gpu->GetAverageDisplayedMeshValue(r, {})), static_cast<double>(cpu->GetAverageDisplayedMeshValue(r, {})),
                1e-4);
}

// A file of the displayed moments, temperature or shown module field, written from the device
// arrays, holds what the CPU mesh writes, to float rounding.
TEST_F(AtomMomentStatisticsOnGpu, SavedQuantitiesEqualTheCpuFiles)
{
    ASSERT_NO_FATAL_FAILURE(build(70.0, true));
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tavik_gpu_atom_display_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // the shown module's field: on the device in the module's twin, on the CPU in the module
    for (Atom_Mesh_Cubic* m : {gpu, cpu}) m->Module_Heff_Display = MOD_ZEEMAN;
    ModulesCUDA& twin = *gpu->GetModule(MOD_ZEEMAN)->pModuleCUDA;
    ASSERT_EQ(twin.Initialize().error_code, 0);
    twin.UpdateField();
    Modules& zeeman = *cpu->GetModule(MOD_ZEEMAN);
    ASSERT_EQ(zeeman.Initialize().error_code, 0);
    (void)zeeman.UpdateField();

    struct Case {
        int quantity;
        double scale;
        const char* name;
    };
    for (const Case& c : {Case{MESHDISPLAY_MOMENT, 2.6, "moments"}, Case{MESHDISPLAY_EFFECTIVEFIELD, 4.6e7, "module field"},
                          Case{MESHDISPLAY_TEMPERATURE, 160.0, "temperature"}}) {
        const std::string g = (dir / "gpu.ovf").string(), f = (dir / "cpu.ovf").string();
        gpu->displayedPhysicalQuantity = cpu->displayedPhysicalQuantity = c.quantity;
        ASSERT_EQ(gpu->SaveOnScreenPhysicalQuantity(g, "bin8").error_code, 0) << c.name;
        ASSERT_EQ(cpu->SaveOnScreenPhysicalQuantity(f, "bin8").error_code, 0) << c.name;
        OVF2 ovf2;
        if (c.quantity == MESHDISPLAY_TEMPERATURE) {
            VEC<double> a, b;
            ASSERT_EQ(ovf2.Read_OVF2_SCA(f, a).error_code, 0) << c.name;
            ASSERT_EQ(ovf2.Read_OVF2_SCA(g, b).error_code, 0) << c.name;
            ASSERT_EQ(a.n, b.n) << c.name;
            ASSERT_EQ(a.linear_size(), cpu->Temp.linear_size()) << c.name;
            for (std::size_t i = 0; i < a.linear_size(); i++) ASSERT_NEAR(a[i], b[i], 1e-6 * c.scale) << c.name << " " << i;
        }
        else {
            VEC<DBL3> a, b;
            ASSERT_EQ(ovf2.Read_OVF2_VEC(f, a).error_code, 0) << c.name;
            ASSERT_EQ(ovf2.Read_OVF2_VEC(g, b).error_code, 0) << c.name;
            ASSERT_EQ(a.n, b.n) << c.name;
            ASSERT_EQ(a.linear_size(), n.dim()) << c.name;
            for (std::size_t i = 0; i < a.linear_size(); i++) ASSERT_NEAR((a[i] - b[i]).norm(), 0.0, 1e-6 * c.scale) << c.name << " " << i;
        }
    }
    std::filesystem::remove_all(dir);
}

} // namespace atom_moment_statistics_test
