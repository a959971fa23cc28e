// A body cut into meshes along cell boundaries conducts in the spin form of the solve as the same
// body in one mesh, where no contact has interface conductances and nothing drives S: a
// ferromagnet without spin polarisation beside normal metals of the same conductivity, with
// no spin Hall angle, is a uniform conductor, whose
// resistance is Ohm's law L / (sigma A) whichever quadrant is the ferromagnet and however the box
// is cut. The electrodes' currents balance, and the potential is linear along the current.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "transport/transport_test_support.h"

namespace spin_cut_body_test {

using namespace transporttest;

constexpr double nm = 1e-9;

Rect box_nm(double x0, double y0, double z0, double x1, double y1, double z1)
{
    return Rect(DBL3(x0, y0, z0) * nm, DBL3(x1, y1, z1) * nm);
}

struct Block {
    Rect r;
    bool ferromagnet;
};

struct Body {
    const char* name;
    std::vector<Block> blocks;
    Rect box;
};

std::vector<Body> bodies()
{
    const Rect q00 = box_nm(0, 0, 0, 10, 10, 10), q10 = box_nm(10, 0, 0, 20, 10, 10), q01 = box_nm(0, 10, 0, 10, 20, 10),
               q11 = box_nm(10, 10, 0, 20, 20, 10);
    const Rect block = box_nm(0, 0, 0, 20, 20, 10);
    return {
        {"FerromagnetThenMetal", {{box_nm(0, 0, 0, 20, 10, 10), true}, {box_nm(20, 0, 0, 40, 10, 10), false}}, box_nm(0, 0, 0, 40, 10, 10)},
        // the block of the report: a ferromagnet beside a metal, a metal across both
        {"FerromagnetQuadrantOfFour", {{q00, true}, {q10, false}, {q01, false}, {q11, false}}, block},
        {"FourMetalQuadrants", {{q00, false}, {q10, false}, {q01, false}, {q11, false}}, block},
        {"FerromagnetSideBySideWithMetalAlongTheCurrent", {{box_nm(0, 0, 0, 20, 10, 10), true}, {box_nm(0, 10, 0, 20, 20, 10), false}}, block},
    };
}

class SpinCutBodyTest : public TransportTest, public ::testing::WithParamInterface<int> {};

TEST_P(SpinCutBodyTest, ConductsAsOneBody)
{
    const Body b = bodies().at(GetParam());
    constexpr double V = 0.01, sigma = 7e6;
    const DBL3 h5(5 * nm);
    std::vector<Mesh*> parts;
    for (const Block& p : b.blocks) {
        Mesh& m = p.ferromagnet ? static_cast<Mesh&>(mesh(p.r, h5, MESHTYPE_FERROMAGNETIC, sigma)) : static_cast<Mesh&>(metal(p.r, h5, sigma));
        // nothing drives S (no polarisation, no spin Hall angle; spin diffusion and the inverse
        // spin Hall effect as they are by default), no spin mixing
        for (auto* q : {&m.SHA, &m.P}) set_param(*q, 0.0);
        set_param(m.Gmix, DBL2());
        transport(m);
        parts.push_back(&m);
    }
    STransport& st = stransport();
    x_electrodes(st, b.box);
    owner.sa_equation = true;
    ASSERT_FALSE(owner.UpdateConfiguration(CONFIGCHANGE_EQUATION).error_code);
    for (const auto& list : st.contactLists)
        for (const CMBNDInfo& c : list) ASSERT_FALSE(st.UsesInterfaceConductances(c));
    st.SetChargeSolverConfig(1e-11, 200000);
    for (Transport* t : st.meshTransports) ASSERT_FALSE(t->Initialize().error_code);
    solve(st, V);
    ASSERT_LT(st.charge_iterations, 200000);
    for (Mesh* m : parts) ASSERT_EQ(m->S.linear_size(), m->V.linear_size());
    for (Mesh* m : parts)
        for (size_t i = 0; i < m->S.linear_size(); i++) ASSERT_EQ(m->S[i], DBL3());

    const DBL3 size = b.box.size();
    const double R_ohm = size.x / (sigma * size.y * size.z);
    EXPECT_NEAR(st.GetResistance(), R_ohm, 1e-5 * R_ohm);
    const DBL2 I = st.CalculateElectrodeCurrents();
    EXPECT_LT(std::fabs(I.y), 1e-6 * std::fabs(I.x));
    // V linear along x in every cell of every mesh, from -V/2 to V/2 between the electrodes (in
    // either sense)
    const double sense = parts[0]->V[0] < 0.0 ? 1.0 : -1.0;
    for (Mesh* m : parts)
        for (int idx = 0; idx < static_cast<int>(m->V.linear_size()); idx++) {
            const double x = (m->V.rect.s + m->V.cellidx_to_position(idx)).x - b.box.s.x;
            EXPECT_NEAR(m->V[idx], sense * V * (x / size.x - 0.5), 1e-5 * V) << b.name << " cell " << idx;
        }
}

INSTANTIATE_TEST_SUITE_P(Cuts, SpinCutBodyTest, ::testing::Range(0, static_cast<int>(bodies().size())),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(bodies().at(info.param).name); });

