// The current through contacts between meshes whose faces differ: a wire into a wider pad, with
// the contact normal along x or z, with unequal cell sizes along the normal and unequal
// conductivities, and three meshes in series. The cells of the meshes form one finite-volume
// grid across each contact, whose own solution (grid_resistance.h) gives the resistance; the
// electrodes' currents balance. Meshes of equal faces in series keep L / (sigma A).

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "transport/grid_resistance.h"
#include "transport/transport_test_support.h"

namespace contact_current_test {

using namespace transporttest;

constexpr double nm = 1e-9;

struct Part {
    Rect r;
    DBL3 h;
    double sigma;
};
struct Case {
    const char* name;
    std::vector<Part> parts;
    Rect e0, e1;
    // the parts fill the box between the electrodes with one conductivity: Ohm's law holds (where
    // cells lie apart across a contact plane, the two-point grid of their centres does not)
    bool uniform_box = false;
};

std::vector<Case> contact_cases()
{
    const DBL3 h5(5 * nm);
    const Rect wire(DBL3(), DBL3(20 * nm, 10 * nm, 10 * nm)), pad(DBL3(20 * nm, 0, 0), DBL3(30 * nm, 20 * nm, 10 * nm));
    const Rect x0(DBL3(), DBL3(0, 20 * nm, 10 * nm)), x30(DBL3(30 * nm, 0, 0), DBL3(30 * nm, 20 * nm, 10 * nm));
    return {
        {"WireIntoAPad", {{wire, h5, 7e6}, {pad, h5, 7e6}}, x0, x30},
        {"PadCellsHalfAlongTheNormal", {{wire, h5, 7e6}, {pad, DBL3(2.5 * nm, 5 * nm, 5 * nm), 7e6}}, x0, x30},
        {"PadAPoorerConductor", {{wire, h5, 7e6}, {pad, h5, 2e6}}, x0, x30},
        {"WirePadWire",
         {{wire, h5, 7e6}, {pad, h5, 7e6}, {Rect(DBL3(30 * nm, 10 * nm, 0), DBL3(45 * nm, 20 * nm, 10 * nm)), h5, 7e6}},
         x0,
         Rect(DBL3(45 * nm, 0, 0), DBL3(45 * nm, 20 * nm, 10 * nm))},
        {"WireOnAPadNormalAlongZ",
         {{Rect(DBL3(), DBL3(30 * nm, 20 * nm, 10 * nm)), h5, 7e6}, {Rect(DBL3(0, 0, 10 * nm), DBL3(20 * nm, 10 * nm, 20 * nm)), h5, 7e6}},
         Rect(DBL3(0, 0, 20 * nm), DBL3(20 * nm, 10 * nm, 20 * nm)),
         Rect(DBL3(30 * nm, 0, 0), DBL3(30 * nm, 20 * nm, 10 * nm))},
        // the ground on the wire's end, whose edge touches the pad's end face: the pad holds no
        // potential from it
        {"WireOnAPadGroundOnTheWiresEnd",
         {{Rect(DBL3(), DBL3(30 * nm, 20 * nm, 10 * nm)), h5, 7e6}, {Rect(DBL3(0, 0, 10 * nm), DBL3(20 * nm, 10 * nm, 20 * nm)), h5, 7e6}},
         Rect(DBL3(0, 0, 10 * nm), DBL3(0, 10 * nm, 20 * nm)),
         Rect(DBL3(30 * nm, 0, 0), DBL3(30 * nm, 20 * nm, 10 * nm))},
        {"ThreeInSeriesTheMiddleFiner",
         {{Rect(DBL3(), DBL3(10 * nm)), h5, 7e6},
          {Rect(DBL3(10 * nm, 0, 0), DBL3(20 * nm, 10 * nm, 10 * nm)), DBL3(2.5 * nm, 5 * nm, 5 * nm), 7e6},
          {Rect(DBL3(20 * nm, 0, 0), DBL3(30 * nm, 10 * nm, 10 * nm)), h5, 7e6}},
         Rect(DBL3(), DBL3(0, 10 * nm, 10 * nm)),
         Rect(DBL3(30 * nm, 0, 0), DBL3(30 * nm, 10 * nm, 10 * nm))},
        // side by side across y, the middle one finer along x: its cells do not face the others' one
        // to one across the contact planes
        {"ThreeSideBySideTheMiddleFiner",
         {{Rect(DBL3(), DBL3(10 * nm)), h5, 7e6},
          {Rect(DBL3(0, 10 * nm, 0), DBL3(10 * nm, 20 * nm, 10 * nm)), DBL3(2.5 * nm, 5 * nm, 5 * nm), 7e6},
          {Rect(DBL3(0, 20 * nm, 0), DBL3(10 * nm, 30 * nm, 10 * nm)), h5, 7e6}},
         Rect(DBL3(), DBL3(0, 30 * nm, 10 * nm)),
         Rect(DBL3(10 * nm, 0, 0), DBL3(10 * nm, 30 * nm, 10 * nm)),
         true},
        {"EqualFacesInSeries",
         {{Rect(DBL3(), DBL3(10 * nm)), h5, 7e6}, {Rect(DBL3(10 * nm, 0, 0), DBL3(20 * nm, 10 * nm, 10 * nm)), h5, 7e6}},
         Rect(DBL3(), DBL3(0, 10 * nm, 10 * nm)),
         Rect(DBL3(20 * nm, 0, 0), DBL3(20 * nm, 10 * nm, 10 * nm))},
    };
}

class ContactCurrentTest : public TransportTest, public ::testing::WithParamInterface<int> {};

TEST_P(ContactCurrentTest, UnequalFacesConductAsOneGridAndKeepTheCurrent)
{
    const Case c = contact_cases().at(GetParam());
    constexpr double V = 0.01;
    std::vector<grid_resistance::Cell> cells;
    for (const Part& p : c.parts) {
        MetalMesh& m = metal(p.r, p.h, p.sigma);
        transport(m);
        grid_resistance::add_mesh(cells, p.r, p.h, p.sigma);
    }
    const DBL3 face = c.e0.size();
    const double R_grid = c.uniform_box ? (c.e1.s.x - c.e0.s.x) / (c.parts[0].sigma * face.y * face.z)
                                        : V / std::fabs(grid_resistance::current(cells, c.e0, -V / 2, c.e1, V / 2));
    STransport& st = stransport();
    st.AddElectrode(0.0, c.e0);
    st.DesignateGround(0);
    st.AddElectrode(0.0, c.e1);
    st.SetChargeSolverConfig(1e-11, 100000);
    solve(st, V);
    EXPECT_NEAR(st.GetResistance(), R_grid, 1e-5 * R_grid) << c.name;
    const DBL2 I = st.CalculateElectrodeCurrents();
    EXPECT_NEAR(I.x, V / R_grid, 1e-5 * V / R_grid);
    EXPECT_LT(std::fabs(I.y), 1e-6 * std::fabs(I.x));
}

INSTANTIATE_TEST_SUITE_P(Contacts, ContactCurrentTest, ::testing::Range(0, static_cast<int>(contact_cases().size())),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(contact_cases().at(info.param).name); });

}  // namespace contact_current_test
