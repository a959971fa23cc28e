// A body cut into meshes along cell boundaries conducts as the same body in one mesh: the
// resistance of a uniform box is Ohm's law L / (sigma A) however it is cut (in series, side by
// side, four meshes at an edge, eight at a point, layers of unequal cells along or across the
// current, a thin middle mesh); a body of unequal conductivities or of a shape other than a box
// has the resistance of its cells taken as one finite-volume grid (grid_resistance.h). Everywhere
// the current that leaves one mesh enters the other (the electrodes' currents balance), a set
// current is the current that flows, and in a uniform box the current density is uniform.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "transport/grid_resistance.h"
#include "transport/transport_test_support.h"

namespace cut_body_test {

using namespace transporttest;

constexpr double nm = 1e-9;

struct Block {
    Rect r;
    DBL3 h;
    double sigma = 7e6;
};

enum class Reference { ohm, grid };

struct Body {
    const char* name;
    std::vector<Block> blocks;
    // the box the electrodes lie on the x ends of (for Ohm's law, the body itself)
    Rect box;
    Reference ref;
    // relative tolerance of the resistance
    double tol = 1e-5;
};

Rect box_nm(double x0, double y0, double z0, double x1, double y1, double z1)
{
    return Rect(DBL3(x0, y0, z0) * nm, DBL3(x1, y1, z1) * nm);
}

std::vector<Body> bodies()
{
    const DBL3 h5(5 * nm);
    return {
        {"TwoInSeries", {{box_nm(0, 0, 0, 20, 10, 10), h5}, {box_nm(20, 0, 0, 40, 10, 10), h5}}, box_nm(0, 0, 0, 40, 10, 10), Reference::ohm},
        {"ThreeInSeriesOfUnequalCells",
         {{box_nm(0, 0, 0, 10, 10, 10), DBL3(1 * nm, 5 * nm, 5 * nm)},
          {box_nm(10, 0, 0, 25, 10, 10), DBL3(2.5 * nm, 2 * nm, 5 * nm)},
          {box_nm(25, 0, 0, 40, 10, 10), h5}},
         box_nm(0, 0, 0, 40, 10, 10),
         Reference::ohm},
        {"FourAtAnEdge",
         {{box_nm(0, 0, 0, 10, 10, 10), h5}, {box_nm(10, 0, 0, 20, 10, 10), h5}, {box_nm(0, 10, 0, 10, 20, 10), h5}, {box_nm(10, 10, 0, 20, 20, 10), h5}},
         box_nm(0, 0, 0, 20, 20, 10),
         Reference::ohm},
        {"EightAtAPoint",
         {{box_nm(0, 0, 0, 10, 10, 10), h5},
          {box_nm(10, 0, 0, 20, 10, 10), h5},
          {box_nm(0, 10, 0, 10, 20, 10), h5},
          {box_nm(10, 10, 0, 20, 20, 10), h5},
          {box_nm(0, 0, 10, 10, 10, 20), h5},
          {box_nm(10, 0, 10, 20, 10, 20), h5},
          {box_nm(0, 10, 10, 10, 20, 20), h5},
          {box_nm(10, 10, 10, 20, 20, 20), h5}},
         box_nm(0, 0, 0, 20, 20, 20),
         Reference::ohm},
        {"TwoCubesSideBySideOnABar",
         {{box_nm(0, 0, 0, 20, 10, 10), h5}, {box_nm(0, 10, 0, 10, 20, 10), h5}, {box_nm(10, 10, 0, 20, 20, 10), h5}},
         box_nm(0, 0, 0, 20, 20, 10),
         Reference::ohm},
        {"ThinMiddleMesh",
         {{box_nm(0, 0, 0, 10, 10, 10), h5}, {box_nm(10, 0, 0, 12, 10, 10), DBL3(1 * nm, 5 * nm, 5 * nm)}, {box_nm(12, 0, 0, 22, 10, 10), h5}},
         box_nm(0, 0, 0, 22, 10, 10),
         Reference::ohm},
        // current in the plane of layers whose cells differ along the current: no cell faces
        // another one to one across the contact
        {"BilayerCellsUnequalAlongTheCurrent",
         {{box_nm(0, 0, 0, 40, 10, 4), DBL3(2 * nm)}, {box_nm(0, 0, 4, 40, 10, 10), DBL3(5 * nm, 2 * nm, 2 * nm)}},
         box_nm(0, 0, 0, 40, 10, 10),
         Reference::ohm,
         1e-4},
        {"FineFilmOnACoarseConductor",
         {{box_nm(0, 0, 0, 20, 20, 5), DBL3(5 * nm, 5 * nm, 2.5 * nm)}, {box_nm(0, 0, 5, 20, 20, 10), DBL3(1 * nm, 1 * nm, 2.5 * nm)}},
         box_nm(0, 0, 0, 20, 20, 10),
         Reference::ohm,
         1e-4},
        // an L: the grid of its cells (equal cells: the one-mesh solution)
        {"AnL", {{box_nm(0, 0, 0, 20, 10, 10), h5}, {box_nm(0, 10, 0, 10, 20, 10), h5}}, box_nm(0, 0, 0, 20, 20, 10), Reference::grid},
        {"FourAtAnEdgeOneAPoorerConductor",
         {{box_nm(0, 0, 0, 10, 10, 10), h5},
          {box_nm(10, 0, 0, 20, 10, 10), h5, 3.5e6},
          {box_nm(0, 10, 0, 10, 20, 10), h5},
          {box_nm(10, 10, 0, 20, 20, 10), h5}},
         box_nm(0, 0, 0, 20, 20, 10),
         Reference::grid},
        {"BarWithTwoCubesMeetingOnIt",
         {{box_nm(0, 0, 0, 25, 10, 10), h5}, {box_nm(0, 10, 0, 10, 20, 10), h5}, {box_nm(10, 10, 0, 20, 20, 10), h5}},
         box_nm(0, 0, 0, 25, 20, 10),
         Reference::grid},
    };
}

class CutBodyTest : public TransportTest, public ::testing::WithParamInterface<int> {};

TEST_P(CutBodyTest, ConductsAsOneBody)
{
    const Body b = bodies().at(GetParam());
    constexpr double V = 0.01;
    const Rect e0(b.box.s, DBL3(b.box.s.x, b.box.e.y, b.box.e.z)), e1(DBL3(b.box.e.x, b.box.s.y, b.box.s.z), b.box.e);

    std::vector<grid_resistance::Cell> cells;
    std::vector<Transport*> parts;
    for (const Block& p : b.blocks) {
        MetalMesh& m = metal(p.r, p.h, p.sigma);
        parts.push_back(&transport(m));
        grid_resistance::add_mesh(cells, p.r, p.h, p.sigma);
    }
    const DBL3 size = b.box.size();
    const double R_ref = b.ref == Reference::ohm ? size.x / (b.blocks[0].sigma * size.y * size.z)
                                                 : V / std::fabs(grid_resistance::current(cells, e0, -V / 2, e1, V / 2));

    STransport& st = stransport();
    st.AddElectrode(0.0, e0);
    st.DesignateGround(0);
    st.AddElectrode(0.0, e1);
    st.SetChargeSolverConfig(1e-11, 200000);
    solve(st, V);
    ASSERT_LT(st.charge_iterations, 200000);

    EXPECT_NEAR(st.GetResistance(), R_ref, b.tol * R_ref);
    EXPECT_EQ(st.ResistanceUnmeasured(), "");
    const DBL2 I = st.CalculateElectrodeCurrents();
    EXPECT_LT(std::fabs(I.y), 1e-6 * std::fabs(I.x));

    // a uniform box carries a uniform current density in every mesh
    if (b.ref == Reference::ohm)
        for (Transport* t : parts) {
            const DBL3 J = t->GetAverageChargeCurrent(Rect());
            const double J0 = std::fabs(I.x) / (size.y * size.z);
            EXPECT_NEAR(std::fabs(J.x), J0, 5e-3 * J0);
            EXPECT_LT(std::fabs(J.y) + std::fabs(J.z), 5e-3 * J0);
        }

    // a set current is the current that flows
    constexpr double I_set = 1e-4;
    st.SetCurrent(I_set, true);
    st.Uninitialize();
    (void)st.Initialize();
    st.CalculateElectrodeCurrents();
    EXPECT_NEAR(std::fabs(st.measured_current), I_set, 10 * b.tol * I_set);
    EXPECT_NEAR(st.GetPotential(), I_set * R_ref, 10 * b.tol * I_set * R_ref);
}

INSTANTIATE_TEST_SUITE_P(Cuts, CutBodyTest, ::testing::Range(0, static_cast<int>(bodies().size())),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(bodies().at(info.param).name); });

