// Where the electrodes hold their potentials and where a current can go, on the CPU and on the
// (emulated) device alike: an electrode holds its potential on a mesh face it lies on to 1e-12 m
// (also 100 um from the origin, where single precision cannot tell 5 pm apart), and both count
// the current of the cells that hold it; where no conductor joins two electrodes at different
// potentials no current flows, which the readers say at any tolerance, and the solve sets the
// solution (each conductor at its electrode's potential, no spin accumulation) without passes.

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gpu/supermesh/gpu_simulation_support.h"

using namespace gpu_simulation_test;

namespace electrode_paths_gpu_test {

constexpr double SIGMA = 7e6, L = 10 * nm, A = L * L, R_CUBE = L / (SIGMA * A);

class ElectrodePaths : public GpuSimulation {
protected:
    // the text of a read refused as not computed; empty when it is answered
    std::string refusal(const std::string& line)
    {
        const Strings r = script("*" + line);
        return r.size() == 1 && r[0].rfind("ERROR : " + ErrorReporter::error_message(ERRCODE_NOTCOMPUTED), 0) == 0 ? r[0] : std::string();
    }
    void start(bool gpu, const Strings& setup)
    {
        make_simulation();
        lines({gpu ? "cuda 1" : "cuda 0"});
        lines(setup);
    }
    static std::string num(double v)
    {
        char s[40];
        std::snprintf(s, sizeof(s), "%.17g", v);
        return s;
    }
    // a conductor cube of 10 nm at (x, 0, 0), 5 nm electric cells
    static Strings cube(const std::string& name, double x, double sigma = SIGMA)
    {
        return {"addconductor " + name + " " + num(x) + " 0 0 " + num(x + L) + " 10nm 10nm", "ecellsize " + name + " 5nm",
                "setparam " + name + " elC " + num(sigma), "addmodule " + name + " transport"};
    }
    static std::string plane_x(double x) { return "addelectrode " + num(x) + " 0 0 " + num(x) + " 10nm 10nm"; }
    // the current a mesh's mean current density carries across a section of 10 x 10 nm
    double flowing(const std::string& mesh) { return std::fabs(values("showdata " + mesh + " <Jc>").at(0)) * A; }
};

// A cube between a ground on a plane near its -x face and an electrode on its +x face: a plane
// on the face, or within 1e-12 m of it, holds the ground's potential on the CPU and on the device,
// which read Ohm's law and pass a set current; 5 pm off the face it holds none on either, and the
// resistance and a set current are refused alike, 5 pm inside the mesh as an electrode that
// touches a conductor without holding a potential. 100 um from the origin the decision is the
// same (the device's single-precision coordinates there are 7 pm apart).
TEST_F(ElectrodePaths, AnElectrodeHoldsItsPotentialOnTheSameCellsOnTheCpuAndTheDevice)
{
    struct Case {
        const char* name;
        double x0, offset;
        const char* reason;  // null: the ground holds its potential
    };
    const Case cases[] = {
        {"on the face", 0.0, 0.0, nullptr},
        {"0.5 pm off the face", 0.0, -0.5e-12, nullptr},
        {"5 pm off the face", 0.0, -5e-12, "electrode 0 holds its potential on no conductor"},
        {"5 pm inside the mesh", 0.0, 5e-12, "electrode 0 cannot be measured: it holds no potential"},
        {"on the face 100 um from the origin", 100e-6, 0.0, nullptr},
        {"5 pm off the face 100 um from the origin", 100e-6, -5e-12, "electrode 0 holds its potential on no conductor"},
    };
    for (const Case& c : cases) {
        for (const bool gpu : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (gpu ? ", device" : ", CPU"));
            start(gpu, cube("c", c.x0));
            lines({"delmesh permalloy", plane_x(c.x0 + c.offset), plane_x(c.x0 + L), "designateground 0", "setpotential 0.01",
                   "computefields"});
            if (!c.reason) {
                const double R = values("showdata R").at(0);
                EXPECT_NEAR(R, R_CUBE, 1e-4 * R_CUBE);
                const std::vector<double> I = values("showdata I");
                EXPECT_NEAR(I.at(0), 0.01 / R_CUBE, 1e-4 * 0.01 / R_CUBE);
                EXPECT_LT(std::fabs(I.at(1)), 1e-4 * I.at(0));
                lines({"setcurrent 1e-4", "computefields", "computefields"});
                EXPECT_NEAR(values("showdata I").at(0), 1e-4, 1e-9);
                EXPECT_NEAR(flowing("c"), 1e-4, 1e-3 * 1e-4);
                continue;
            }
            // (no cell holds the ground's potential: none flows)
            EXPECT_LT(flowing("c"), 1e-15);
            const std::string R = refusal("showdata R");
            EXPECT_NE(R.find(c.reason), std::string::npos) << R;
            lines({"setcurrent 1e-4", "computefields"});
            const std::string I = refusal("showdata I");
            EXPECT_NE(I.find(c.reason), std::string::npos) << I;
            EXPECT_LT(flowing("c"), 1e-15);
        }
    }
}

