// The current through the electrodes on the CPU and on the (emulated) device, against Ohm's law,
// the grid's own finite-volume solution and the current density that flows: electrodes whose face
// runs across contacts between meshes, a face cell two electrodes share, a solve stopped at a loose
// tolerance, a resistive barrier the solver leaves far from its solution, and a read at rest after
// one electrode's potential was set.

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gpu/supermesh/gpu_simulation_support.h"
#include "transport/grid_resistance.h"

using namespace gpu_simulation_test;

namespace electrode_currents_gpu_test {

constexpr double SIGMA = 7e6;

class ElectrodeCurrents : public GpuSimulation {
protected:
    // a read refused as not computed (with the reason), or its values
    bool refused(const std::string& line)
    {
        const Strings r = script("*" + line);
        return r.size() == 1 && r[0].rfind("ERROR : " + ErrorReporter::error_message(ERRCODE_NOTCOMPUTED), 0) == 0;
    }
    void start(bool gpu, const Strings& setup)
    {
        make_simulation();
        lines({gpu ? "cuda 1" : "cuda 0"});
        lines(setup);
    }
    // the current through meshes (name, section normal to the current), from their mean current
    // densities along axis
    struct Section {
        const char* mesh;
        double area;
    };
    double flowing(const std::vector<Section>& sections, int axis)
    {
        double I = 0.0;
        for (const Section& s : sections) I += std::fabs(values(std::string("showdata ") + s.mesh + " <Jc>").at(axis)) * s.area;
        return I;
    }
};

// The default electrodes on the outer faces of meshes in contact with each other: two cubes side
// by side, a current-in-plane trilayer (its spacer of 1 nm electric cells), a film on a conductor,
// a film beside a conductor with the electrodes on the z faces. Every face cell that holds an
// electrode's potential takes its current, also those on the contacts: the resistance is Ohm's
// law, the net current none, and a set current is the current that flows through the meshes'
// sections.
TEST_F(ElectrodeCurrents, ElectrodesAcrossContactsBetweenMeshesHaveOhmsLaw)
{
    struct Case {
        const char* name;
        Strings setup;
        double R, tolerance;
        std::vector<Section> sections;
        int axis;
    };
    const Case cases[] = {
        {"two cubes side by side",
         {"addconductor a 0 0 0 10nm 10nm 10nm", "delmesh permalloy", "addconductor b 0 10nm 0 10nm 20nm 10nm", "ecellsize a 5nm 5nm 5nm",
          "ecellsize b 5nm 5nm 5nm", "addmodule a transport", "addmodule b transport", "setdefaultelectrodes"},
         10e-9 / (SIGMA * 200e-18), 1e-3, {{"a", 100e-18}, {"b", 100e-18}}, 0},
        {"a current-in-plane trilayer",
         {"setmesh f1 0 0 0 40nm 10nm 4nm", "addconductor n 0 0 4nm 40nm 10nm 6nm", "addmesh f2 0 0 6nm 40nm 10nm 10nm", "cellsize f1 2nm",
          "cellsize f2 2nm", "ecellsize f1 2nm", "ecellsize f2 2nm", "ecellsize n 2nm 2nm 1nm", "delmodule f1 demag", "delmodule f2 demag",
          "addmodule f1 transport", "addmodule n transport", "addmodule f2 transport", "setdefaultelectrodes"},
         40e-9 / (SIGMA * 100e-18), 5e-3, {{"f1", 40e-18}, {"n", 20e-18}, {"f2", 40e-18}}, 0},
        {"a film on a conductor",
         {"setmesh f 0 0 6nm 80nm 40nm 10nm", "addconductor c 0 0 0 80nm 40nm 6nm", "cellsize f 4nm 4nm 2nm", "ecellsize f 4nm 4nm 2nm",
          "ecellsize c 4nm 4nm 2nm", "delmodule f demag", "addmodule f transport", "addmodule c transport", "setdefaultelectrodes"},
         80e-9 / (SIGMA * 400e-18), 1e-3, {{"f", 160e-18}, {"c", 240e-18}}, 0},
        {"a film beside a conductor, electrodes on z",
         {"setmesh film 0 0 0 60nm 20nm 4nm", "cellsize film 4nm", "addconductor c 60nm 0 0 120nm 20nm 4nm", "cellsize c 4nm",
          "delmodule film demag", "addmodule film transport", "addmodule c transport", "setdefaultelectrodes z"},
         4e-9 / (SIGMA * 2400e-18), 1e-3, {{"film", 1200e-18}, {"c", 1200e-18}}, 2},
    };
    for (const Case& c : cases) {
        for (const bool gpu : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (gpu ? ", device" : ", CPU"));
            start(gpu, c.setup);
            lines({"setpotential 0.01", "computefields"});
            const double R = values("showdata R").at(0);
            std::printf("%s, %s: R %.6g Ohm (Ohm's law %.6g)\n", c.name, gpu ? "device" : "CPU", R, c.R);
            EXPECT_NEAR(R, c.R, c.tolerance * c.R);
            std::vector<double> I = values("showdata I");
            EXPECT_LT(std::fabs(I.at(1)), 1e-4 * I.at(0));

            lines({"setcurrent 1e-4", "computefields", "computefields"});
            I = values("showdata I");
            EXPECT_NEAR(I.at(0), 1e-4, 1e-9);
            EXPECT_NEAR(flowing(c.sections, c.axis), 1e-4, 1.5e-2 * 1e-4);
        }
    }
}


