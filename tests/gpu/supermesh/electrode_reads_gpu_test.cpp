// The electrodes' current and resistance, and the reads at rest, on the CPU and on the (emulated)
// device: a spin valve whose ferromagnets are two electric cells thick along the current has the
// resistance of the current density that flows through it; a read at rest leaves every current,
// potential and resistance another read gives as it was.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gpu/supermesh/gpu_simulation_support.h"
#include "transport/grid_resistance.h"

using namespace gpu_simulation_test;

namespace electrode_reads_gpu_test {

class ElectrodeReads : public GpuSimulation {
protected:
    std::string cuda(bool gpu) const { return std::string("cuda ") + (gpu ? "1" : "0"); }

    void run_to_end()
    {
        ASSERT_EQ(code_of("run"), 0);
        wait_for_end();
    }
};

// F 10 nm | N 5 nm | F 10 nm across 10 x 10 nm, 1 nm magnetic cells, the default 5 nm electric
// cells (two along the current in each ferromagnet, where the electrodes lie), 10 mV. The charge
// solve gives Ohm's law, L / (sigma A); with the spin accumulation, once the potential and the
// spin accumulation have settled on each other (each field computation solves one after the
// other), the electrodes' current is that of the mean current density in the ferromagnet,
// R = V / (|<Jc>| A) within 1 %. The device reads what the CPU reads.
TEST_F(ElectrodeReads, ASpinValveTwoCellsThickHasTheResistanceOfItsCurrent)
{
    constexpr double V = 0.01, A = 10 * nm * 10 * nm, SIGMA = 7e6, LENGTH = 25 * nm;
    const Strings valve = {"setmesh F1 0 0 0 10nm 10nm 10nm", "cellsize F1 1nm", "addconductor N 10nm 0 0 15nm 10nm 10nm", "cellsize N 1nm",
                           "addmesh F2 15nm 0 0 25nm 10nm 10nm", "cellsize F2 1nm", "delmodule F1 demag", "delmodule F2 demag",
                           "addmodule F1 transport", "addmodule N transport", "addmodule F2 transport", "setdefaultelectrodes",
                           "setpotential 0.01"};
    for (const bool spin : {false, true}) {
        double R_cpu = 0.0;
        for (const bool gpu : {false, true}) {
            SCOPED_TRACE(std::string(spin ? "LLG-SA" : "charge solve") + (gpu ? ", device" : ", CPU"));
            make_simulation();
            lines({cuda(gpu)});
            lines(valve);
            if (spin) lines({"setode LLG-SA RK4"});
            for (int k = 0; k < (spin ? 10 : 1); k++) lines({"computefields"});
            ASSERT_EQ(mesh("F1").n_e.x, 2u);
            const double R = values("showdata R").at(0);
            const double Jc = values("showdata <Jc> F1").at(0);
            const double expected = spin ? V / (std::fabs(Jc) * A) : LENGTH / (SIGMA * A);
            std::printf("%s, %s: R %.6g Ohm, V / (<Jc> A) %.6g Ohm\n", spin ? "LLG-SA" : "charge", gpu ? "device" : "CPU", R,
                        V / (std::fabs(Jc) * A));
            EXPECT_NEAR(R, expected, (spin ? 1e-2 : 1e-4) * expected);
            // (read as text of 6 digits)
            EXPECT_NEAR(values("showdata I").at(0), V / R, 1e-5 * V / R);
            if (gpu) EXPECT_NEAR(R, R_cpu, 1e-4 * R_cpu);
            else R_cpu = R;
        }
    }
}

// A film beside a conductor between the default electrodes, read at rest: the resistance, the
// current, the mean current densities and potential read again after reads of energies (which
// initialise the modules and compute the fields for them) are those read before, on the CPU and
// on the device. Before any run with LLG-SA (the conductor's current density has the spin Hall
// terms of the electric field), with a magnetoresistive film (its conductivity follows M and E),
// and after a run with charge pumping (its current follows dM/dt of the last solve).
TEST_F(ElectrodeReads, ReadsAtRestLeaveEveryCurrentAsItWas)
{
    const Strings setup = {"setmesh film 0 0 0 60nm 20nm 4nm", "cellsize film 4nm", "addconductor c 60nm 0 0 120nm 20nm 4nm", "cellsize c 4nm",
                           "delmodule film demag", "addmodule film transport", "addmodule c transport", "setdefaultelectrodes",
                           "setpotential 0.01", "setangle 90 0", "setdt 2fs"};
    struct Case {
        std::string name;
        Strings more;
    };
    const Case cases[] = {
        {"LLG-SA before a run", {"setode LLG-SA RK4"}},
        {"magnetoresistance", {"setode LLG RK4", "setparam film amr 10", "setangle 45 0"}},
        {"charge pumping after a run", {"setode LLG-SA RK4", "setparam film cpump_eff 1", "random film", "editstagestop 0 time 4fs"}},
    };
    const Strings reads = {"showdata R", "showdata I", "showdata <Jc> film", "showdata <Jc> c", "showdata <V> c"};
    for (const Case& c : cases) {
        for (const bool gpu : {false, true}) {
            SCOPED_TRACE(c.name + (gpu ? ", device" : ", CPU"));
            make_simulation();
            lines({cuda(gpu)});
            lines(setup);
            lines(c.more);
            if (c.name.find("after a run") != std::string::npos) {
                run_to_end();
                if (HasFatalFailure()) return;
            }
            std::vector<std::vector<double>> before;
            for (const std::string& r : reads) before.push_back(values(r));
            for (const char* r : {"showdata e_exch film", "showdata e_total", "showdata e_anis film"}) ASSERT_EQ(code_of(r), 0) << r;
            for (std::size_t i = 0; i < reads.size(); i++) {
                const std::vector<double> after = values(reads[i]);
                ASSERT_EQ(after.size(), before[i].size()) << reads[i];
                double scale = 0.0;
                for (double v : before[i]) scale = std::max(scale, std::fabs(v));
                // (the device's sums add up in an order that varies from run to run)
                for (std::size_t k = 0; k < after.size(); k++)
                    EXPECT_NEAR(after[k], before[i][k], (gpu ? 1e-5 : 1e-12) * scale) << reads[i] << " [" << k << "]";
            }
        }
    }
}

// The potential of a grid of nx x ny cells (one along z) between a ground on the whole -x face
// and an electrode on the +x face below y = ye, both held on the faces themselves, by the
// finite-volume balance of every cell (the conductance sigma A / h between neighbours, twice that
// between a face cell and its electrode), solved by elimination: the current through the second
// electrode for the potential V across them.
double grid_current(int nx, int ny, double hx, double hy, double hz, double sigma, double ye, double V)
{
    std::vector<double> left(ny, -V / 2), right(ny, std::nan(""));
    for (int j = 0; j < ny; j++)
        if ((j + 0.5) * hy < ye) right[j] = V / 2;
    return -grid_resistance::face_current(nx, ny, hx, hy, hz, sigma, left, right, V / 2);
}

// A 10 nm cube between a ground on the whole -x face and an electrode on half of the +x face:
// the resistance is that of the grid's own finite-volume solution with the potentials held on
// the faces (the current spreads beside the electrode), and the currents of the two electrodes
// balance (the net current no more than the solver leaves), on the CPU and on the device.
TEST_F(ElectrodeReads, AnElectrodeOnPartOfAFaceHasTheResistanceOfTheGrid)
{
    constexpr double V = 0.01, SIGMA = 7e6, L = 10 * nm;
    struct Case {
        int nx, ny;
    };
    const Case cases[] = {{3, 2}, {2, 4}, {4, 4}, {2, 2}};
    for (const Case& c : cases) {
        const double hx = L / c.nx, hy = L / c.ny;
        const double R_grid = V / grid_current(c.nx, c.ny, hx, hy, L, SIGMA, L / 2, V);
        for (const bool gpu : {false, true}) {
            SCOPED_TRACE(std::to_string(c.nx) + " x " + std::to_string(c.ny) + (gpu ? ", device" : ", CPU"));
            make_simulation();
            lines({cuda(gpu), "addconductor c 0 0 0 10nm 10nm 10nm", "delmesh permalloy"});
            char ecell[96];
            std::snprintf(ecell, sizeof(ecell), "ecellsize c %.17g %.17g 10e-9", hx, hy);
            lines({ecell, "addmodule c transport", gpu ? "tsolverconfig 1e-6 50000" : "tsolverconfig 1e-10 50000",
                   "addelectrode 0 0 0 0 10nm 10nm", "addelectrode 10nm 0 0 10nm 5nm 10nm", "designateground 0", "setpotential 0.01",
                   "computefields"});
            const double R = values("showdata R").at(0);
            // (read as text of 6 digits)
            EXPECT_NEAR(R, R_grid, (gpu ? 1e-4 : 1e-5) * R_grid);
            const std::vector<double> I = values("showdata I");
            EXPECT_NEAR(I.at(0), V / R, 1e-5 * V / R);
            EXPECT_LT(std::fabs(I.at(1)), (gpu ? 1e-5 : 1e-9) * I.at(0));
        }
    }
}

// Where no current flows between the electrodes, or an electrode holds no potential, the
// resistance is refused with the reason on the CPU and on the device alike, not read from what
// the solver leaves: both electrodes at the ground's potential; an electrode left inside its
// conductor by a larger mesh rectangle; a ground plane across the middle of a bar; an electrode
// on the contact of a film and a conductor. Before each change the resistance reads L / (sigma A).
TEST_F(ElectrodeReads, ResistanceWithoutCurrentIsRefusedWithItsReason)
{
    struct Case {
        const char* name;
        Strings setup;
        double R_before;
        Strings change;
        const char* reason;
    };
    const Strings cube = {"addconductor c 0 0 0 10nm 10nm 10nm", "delmesh permalloy", "ecellsize c 5nm 5nm 5nm", "addmodule c transport",
                          "setdefaultelectrodes", "setpotential 0.01", "computefields"};
    const Case cases[] = {
        {"both electrodes at the ground's potential", cube, 1e-8 / (7e6 * 1e-16),
         {"setelectrodepotential 1 -0.005", "computefields", "computefields", "computefields"}, "no current flows between the electrodes"},
        {"an electrode inside the conductor", cube, 1e-8 / (7e6 * 1e-16), {"meshrect c 0 0 0 20nm 10nm 10nm", "computefields"},
         "electrode 1 cannot be measured: it holds no potential"},
        {"a ground plane across the middle of a bar",
         {"addconductor c 0 0 0 10nm 1nm 1nm", "delmesh permalloy", "ecellsize c 1nm 1nm 1nm", "addmodule c transport",
          "setdefaultelectrodes", "setpotential 0.01", "computefields"},
         1e-8 / (7e6 * 1e-18), {"setelectroderect 0 5nm 0 0 5nm 1nm 1nm", "computefields", "computefields"},
         "electrode 0 cannot be measured: it holds no potential"},
        {"an electrode on the contact of a film and a conductor",
         {"addconductor c 0 0 0 90nm 90nm 60nm", "addmesh f 0 0 60nm 90nm 90nm 120nm", "delmesh permalloy", "cellsize f 30nm",
          "ecellsize c 30nm", "ecellsize f 30nm", "delmodule f demag", "addmodule c transport", "addmodule f transport",
          "addelectrode 0 0 0 90nm 90nm 0", "addelectrode 0 0 120nm 90nm 90nm 120nm", "designateground 0", "setpotential 0.01",
          "computefields"},
         0.0, {"setelectroderect 1 0 0 60nm 90nm 90nm 60nm", "computefields", "computefields"},
         "electrode 1 cannot be measured: it holds no potential"},
    };
    for (const Case& c : cases) {
        for (const bool gpu : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (gpu ? ", device" : ", CPU"));
            make_simulation();
            lines({cuda(gpu)});
            lines(c.setup);
            if (c.R_before > 0.0) EXPECT_NEAR(values("showdata R").at(0), c.R_before, 1e-4 * c.R_before);
            else EXPECT_EQ(code_of("showdata R"), 0);
            lines(c.change);
            const Strings R = script("*showdata R");
            ASSERT_EQ(R.size(), 1u);
            EXPECT_EQ(R[0].rfind("ERROR : " + ErrorReporter::error_message(ERRCODE_NOTCOMPUTED), 0), 0u) << R[0];
            EXPECT_NE(R[0].find(c.reason), std::string::npos) << R[0];
        }
    }
}