// Where S is driven (a polarised ferromagnet) the contacts of V keep their continuity steps:
// from a solve through the faces (no polarisation) and back, each solve gives what the same
// solve gave before, with the contact bits of its own kind on V. A small mesh across cells of
// two leads: the faces mark lead cells that the steps do not take (they are only partly covered).
TEST_F(TransportTest, SpinSolveBetweenFacesAndContactStepsKeepsEachSolution)
{
    const DBL3 h5(5 * nm), h25(2.5 * nm);
    ModuleTestMesh& magnet = mesh(box_nm(0, 0, 0, 10, 10, 10), h5);
    magnet.set_M([&](DBL3) { return DBL3(magnet.Ms.current_value, 0, 0); });
    std::vector<Mesh*> parts = {&magnet, &metal(box_nm(10, 2.5, 2.5, 15, 7.5, 7.5), h25), &metal(box_nm(15, 0, 0, 25, 10, 10), h5)};
    for (Mesh* m : parts) {
        set_param(m->SHA, 0.0);
        set_param(m->Gmix, DBL2());
        transport(*m);
    }
    STransport& st = stransport();
    x_electrodes(st, box_nm(0, 0, 0, 25, 10, 10));
    owner.sa_equation = true;
    ASSERT_FALSE(owner.UpdateConfiguration(CONFIGCHANGE_EQUATION).error_code);
    st.SetChargeSolverConfig(1e-11, 200000);
    st.SetSpinSolverConfig(1e-11, 200000);
    for (Transport* t : st.meshTransports) ASSERT_FALSE(t->Initialize().error_code);

    auto bits = [&]() {
        std::vector<int32_t> b;
        for (Mesh* m : parts)
            for (size_t i = 0; i < m->V.ngbrFlags.size(); i++) b.push_back(m->V.ngbrFlags[i] & NGBR_CMBND);
        return b;
    };
    auto run = [&](double P) {
        set_param(magnet.P, P);
        for (Mesh* m : parts) {
            m->V.set(0.0);
            m->S.set(DBL3());
        }
        solve(st, 0.01);
        return st.GetResistance();
    };
    const double R_faces = run(0.0);
    const std::vector<int32_t> face_bits = bits();
    const double R_steps = run(0.4);
    const std::vector<int32_t> step_bits = bits();
    ASSERT_GT(R_faces, 0.0);
    ASSERT_NE(face_bits, step_bits);
    for (int k = 0; k < 2; k++) {
        EXPECT_NEAR(run(0.0), R_faces, 1e-6 * R_faces);
        EXPECT_EQ(bits(), face_bits);
        EXPECT_NEAR(run(0.4), R_steps, 1e-6 * R_steps);
        EXPECT_EQ(bits(), step_bits);
    }
}

}  // namespace spin_cut_body_test