// Conductors whose electrodes no conductor joins at different potentials: a ground 20 nm from the
// cube, two cubes 1 nm apart or meeting along an edge, both electrodes at the ground's potential,
// a middle cube that does not conduct. At the default tolerance and at 1e-10 the resistance is
// refused, the current reads none (and none flows), and a set current is refused as not applied,
// on the CPU and on the device; two cubes face to face, the same electrodes, have Ohm's law and
// pass the current set.
TEST_F(ElectrodePaths, ACurrentSetWhereNoConductorJoinsTwoPotentialsIsRefusedAtAnyTolerance)
{
    auto join = [](std::vector<Strings> parts) {
        Strings all;
        for (const Strings& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    struct Case {
        const char* name;
        Strings setup;
        std::vector<std::string> meshes;
        double R;  // 0: no current can flow
        Strings after_potential = {};
    };
    const Case cases[] = {
        {"a ground 20 nm from the cube", join({cube("a", 0), {plane_x(-20 * nm), plane_x(L)}}), {"a"}, 0.0},
        {"two cubes 1 nm apart", join({cube("a", 0), cube("b", 11 * nm), {plane_x(0), plane_x(21 * nm)}}), {"a", "b"}, 0.0},
        {"two cubes meeting along an edge",
         join({cube("a", 0), {"addconductor b 10nm 10nm 0 20nm 20nm 10nm", "ecellsize b 5nm", "addmodule b transport", plane_x(0),
                              "addelectrode 20nm 10nm 0 20nm 20nm 10nm"}}),
         {"a", "b"}, 0.0},
        {"both electrodes at the ground's potential", join({cube("a", 0), {plane_x(0), plane_x(L)}}), {"a"}, 0.0,
         {"setelectrodepotential 1 -0.005"}},
        {"a middle cube that does not conduct", join({cube("a", 0), cube("b", L, 0.0), cube("c", 2 * L), {plane_x(0), plane_x(3 * L)}}),
         {"a", "b", "c"}, 0.0},
        {"two cubes face to face", join({cube("a", 0), cube("b", L), {plane_x(0), plane_x(2 * L)}}), {"a", "b"}, 2 * R_CUBE},
    };
    for (const Case& c : cases) {
        for (const char* tolerance : {"tsolverconfig 1e-6 5000", "tsolverconfig 1e-10 50000"}) {
            for (const bool gpu : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + ", " + tolerance + (gpu ? ", device" : ", CPU"));
                start(gpu, c.setup);
                lines({"delmesh permalloy", "designateground 0", tolerance, "setpotential 0.01"});
                lines(c.after_potential);
                lines({"computefields"});
                if (c.R > 0.0) {
                    EXPECT_NEAR(values("showdata R").at(0), c.R, 1e-3 * c.R);
                    lines({"setcurrent 1e-4", "computefields", "computefields"});
                    EXPECT_NEAR(values("showdata I").at(0), 1e-4, 1e-9);
                    for (const std::string& m : c.meshes) EXPECT_NEAR(flowing(m), 1e-4, 1e-2 * 1e-4) << m;
                    continue;
                }
                const std::string R = refusal("showdata R");
                EXPECT_NE(R.find("no conductor joins two electrodes at different potentials"), std::string::npos) << R;
                EXPECT_EQ(values("showdata I"), std::vector<double>({0.0, 0.0}));
                for (const std::string& m : c.meshes) EXPECT_LT(flowing(m), 1e-15) << m;
                lines({"setcurrent 1e-4", "computefields", "computefields"});
                const std::string I = refusal("showdata I");
                EXPECT_NE(I.find("the current set (0.0001 A) is not applied: no current flows between the electrodes at any tolerance"),
                          std::string::npos)
                    << I;
                for (const std::string& m : c.meshes) EXPECT_LT(flowing(m), 1e-15) << m;
            }
        }
    }
}

// A current flows between the default electrodes of a conductor, and of a permalloy block over two
// conductors of unequal cells with the spin solve; then one electrode is deleted. Nowhere is left
// for the current to go: the next solve makes no passes, every mesh takes the ground's potential,
// the spin accumulation is none, the current reads none and the resistance is refused, on the CPU
// and on the device. With charge pumping the potential is no longer one value: the solve runs.
TEST_F(ElectrodePaths, WithNowhereForTheCurrentToGoTheSolveMakesNoPasses)
{
    struct Case {
        const char* name;
        Strings setup;
        std::vector<std::string> meshes, spin_meshes;
    };
    const Case cases[] = {
        {"a conductor, the charge solve", {"addconductor c 0 0 0 20nm 10nm 10nm", "delmesh permalloy", "ecellsize c 5nm", "addmodule c transport"},
         {"c"}, {}},
        {"a permalloy block over two conductors of unequal cells, the spin solve",
         {"meshrect permalloy 0 0 10nm 40nm 20nm 20nm", "cellsize permalloy 5nm", "delmodule permalloy demag", "addconductor a 0 0 0 20nm 20nm 10nm",
          "addconductor b 20nm 0 0 40nm 20nm 10nm", "ecellsize permalloy 5nm", "ecellsize a 5nm", "ecellsize b 2.5nm", "addmodule permalloy transport",
          "addmodule a transport", "addmodule b transport", "setode LLG-SA RK4"},
         {"permalloy", "a", "b"}, {"permalloy", "a", "b"}},
    };
    for (const Case& c : cases) {
        for (const bool gpu : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (gpu ? ", device" : ", CPU"));
            start(gpu, c.setup);
            lines({"setdefaultelectrodes", "setpotential 0.01", "computefields", "computefields"});
            ASSERT_GT(values("showdata R").at(0), 0.0);
            if (!c.spin_meshes.empty()) {
                EXPECT_GT(std::fabs(values("showdata permalloy <S>").at(0)), 0.0);
            }

            lines({"delelectrode 1", "computefields", "computefields"});
            EXPECT_EQ(values("showdata v_iter").at(0), 0.0);
            EXPECT_EQ(values("showdata s_iter").at(0), 0.0);
            for (const std::string& m : c.meshes) EXPECT_NEAR(values("showdata " + m + " <V>").at(0), -0.005, 1e-7 * 0.005) << m;
            for (const std::string& m : c.spin_meshes) EXPECT_EQ(values("showdata " + m + " <S>"), std::vector<double>({0.0, 0.0, 0.0})) << m;
            EXPECT_EQ(values("showdata I"), std::vector<double>({0.0, 0.0}));
            const std::string R = refusal("showdata R");
            EXPECT_NE(R.find("one electrode alone holds its potential on a conductor"), std::string::npos) << R;

            if (c.spin_meshes.empty()) continue;
            lines({"setparam permalloy cpump_eff 1", "computefields"});
            EXPECT_GT(values("showdata v_iter").at(0), 0.0);
        }
    }
}

}  // namespace electrode_paths_gpu_test