// A spin valve under the spin solve, F 10 nm | N 5 nm | F 10 nm across 5 x 5 nm (1 nm magnetic
// cells, no spin Hall effects, 10 mV), its ferromagnets 2 or 3 electric cells long, parallel and
// antiparallel: the resistance is V over the current through the spacer, V / (|<Jc>| A), within
// 1.5 % (the electrodes' current includes what the spin accumulation drives inside the
// ferromagnets), the net current none. A set current is the current that flows through the
// spacer. The device reads what the CPU reads.
class SpinValveReads : public ElectrodeReads {
protected:
    static constexpr double V = 0.01, A = 5 * nm * 5 * nm;
    const Strings settle = Strings(8, "computefields");

    // the valve solved at 10 mV: its resistance, checked against its spacer's current
    double valve(const std::string& ecell, bool antiparallel, bool gpu)
    {
        make_simulation();
        lines({cuda(gpu), "addmesh f1 0 0 0 10nm 5nm 5nm", "addconductor n 10nm 0 0 15nm 5nm 5nm", "addmesh f2 15nm 0 0 25nm 5nm 5nm",
               "delmesh permalloy", "cellsize f1 1nm 5nm 5nm", "cellsize f2 1nm 5nm 5nm", "delmodule f1 demag", "delmodule f2 demag"});
        for (const char* m : {"f1", "f2"}) lines({std::string("ecellsize ") + m + " " + ecell + " 5nm 5nm"});
        lines({"ecellsize n 2.5nm 5nm 5nm", "addmodule f1 transport", "addmodule n transport", "addmodule f2 transport",
               "setparam f1 SHA 0", "setparam f2 SHA 0", "setparam n SHA 0", "setparam n iSHA 0", "setangle f1 90 0",
               antiparallel ? "setangle f2 90 180" : "setangle f2 90 0", "setode LLG-SA RK4", "setdefaultelectrodes", "setpotential 0.01"});
        lines(settle);
        const double R = values("showdata R").at(0);
        const double I_spacer = std::fabs(values("showdata n <Jc>").at(0)) * A;
        EXPECT_NEAR(R, V / I_spacer, 1.5e-2 * V / I_spacer);
        const std::vector<double> I = values("showdata I");
        EXPECT_LT(std::fabs(I.at(1)), 1e-4 * I.at(0));
        return R;
    }
    // the current set on the valve solved last flows through its spacer
    void set_current()
    {
        lines({"setcurrent 4e-5"});
        lines(settle);
        EXPECT_NEAR(std::fabs(values("showdata n <Jc>").at(0)) * A, 4e-5, 1.5e-2 * 4e-5);
    }
};

TEST_F(SpinValveReads, ASpinValveHasTheResistanceOfTheCurrentThroughItsSpacer)
{
    struct Case {
        const char* ecell;
        bool antiparallel;
    };
    const Case cases[] = {{"5nm", false}, {"5nm", true}, {"3.3333333333333333nm", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ecell) + (c.antiparallel ? ", antiparallel" : ", parallel"));
        valve(c.ecell, c.antiparallel, false);
        if (!c.antiparallel) set_current();
    }
}

TEST_F(SpinValveReads, OnTheDeviceASpinValveReadsAsOnTheCpuAndPassesTheCurrentSet)
{
    const double R_cpu = valve("3.3333333333333333nm", false, false);
    const double R_gpu = valve("3.3333333333333333nm", false, true);
    EXPECT_NEAR(R_gpu, R_cpu, 1e-4 * R_cpu);
    set_current();
}

}  // namespace electrode_reads_gpu_test
