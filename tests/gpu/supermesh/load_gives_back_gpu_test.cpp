// A simulation file gives back what was saved, on the CPU and on the (emulated) device, loaded in
// the same program and in a new one: the lattice temperature of the two-temperature model, the
// moving-mesh trigger, the equation with or without the spin accumulation; a run continued after
// the load follows the one without it. A save on the device changes nothing that is read or run
// after it.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "atomistic/Atom_Mesh.h"
#include "gpu/supermesh/gpu_simulation_support.h"

using namespace gpu_simulation_test;

namespace load_gives_back_gpu_test {

double magnitude(double v) { return std::fabs(v); }
double magnitude(const DBL3& v) { return v.norm(); }

class LoadGivesBack : public GpuSimulation {
protected:
    std::string cuda(bool gpu) const { return std::string("cuda ") + (gpu ? "1" : "0"); }
    std::string file(const std::string& name) const { return (dir / name).string(); }

    void run_to_end()
    {
        ASSERT_EQ(code_of("run"), 0);
        wait_for_end();
    }
    std::vector<double> values(const std::string& line)
    {
        std::vector<double> v;
        for (const std::string& s : script("*" + line)) v.push_back(std::stod(s));
        return v;
    }
    // the mean of a temperature array as the cells hold it (the twin's copied back first)
    double mean_of(const std::string& mesh, bool lattice)
    {
        MeshBase* m = sim->SMesh[mesh];
        EXPECT_FALSE(m->copy_twin_arrays_to_cpu());
        VEC_VC<double>& T = lattice ? m->Temp_l : m->Temp;
        EXPECT_GT(T.linear_size(), 0u) << mesh << (lattice ? " T_l" : " T");
        return T.linear_size() ? T.average_nonempty(Rect()) : 0.0;
    }
};

// A film and an atomistic mesh heated in the two-temperature model: the lattice temperature (well
// below the electron temperature) is the one saved after a load in the same and in a new program,
// not the electron temperature in its place, and the run continued after the load ends where the
// run without it ends.
TEST_F(LoadGivesBack, TheLatticeTemperatureOfTheTwoTemperatureModel)
{
#if defined(__SANITIZE_THREAD__)
    // runs of hundreds of steps on the emulated device, minutes long when every fiber switch is
    // announced to the thread sanitizer; the device solvers' own tests run under it
    GTEST_SKIP() << "the heated runs do not run under the thread sanitizer";
#endif
    struct Case {
        std::string name, mesh;
        Strings setup;
    };
    const Case cases[] = {
        {"film", "film",
         {"setmesh film 0 0 0 20nm 20nm 3nm", "cellsize film 5nm 5nm 3nm", "addmodule film heat", "temperature 300",
          "tmodel film 2", "setheatdt 5e-15", "setparam film Q 1e21", "setode LLG RK4", "setdt 10fs"}},
        {"atomistic", "atom",
         {"setameshcubic atom 0 0 0 4nm 4nm 1nm", "cellsize atom 0.5nm", "addmodule atom heat", "tcellsize atom 1nm",
          "temperature 300", "tmodel atom 2", "setheatdt 5e-16", "setparam atom Q 1e22", "setode LLG RK4", "setdt 1fs"}},
    };
    for (const Case& c : cases) {
        for (int gpu = 0; gpu < 2; gpu++) {
            SCOPED_TRACE(c.name + (gpu ? ", device" : ", CPU"));
            const std::string saved = file(c.name + std::to_string(gpu));
            auto start = [&]() {
                make_simulation();
                lines({cuda(gpu)});
                lines(c.setup);
                lines({"editstagestop 0 time 0.1ps"});
                run_to_end();
            };
            // the run without the load: stopped where the other is saved, then run on
            start();
            if (HasFatalFailure()) return;
            lines({"editstagestop 0 time 0.2ps"});
            run_to_end();
            if (HasFatalFailure()) return;
            const double whole = mean_of(c.mesh, true);

            start();
            if (HasFatalFailure()) return;
            const double T = mean_of(c.mesh, false), T_l = mean_of(c.mesh, true);
            ASSERT_GT(T - T_l, 1.0) << "the two temperatures part";
            lines({"savesim " + saved, "loadsim " + saved});
            EXPECT_NEAR(mean_of(c.mesh, true), T_l, 1e-9 * T_l) << "loaded in the same program";
            EXPECT_NEAR(mean_of(c.mesh, false), T, 1e-9 * T);
            lines({"editstagestop 0 time 0.2ps"});
            run_to_end();
            if (HasFatalFailure()) return;
            const double continued = mean_of(c.mesh, true);
            std::printf("%s, %s: T %.6f K, T_l %.6f K saved; T_l at 0.2 ps %.6f K after the load, %.6f K without\n",
                        c.name.c_str(), gpu ? "device" : "CPU", T, T_l, continued, whole);
            // (the device's sums add up in an order that varies from run to run)
            EXPECT_NEAR(continued, whole, gpu ? 1e-6 * whole : 1e-12 * whole);

            make_simulation();
            lines({cuda(gpu), "loadsim " + saved});
            EXPECT_NEAR(mean_of(c.mesh, true), T_l, 1e-9 * T_l) << "loaded in a new program";
        }
    }
}

// The trigger of a prepared moving mesh, on a ferromagnetic and on a two-sublattice strip, stays
// on the strip after a load in the same and in a new program; the wall driven along the
// ferromagnetic strip is followed after the load as without it.
TEST_F(LoadGivesBack, TheMovingMeshTrigger)
{
#if defined(__SANITIZE_THREAD__)
    // runs of hundreds of steps on the emulated device, minutes long when every fiber switch is
    // announced to the thread sanitizer; the device solvers' own tests run under it
    GTEST_SKIP() << "the runs of the wall do not run under the thread sanitizer";
#endif
    for (const std::string kind : {"setmesh", "setafmesh"}) {
        for (int gpu = 0; gpu < 2; gpu++) {
            SCOPED_TRACE(kind + (gpu ? ", device" : ", CPU"));
            const bool ferromagnet = kind == "setmesh";
            const std::string saved = file("strip" + std::to_string(gpu));
            auto start = [&]() {
                make_simulation();
                lines({cuda(gpu), kind + " strip 0 0 0 200nm 50nm 5nm", "cellsize strip 5nm", "preparemovingmesh strip",
                       "setfield 20000 90 0", "setode LLG RKF45", "editstagestop 0 time 60ps"});
            };
            auto expect_trigger = [&](const char* when) {
                EXPECT_TRUE(sim->SMesh.IsMovingMeshSet()) << when;
                EXPECT_EQ(sim->SMesh.GetMovingMeshTriggerId(), sim->SMesh["strip"]->get_id()) << when;
            };
            start();
            if (ferromagnet) {
                run_to_end();
                if (HasFatalFailure()) return;
            }
            lines({"savesim " + saved, "loadsim " + saved});
            expect_trigger("loaded in the same program");
            if (ferromagnet) {
                lines({"editstagestop 0 time 120ps"});
                run_to_end();
                if (HasFatalFailure()) return;
                const double shift = sim->SMesh.Get_dwshift();
                const std::vector<double> loaded = values("showdata <M> strip");
                start();
                run_to_end();
                lines({"editstagestop 0 time 120ps"});
                run_to_end();
                if (HasFatalFailure()) return;
                const std::vector<double> whole = values("showdata <M> strip");
                std::printf("%s: dwshift %g nm after the load, %g nm without\n", gpu ? "device" : "CPU", shift * 1e9,
                            sim->SMesh.Get_dwshift() * 1e9);
                EXPECT_NE(shift, 0.0);
                EXPECT_EQ(shift, sim->SMesh.Get_dwshift());
                ASSERT_EQ(loaded.size(), 3u);
                ASSERT_EQ(whole.size(), 3u);
                for (int i = 0; i < 3; i++) EXPECT_NEAR(loaded[i], whole[i], gpu ? 1e-3 * Ms_permalloy : 1e-9 * Ms_permalloy) << i;
            }
            make_simulation();
            lines({cuda(gpu), "loadsim " + saved});
            expect_trigger("loaded in a new program");
        }
    }
}

// A film with a conductor beside it, with spin accumulation (LLG-SA) and without it (LLG): a file
// loaded in a program that ran the other equation gives back its own equation, with the spin
// accumulation saved (and the arrays of the charge-only solve without it).
TEST_F(LoadGivesBack, TheEquationWithOrWithoutTheSpinAccumulation)
{
    const Strings setup = {"setmesh film 0 0 0 60nm 20nm 4nm", "cellsize film 4nm", "addconductor c 60nm 0 0 120nm 20nm 4nm",
                           "cellsize c 4nm", "addmodule film transport", "addmodule c transport", "setdefaultelectrodes",
                           "setpotential 0.01", "setfield 20000 90 90", "setdt 2fs", "editstagestop 0 iter 3"};
    for (int gpu = 0; gpu < 2; gpu++) {
        SCOPED_TRACE(gpu ? "device" : "CPU");
        for (const std::string equation : {"LLG-SA", "LLG"}) {
            const std::string other = equation == "LLG" ? "LLG-SA" : "LLG";
            make_simulation();
            lines({cuda(gpu)});
            lines(setup);
            lines({"setode " + equation + " RK4"});
            run_to_end();
            if (HasFatalFailure()) return;
            const std::string saved = file(equation);
            lines({"savesim " + saved, "cuda 0"});
            VEC_VC<DBL3> S = mesh("film").S;
            const bool sa = equation == "LLG-SA";
            ASSERT_EQ(S.linear_size() > 0, sa);
            if (sa) {
                ASSERT_GT(S.average_nonempty(Rect()).norm(), 0.0);
            }

            for (int fresh = 0; fresh < 2; fresh++) {
                SCOPED_TRACE(equation + (fresh ? " file in a new program" : " file in the same program") + " that ran " + other);
                if (fresh) {
                    make_simulation();
                    lines({cuda(gpu)});
                    lines(setup);
                    lines({"setode " + other + " RK4"});
                    run_to_end();
                    if (HasFatalFailure()) return;
                }
                else lines({"setode " + other + " RK4", cuda(gpu)});
                lines({"loadsim " + saved});
                EXPECT_EQ(sim->SMesh.IsSAEquation(), sa);
                lines({"cuda 0"});
                const VEC_VC<DBL3>& loaded = mesh("film").S;
                ASSERT_EQ(loaded.linear_size(), S.linear_size());
                for (size_t i = 0; i < S.linear_size(); i++) EXPECT_EQ(loaded[i], S[i]) << "cell " << i;
            }
        }
    }
}

// The spin accumulation of a film with a conductor beside it (LLG-SA), on the CPU and the device:
// the energies and torques read at rest, after a run, after a load in a new program and after a
// change of the cell size, solve nothing afresh (the potential, the spin accumulation and the
// solver's count stay as they were); the run continued from the file ends where the run without
// the load ends, and a run after reads where the run without them ends.
TEST_F(LoadGivesBack, TheSpinAccumulationRunGoesOnFromTheFileAndReadsChangeNothing)
{
    const Strings setup = {"setmesh film 0 0 0 60nm 20nm 4nm", "cellsize film 4nm", "addconductor c 60nm 0 0 120nm 20nm 4nm",
                           "cellsize c 4nm", "addmodule film transport", "addmodule c transport", "setdefaultelectrodes",
                           "setpotential 0.01", "setfield 20000 90 90", "setode LLG-SA RK4", "setdt 2fs",
                           "editstagestop 0 time 20fs"};
    const Strings reads = {"showdata e_exch film", "showdata e_total", "showdata mxh", "showdata <M> film"};
    struct Arrays {
        VEC_VC<DBL3> S;
        VEC_VC<double> V;
        int s_iterations;
    };
    // the cell values as the meshes hold them (the twins' copied back first)
    auto arrays = [&]() {
        Mesh& film = mesh("film");
        EXPECT_FALSE(film.copy_twin_arrays_to_cpu());
        return Arrays{film.S, film.V, std::stoi(script("*showdata s_iter").at(0))};
    };
    // the largest difference of two arrays' cells, over the largest value
    auto differs = [](const auto& a, const auto& b) {
        EXPECT_EQ(a.linear_size(), b.linear_size());
        double d = 0.0, m = 0.0;
        for (size_t i = 0; i < a.linear_size() && i < b.linear_size(); i++) {
            d = std::max(d, magnitude(a[i] - b[i]));
            m = std::max(m, magnitude(a[i]));
        }
        return m > 0.0 ? d / m : d;
    };
    auto expect_unchanged = [&](const Arrays& before, const char* when) {
        const Arrays after = arrays();
        EXPECT_EQ(differs(after.S, before.S), 0.0) << when;
        EXPECT_EQ(differs(after.V, before.V), 0.0) << when;
        EXPECT_EQ(after.s_iterations, before.s_iterations) << when;
    };
    for (int gpu = 0; gpu < 2; gpu++) {
        SCOPED_TRACE(gpu ? "device" : "CPU");
        const std::string saved = file("sa_continued" + std::to_string(gpu));
        make_simulation();
        lines({cuda(gpu)});
        lines(setup);
        run_to_end();
        if (HasFatalFailure()) return;
        Arrays run = arrays();
        ASSERT_GT(run.S.average_nonempty(Rect()).norm(), 0.0);
        for (const std::string& r : reads) script(r);
        expect_unchanged(run, "read after the run");
        lines({"savesim " + saved, "editstagestop 0 time 60fs"});
        run_to_end();
        if (HasFatalFailure()) return;
        const Arrays whole = arrays();

        make_simulation();
        lines({cuda(gpu), "loadsim " + saved});
        const Arrays loaded = arrays();
        EXPECT_EQ(differs(loaded.S, run.S), 0.0) << "loaded";
        for (const std::string& r : reads) script(r);
        expect_unchanged(loaded, "read after the load");
        lines({"editstagestop 0 time 60fs"});
        run_to_end();
        if (HasFatalFailure()) return;
        const Arrays continued = arrays();
        const double dS = differs(continued.S, whole.S), dV = differs(continued.V, whole.V);
        std::printf("LLG-SA on the %s to 60 fs, continued from a file at 20 fs against the run without the load: "
                    "S differs by %.3g, V by %.3g of the largest\n",
                    gpu ? "device" : "CPU", dS, dV);
        // (the device's sums add up in an order that varies from run to run)
        EXPECT_LE(dS, gpu ? 1e-6 : 1e-12);
        EXPECT_LE(dV, gpu ? 1e-6 : 1e-12);

        // a finer film: the reads before the run leave what it solves at its start to the run
        std::vector<Arrays> finer;
        for (const bool read : {true, false}) {
            make_simulation();
            lines({cuda(gpu), "loadsim " + saved, "cellsize film 2nm"});
            if (read) {
                const Arrays before = arrays();
                for (const std::string& r : reads) script(r);
                expect_unchanged(before, "read after a change of the cell size");
            }
            lines({"editstagestop 0 time 30fs"});
            run_to_end();
            if (HasFatalFailure()) return;
            finer.push_back(arrays());
        }
        EXPECT_LE(differs(finer[0].S, finer[1].S), gpu ? 1e-6 : 1e-12) << "finer film, run after reads";
        EXPECT_LE(differs(finer[0].V, finer[1].V), gpu ? 1e-6 : 1e-12) << "finer film, run after reads";
    }
}

// After a run on the device with ABM, a save leaves the reads as they were (energy, dm/dt) and the
// run continued after it takes the steps of the run without the save: the solver's twin, with
// the evaluations ABM steps from, stays.
TEST_F(LoadGivesBack, ASaveOnTheDeviceChangesNothingReadOrRun)
{
    const Strings setup = {"cuda 1", "setmesh film 0 0 0 40nm 20nm 5nm", "cellsize film 5nm", "setangle 70 20",
                           "setode LLG ABM", "editstagestop 0 time 3ps"};
    make_simulation();
    lines(setup);
    run_to_end();
    if (HasFatalFailure()) return;
    const std::vector<std::string> reads = {"showdata e_exch film", "showdata <dmdt> film", "showdata <mxdmdt> film"};
    std::vector<std::vector<double>> before;
    for (const std::string& r : reads) before.push_back(values(r));
    const ODECommonCUDA* twin = sim->SMesh.odeSolver.odeCUDA;
    ASSERT_NE(twin, nullptr);
    lines({"savesim " + file("ondevice")});
    EXPECT_TRUE(sim->cudaEnabled);
    EXPECT_EQ(sim->SMesh.odeSolver.odeCUDA, twin);
    for (size_t r = 0; r < reads.size(); r++) {
        EXPECT_EQ(values(reads[r]), before[r]) << reads[r];
        EXPECT_NE(before[r], std::vector<double>(before[r].size(), 0.0)) << reads[r];
    }
    lines({"editstagestop 0 time 6ps"});
    run_to_end();
    if (HasFatalFailure()) return;
    const int iterations = sim->SMesh.GetIteration();
    const std::vector<double> M = values("showdata <M> film");

    make_simulation();
    lines(setup);
    run_to_end();
    lines({"editstagestop 0 time 6ps"});
    run_to_end();
    if (HasFatalFailure()) return;
    std::printf("ABM on the device to 6 ps: %d iterations after a save at 3 ps, %d without\n", iterations, sim->SMesh.GetIteration());
    EXPECT_EQ(iterations, sim->SMesh.GetIteration());
    const std::vector<double> whole = values("showdata <M> film");
    ASSERT_EQ(M.size(), 3u);
    ASSERT_EQ(whole.size(), 3u);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(M[i], whole[i], 1e-4 * Ms_permalloy) << i;
}

} // namespace load_gives_back_gpu_test