// A 10 nm cube of 4 x 3 electric cells across (the middle row of the +x face straddles y = 5 nm),
// the +x face split at y = 5 nm between two electrodes: the straddling cell holds the potential
// of the electrode set last and is that one's alone. At one potential against a ground on the -x
// face the resistance is Ohm's law; as the ground and another electrode it is that of the grid's
// finite-volume solution, before and after the ground's potential is set again; the net current is
// none.
TEST_F(ElectrodeCurrents, AFaceCellTwoElectrodesShareCountsForOne)
{
    constexpr double V = 0.01, L = 10e-9, hx = L / 4, hy = L / 3;
    const Strings cube = {"addconductor c 0 0 0 10nm 10nm 10nm", "delmesh permalloy", "ecellsize c 2.5nm 3.3333333333333333nm 10nm",
                          "addmodule c transport", "tsolverconfig 1e-10 50000"};
    const double nan = std::nan("");
    // the ground on y < 5 nm, the other electrode (set after it) on y > 5 nm and the cell across
    const double I_grid = grid_resistance::face_current(4, 3, hx, hy, L, SIGMA, {nan, nan, nan}, {-V / 2, V / 2, V / 2}, -V / 2);
    struct Case {
        const char* name;
        Strings electrodes, again;
        double R;
    };
    const Case cases[] = {
        {"at one potential", {"addelectrode 0 0 0 0 10nm 10nm", "addelectrode 10nm 0 0 10nm 5nm 10nm", "addelectrode 10nm 5nm 0 10nm 10nm 10nm", "designateground 0"},
         {"setelectrodepotential 1 0.005"}, L / (SIGMA * L * L)},
        {"the ground and another", {"addelectrode 10nm 0 0 10nm 5nm 10nm", "addelectrode 10nm 5nm 0 10nm 10nm 10nm", "designateground 0"},
         {"setelectrodepotential 0 -0.005"}, V / std::fabs(I_grid)},
    };
    for (const Case& c : cases) {
        for (const bool gpu : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (gpu ? ", device" : ", CPU"));
            start(gpu, cube);
            lines(c.electrodes);
            lines({"setpotential 0.01", "computefields"});
            for (const Strings& change : {Strings(), c.again}) {
                lines(change);
                lines({"computefields"});
                const double R = values("showdata R").at(0);
                std::printf("%s, %s: R %.6g Ohm (expected %.6g)\n", c.name, gpu ? "device" : "CPU", R, c.R);
                EXPECT_NEAR(R, c.R, 1e-4 * c.R);
                const std::vector<double> I = values("showdata I");
                EXPECT_LT(std::fabs(I.at(1)), (gpu ? 1e-5 : 1e-9) * I.at(0));
            }
        }
    }
}

// A bar of 50 electric cells along the current and a 2 um strip of 500, solved at a loose
// tolerance: the solution (the primed ramp) carries the current of Ohm's law, which is measured,
// and a set current is applied: the potential is R I and the current that flows the one set.
TEST_F(ElectrodeCurrents, ACurrentASolveAtALooseToleranceCarriesIsMeasured)
{
    struct Case {
        const char* name;
        Strings setup;
        double length, area, I_set;
    };
    const Case cases[] = {
        {"bar at 1e-2",
         {"addconductor c 0 0 0 100nm 10nm 10nm", "delmesh permalloy", "ecellsize c 2nm 5nm 5nm", "addmodule c transport",
          "tsolverconfig 1e-2 20000"},
         100e-9, 100e-18, 1e-4},
        {"strip at 1e-3",
         {"addconductor c 0 0 0 2um 4nm 4nm", "delmesh permalloy", "ecellsize c 4nm 4nm 4nm", "addmodule c transport",
          "tsolverconfig 1e-3 100000"},
         2e-6, 16e-18, 1e-6},
    };
    for (const Case& c : cases) {
        const double R_ohm = c.length / (SIGMA * c.area);
        for (const bool gpu : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (gpu ? ", device" : ", CPU"));
            start(gpu, c.setup);
            lines({"setdefaultelectrodes", "setpotential 0.01", "computefields"});
            ASSERT_FALSE(refused("showdata R"));
            EXPECT_NEAR(values("showdata R").at(0), R_ohm, 1e-2 * R_ohm);
            lines({"setcurrent " + std::to_string(c.I_set), "computefields"});
            EXPECT_NEAR(values("showdata V").at(0), R_ohm * c.I_set, 1.5e-2 * R_ohm * c.I_set);
            EXPECT_NEAR(values("showdata I").at(0), c.I_set, 1e-6 * c.I_set);
            EXPECT_NEAR(flowing({{"c", c.area}}, 0), c.I_set, 1.5e-2 * c.I_set);
        }
    }
}

