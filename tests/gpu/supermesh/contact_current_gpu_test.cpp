// The current through contacts of unequal faces between meshes on the CPU and on the (emulated)
// device, read through the program: a wire into a wider pad, and a wire, a pad and a wire in
// series, with the charge solve and with the spin solve (without spin Hall terms, so that the
// charge current is that of the potential alone). The resistance is that of the grid's own
// finite-volume solution over the same cells, and the electrodes' currents balance.

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gpu/supermesh/gpu_simulation_support.h"
#include "transport/grid_resistance.h"

using namespace gpu_simulation_test;

namespace contact_current_gpu_test {

class ContactCurrent : public GpuSimulation {};

TEST_F(ContactCurrent, UnequalFacesConductAsOneGridOnCpuAndDevice)
{
    constexpr double V = 0.01, SIGMA = 7e6, nm = 1e-9;
    struct Case {
        const char* name;
        Strings meshes;
        std::vector<Rect> rects;
        double x_end;
        bool spin;
        // the cells of each rectangle (default 5 nm) and the electrodes' extent along y
        std::vector<DBL3> h = {};
        double y_end = 20e-9;
        // the meshes fill the box between the electrodes with one conductivity: Ohm's law holds
        // (where cells lie apart across a contact plane, the two-point grid of their centres does not)
        bool uniform_box = false;
    };
    const Strings wire_pad = {"addconductor c 0 0 0 20nm 10nm 10nm", "delmesh permalloy", "addconductor d 20nm 0 0 30nm 20nm 10nm",
                              "ecellsize c 5nm", "ecellsize d 5nm", "addmodule c transport", "addmodule d transport"};
    const std::vector<Rect> wire_pad_rects = {Rect(DBL3(), DBL3(20 * nm, 10 * nm, 10 * nm)), Rect(DBL3(20 * nm, 0, 0), DBL3(30 * nm, 20 * nm, 10 * nm))};
    Strings three = wire_pad;
    for (const char* l : {"addconductor e 30nm 10nm 0 45nm 20nm 10nm", "ecellsize e 5nm", "addmodule e transport"}) three.push_back(l);
    std::vector<Rect> three_rects = wire_pad_rects;
    three_rects.push_back(Rect(DBL3(30 * nm, 10 * nm, 0), DBL3(45 * nm, 20 * nm, 10 * nm)));
    const Case cases[] = {
        {"wire into a pad", wire_pad, wire_pad_rects, 30 * nm, false},
        {"wire into a pad, spin solve", wire_pad, wire_pad_rects, 30 * nm, true},
        {"wire, pad, wire", three, three_rects, 45 * nm, false},
        // side by side across y, the middle one finer along x: cells that do not face one to one
        {"three side by side, the middle finer",
         {"addconductor c 0 0 0 10nm 10nm 10nm", "delmesh permalloy", "addconductor d 0 10nm 0 10nm 20nm 10nm",
          "addconductor e 0 20nm 0 10nm 30nm 10nm", "ecellsize c 5nm", "ecellsize d 2.5nm 5nm 5nm", "ecellsize e 5nm",
          "addmodule c transport", "addmodule d transport", "addmodule e transport"},
         {Rect(DBL3(), DBL3(10 * nm)), Rect(DBL3(0, 10 * nm, 0), DBL3(10 * nm, 20 * nm, 10 * nm)),
          Rect(DBL3(0, 20 * nm, 0), DBL3(10 * nm, 30 * nm, 10 * nm))},
         10 * nm,
         false,
         {DBL3(5 * nm), DBL3(2.5 * nm, 5 * nm, 5 * nm), DBL3(5 * nm)},
         30 * nm,
         true},
    };
    for (const Case& c : cases) {
        std::vector<grid_resistance::Cell> cells;
        for (size_t r = 0; r < c.rects.size(); r++) grid_resistance::add_mesh(cells, c.rects[r], c.h.empty() ? DBL3(5 * nm) : c.h[r], SIGMA);
        const double R_grid = c.uniform_box ? c.x_end / (SIGMA * c.y_end * 10 * nm)
                                            : V / std::fabs(grid_resistance::current(cells, Rect(DBL3(), DBL3(0, c.y_end, 10 * nm)), -V / 2,
                                                                                     Rect(DBL3(c.x_end, 0, 0), DBL3(c.x_end, c.y_end, 10 * nm)), V / 2));
        for (const bool gpu : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (gpu ? ", device" : ", CPU"));
            make_simulation();
            lines({std::string("cuda ") + (gpu ? "1" : "0")});
            lines(c.meshes);
            lines({"setdefaultelectrodes", "setpotential 0.01", "tsolverconfig 1e-10 100000"});
            if (c.spin) {
                for (const char* m : {"c", "d"}) lines({std::string("setparam ") + m + " SHA 0", std::string("setparam ") + m + " iSHA 0"});
                lines({"setode LLG-SA RK4"});
            }
            lines({"computefields"});
            const double R = values("showdata R").at(0);
            const std::vector<double> I = values("showdata I");
            std::printf("%s, %s: R %.6g Ohm (grid %.6g Ohm), I %.6g A, net %.3g A\n", c.name, gpu ? "device" : "CPU", R, R_grid, I.at(0), I.at(1));
            // (read as text of 6 digits)
            EXPECT_NEAR(R, R_grid, 2e-5 * R_grid);
            EXPECT_NEAR(I.at(0), V / R_grid, 2e-5 * V / R_grid);
            EXPECT_LT(std::fabs(I.at(1)), (gpu ? 1e-5 : 1e-8) * I.at(0));
        }
    }
}

}  // namespace contact_current_gpu_test