// A small mesh whose face lies across cells of a larger one (each of its face cells on part of a
// lead cell, and offset by half a cell so that some lie across two): the current it carries enters
// the leads, and the resistance is that of the same body on a grid of the small mesh's cells
// within the discretisation's error.
class SmallMeshAcrossLeads : public TransportTest, public ::testing::WithParamInterface<double> {};

TEST_P(SmallMeshAcrossLeads, PassesItsCurrent)
{
    {
        const double y0 = GetParam();
        constexpr double V = 0.01;
        const DBL3 h5(5 * nm), h25(2.5 * nm);
        const Rect lead0 = box_nm(0, 0, 0, 10, 10, 10), spacer = box_nm(10, y0, 2.5, 15, y0 + 5, 7.5), lead1 = box_nm(15, 0, 0, 25, 10, 10);
        transport(metal(lead0, h5));
        Transport& ts = transport(metal(spacer, h25));
        transport(metal(lead1, h5));
        // the same body on the spacer's cells throughout
        std::vector<grid_resistance::Cell> fine;
        grid_resistance::add_mesh(fine, lead0, h25, 7e6);
        grid_resistance::add_mesh(fine, spacer, h25, 7e6);
        grid_resistance::add_mesh(fine, lead1, h25, 7e6);
        const Rect e0(DBL3(), DBL3(0, 10 * nm, 10 * nm)), e1(DBL3(25 * nm, 0, 0), DBL3(25 * nm, 10 * nm, 10 * nm));
        const double R_fine = V / std::fabs(grid_resistance::current(fine, e0, -V / 2, e1, V / 2));

        STransport& st = stransport();
        st.AddElectrode(0.0, e0);
        st.DesignateGround(0);
        st.AddElectrode(0.0, e1);
        st.SetChargeSolverConfig(1e-11, 200000);
        solve(st, V);
        const double R = st.GetResistance();
        EXPECT_EQ(st.ResistanceUnmeasured(), "");
        EXPECT_NEAR(R, R_fine, 0.1 * R_fine);
        const DBL2 I = st.CalculateElectrodeCurrents();
        EXPECT_GT(std::fabs(I.x), 0.5 * V / R_fine);
        EXPECT_LT(std::fabs(I.y), 1e-6 * std::fabs(I.x));
        // the spacer's current (its average density times its cross-section) is the leads'
        const double I_spacer = std::fabs(ts.GetAverageChargeCurrent(Rect()).x) * 25 * nm * nm;
        EXPECT_NEAR(I_spacer, std::fabs(I.x), 1e-2 * std::fabs(I.x));
    }
}

// the spacer's face over the middle of the lead's face (each of its cells on a quarter of a lead
// cell), and moved by half a spacer cell (some across two lead cells)
INSTANTIATE_TEST_SUITE_P(Offsets, SmallMeshAcrossLeads, ::testing::Values(2.5, 1.25));

}  // namespace cut_body_test
