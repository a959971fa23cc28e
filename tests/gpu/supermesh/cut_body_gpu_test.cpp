// A body cut into meshes conducts as the same body in one mesh on the CPU and on the (emulated)
// device alike, read through the program: four cubes meeting at an edge (one of them a poorer
// conductor), a small mesh whose face lies across cells of two leads, a current-in-plane bilayer
// and a fine film on a coarse conductor whose cells differ along the current. The resistance is
// Ohm's law where the body is a uniform box, otherwise that of its cells as one finite-volume
// grid (or, for the small mesh, the current it carries is the leads'); a set current flows as set.
// The spin solve, with nothing to drive the spin accumulation (a ferromagnet without polarisation,
// no spin Hall angle, no spin mixing), conducts as the charge solve.

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gpu/supermesh/gpu_simulation_support.h"
#include "transport/grid_resistance.h"

using namespace gpu_simulation_test;

namespace cut_body_gpu_test {

class CutBody : public GpuSimulation {};

TEST_F(CutBody, ConductsAsOneBodyOnCpuAndDevice)
{
    constexpr double V = 0.01, nm = 1e-9;
    struct Case {
        const char* name;
        Strings meshes;
        // the reference resistance: Ohm's law or the grid's (0: none, the small mesh's case)
        double R_ref;
        double tol;
        // lines after the meshes (the spin solve's)
        Strings extra = {};
    };
    const Strings block = {"addconductor a 0 0 0 10nm 10nm 10nm", "delmesh permalloy", "addconductor b 10nm 0 0 20nm 10nm 10nm",
                           "addconductor c 0 10nm 0 10nm 20nm 10nm", "addconductor d 10nm 10nm 0 20nm 20nm 10nm",
                           "ecellsize a 5nm", "ecellsize b 5nm", "ecellsize c 5nm", "ecellsize d 5nm",
                           "addmodule a transport", "addmodule b transport", "addmodule c transport", "addmodule d transport"};
    Strings poorer = block;
    poorer.push_back("setparam b elC 3.5e6");
    std::vector<grid_resistance::Cell> cells;
    for (int q = 0; q < 4; q++)
        grid_resistance::add_mesh(cells, Rect(DBL3((q % 2) * 10 * nm, (q / 2) * 10 * nm, 0), DBL3((q % 2 + 1) * 10 * nm, (q / 2 + 1) * 10 * nm, 10 * nm)),
                                  DBL3(5 * nm), q == 1 ? 3.5e6 : 7e6);
    const double R_poorer = V / std::fabs(grid_resistance::current(cells, Rect(DBL3(), DBL3(0, 20 * nm, 10 * nm)), -V / 2,
                                                                   Rect(DBL3(20 * nm, 0, 0), DBL3(20 * nm, 20 * nm, 10 * nm)), V / 2));
    // the spin solve with nothing to drive S: no polarisation, no spin Hall angle, no spin mixing
    Strings magnet_block = block;
    magnet_block[0] = "addmesh a 0 0 0 10nm 10nm 10nm";
    Strings spin = {"setparam a P 0"};
    for (const char* m : {"a", "b", "c", "d"}) spin.push_back(std::string("setparam ") + m + " Gmix 0 0");
    for (const char* m : {"b", "c", "d"}) spin.push_back(std::string("setparam ") + m + " SHA 0");
    spin.push_back("setode LLG-SA RK4");
    Strings metal_spin = {"setparam a SHA 0"};
    for (size_t i = 1; i < spin.size(); i++) metal_spin.push_back(spin[i]);
    const Case cases[] = {
        {"four at an edge", block, 20 * nm / (7e6 * 200 * nm * nm), 2e-5},
        {"four at an edge, spin solve", block, 20 * nm / (7e6 * 200 * nm * nm), 2e-5, metal_spin},
        {"a ferromagnet and three conductors at an edge, spin solve", magnet_block, 20 * nm / (7e6 * 200 * nm * nm), 2e-5, spin},
        {"four at an edge, one poorer", poorer, R_poorer, 2e-5},
        {"small mesh across lead cells",
         {"addconductor a 0 0 0 10nm 10nm 10nm", "delmesh permalloy", "addconductor s 10nm 2.5nm 2.5nm 15nm 7.5nm 7.5nm",
          "addconductor b 15nm 0 0 25nm 10nm 10nm", "ecellsize a 5nm", "ecellsize s 2.5nm", "ecellsize b 5nm", "addmodule a transport",
          "addmodule s transport", "addmodule b transport"},
         0.0, 0.0},
        {"bilayer, cells unequal along the current",
         {"addconductor f1 0 0 0 40nm 10nm 4nm", "delmesh permalloy", "addconductor f2 0 0 4nm 40nm 10nm 10nm", "ecellsize f1 2nm",
          "ecellsize f2 4nm 2nm 2nm", "addmodule f1 transport", "addmodule f2 transport"},
         40 * nm / (7e6 * 100 * nm * nm), 1e-4},
        {"fine film on a coarse conductor",
         {"addconductor c 0 0 0 20nm 20nm 5nm", "delmesh permalloy", "addconductor f 0 0 5nm 20nm 20nm 10nm", "ecellsize c 5nm 5nm 2.5nm",
          "ecellsize f 1nm 1nm 2.5nm", "addmodule c transport", "addmodule f transport"},
         20 * nm / (7e6 * 200 * nm * nm), 1e-4},
    };
    for (const Case& c : cases) {
        for (const bool gpu : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (gpu ? ", device" : ", CPU"));
            make_simulation();
            lines({std::string("cuda ") + (gpu ? "1" : "0")});
            lines(c.meshes);
            lines(c.extra);
            lines({"setdefaultelectrodes", "setpotential 0.01", "tsolverconfig 1e-10 100000", "computefields"});
            const double R = values("showdata R").at(0);
            const std::vector<double> I = values("showdata I");
            std::printf("%s, %s: R %.6g Ohm (reference %.6g Ohm), I %.6g A, net %.3g A\n", c.name, gpu ? "device" : "CPU", R, c.R_ref, I.at(0),
                        I.at(1));
            EXPECT_LT(std::fabs(I.at(1)), (gpu ? 1e-5 : 1e-8) * I.at(0));
            if (c.R_ref > 0.0) EXPECT_NEAR(R, c.R_ref, c.tol * c.R_ref);
            else {
                // the spacer's current is the leads' (its average density times its cross-section)
                const double Js = std::fabs(values("showdata <Jc> s").at(0)), Ja = std::fabs(values("showdata <Jc> a").at(0));
                EXPECT_NEAR(Js * 25 * nm * nm, I.at(0), 1e-2 * I.at(0));
                EXPECT_NEAR(Ja * 100 * nm * nm, I.at(0), 1e-2 * I.at(0));
            }
            // a set current flows as set, at the potential it needs
            lines({"setcurrent 1e-4", "computefields"});
            const std::vector<double> Iset = values("showdata I");
            const double Vset = values("showdata V").at(0);
            EXPECT_NEAR(Iset.at(0), 1e-4, 1e-4 * 1e-4);
            EXPECT_NEAR(Vset, 1e-4 * R, 1e-4 * 1e-4 * R);
        }
    }
}

}  // namespace cut_body_gpu_test