// A 1 nm barrier of 10 S/m between 10 nm leads at the default tolerance: the solve stops far from
// its solution in the leads (whose potential hardly falls), so the current through the electrodes
// is not the 10 nA that flows through the barrier. The current read, the resistance and the
// current set are each either the current that flows (within 5 %) or refused as not measured;
// none answers a current that does not flow.
TEST_F(ElectrodeCurrents, ACurrentTheSolveDoesNotCarryIsNotAnswered)
{
    constexpr double A = 100e-18;
    const Strings setup = {"addconductor l1 0 0 0 10nm 10nm 10nm", "delmesh permalloy", "addconductor b 10nm 0 0 11nm 10nm 10nm",
                           "addconductor l2 11nm 0 0 21nm 10nm 10nm", "ecellsize l1 1nm", "ecellsize b 1nm", "ecellsize l2 1nm",
                           "setparam b elC 10", "addmodule l1 transport", "addmodule b transport", "addmodule l2 transport",
                           "setdefaultelectrodes", "setpotential 0.01", "computefields"};
    for (const bool gpu : {false, true}) {
        SCOPED_TRACE(gpu ? "device" : "CPU");
        start(gpu, setup);
        double I_flowing = flowing({{"b", A}}, 0);
        std::printf("%s: %.6g A flows\n", gpu ? "device" : "CPU", I_flowing);
        if (!refused("showdata I")) {
            EXPECT_NEAR(values("showdata I").at(0), I_flowing, 5e-2 * I_flowing);
        }
        if (!refused("showdata R")) {
            EXPECT_NEAR(values("showdata R").at(0), 0.01 / I_flowing, 5e-2 * 0.01 / I_flowing);
        }

        lines({"setcurrent 1e-6", "computefields"});
        I_flowing = flowing({{"b", A}}, 0);
        if (!refused("showdata I")) {
            const double I = values("showdata I").at(0);
            std::printf("%s: set 1e-6 A, I reads %.6g A, %.6g A flows\n", gpu ? "device" : "CPU", I, I_flowing);
            EXPECT_NEAR(I, I_flowing, 5e-2 * I_flowing);
        }
    }
}

// A 10 nm cube solved at 10 mV, then one electrode set to 20 mV: a read at rest shows the current
// of the solution held (the electrode conditions the meshes hold are that solution's until the next
// solve), and after the next solve that of the new one; the net current is none in both.
TEST_F(ElectrodeCurrents, AReadAtRestAfterAnElectrodesPotentialIsSetIsOfASolvedState)
{
    constexpr double R_ohm = 10e-9 / (SIGMA * 100e-18);
    for (const bool gpu : {false, true}) {
        SCOPED_TRACE(gpu ? "device" : "CPU");
        start(gpu, {"addconductor c 0 0 0 10nm 10nm 10nm", "delmesh permalloy", "ecellsize c 5nm 5nm 5nm", "addmodule c transport",
                    "setdefaultelectrodes", "setpotential 0.01", "computefields", "setelectrodepotential 1 0.02"});
        struct Read {
            const char* when;
            double I;
        };
        // (the resistance is the potential set, 10 mV, over the current)
        for (const Read& r : {Read{"held", 0.01 / R_ohm}, Read{"solved again", 0.025 / R_ohm}}) {
            SCOPED_TRACE(r.when);
            if (std::string(r.when) != "held") lines({"computefields"});
            EXPECT_NEAR(values("showdata R").at(0), 0.01 / r.I, 1e-4 * 0.01 / r.I);
            const std::vector<double> I = values("showdata I");
            EXPECT_NEAR(I.at(0), r.I, 1e-4 * r.I);
            EXPECT_LT(std::fabs(I.at(1)), 1e-5 * r.I);
        }
    }
}

}  // namespace electrode_currents_gpu_test
