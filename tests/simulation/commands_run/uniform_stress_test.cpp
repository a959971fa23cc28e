// A uniform mechanical stress set by setstress and by a Sunif stage strains the meshes that hold
// the magneto-elastic module, by Hooke's law, and passes over the others: the script return, the
// magneto-elastic energy against the analytic strain, a run of the stage, and a save and a load.

#include "simulation/commands_run/run_command_test_support.h"

#include <cmath>

using namespace commandtest;

namespace {

// the default magneto-elastic coefficient B1 (J/m3), Young's modulus (Pa) and Poisson's ratio
constexpr double B1 = 8e6, Ym = 1.13e11, Pr = 0.3;

// Hooke's law of an isotropic solid: the normal strains of the normal stresses
DBL3 hooke_strain(const DBL3& s)
{
    return DBL3(s.x - Pr * (s.y + s.z), s.y - Pr * (s.x + s.z), s.z - Pr * (s.x + s.y)) / Ym;
}

DBL3 polar(double magnitude, double theta_deg, double phi_deg)
{
    const double t = theta_deg * M_PI / 180, p = phi_deg * M_PI / 180;
    return DBL3(std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t)) * magnitude;
}

class UniformStressTest : public RunCommandTest {
protected:
    void lines(const Strings& text)
    {
        for (const std::string& line : text) ASSERT_NO_FATAL_FAILURE(ok(line));
    }
    std::vector<double> numbers(const std::string& line)
    {
        std::vector<double> values;
        for (const std::string& text : script("*" + line)) values.push_back(std::stod(text));
        return values;
    }
    double e_mel(const std::string& mesh) { return std::stod(value("showdata e_mel " + mesh)); }

    // A film of 40 x 20 x 10 nm (5 nm cells, mechanical cells of 5 nm) with the magneto-elastic
    // module and without demag (a uniform magnetisation along an axis then feels no torque), and
    // beside it a film of the same kind, and a film without the module.
    void films()
    {
        lines({"setmesh film 0 0 0 40nm 20nm 10nm", "cellsize film 5nm", "addmodule film melastic", "delmodule film demag",
               "addmesh film2 40nm 0 0 80nm 20nm 10nm", "cellsize film2 5nm", "addmodule film2 melastic", "delmodule film2 demag",
               "addmesh bare 0 20nm 0 40nm 40nm 10nm", "cellsize bare 5nm", "delmodule bare demag", "meshfocus film"});
    }
    static void expect_vector_near(const std::vector<double>& v, const DBL3& expected, const std::string& what)
    {
        ASSERT_EQ(v.size(), 3u) << what;
        const double want[3] = {expected.x, expected.y, expected.z};
        // (returned in six significant digits)
        for (int c = 0; c < 3; c++) EXPECT_NEAR(v[c], want[c], 1e-6 * expected.norm()) << what << ", component " << c;
    }
};

} // namespace

TEST_F(UniformStressTest, SetstressGivesTheStrainOfHookesLawToTheModulesItNames)
{
    films();
    struct Case {
        double magnitude, theta, phi;  // the stress, polar
        const char* m_angles;          // the magnetisation's direction
        DBL3 m;
    };
    const Case cases[] = {{1e9, 90, 0, "90 0", DBL3(1, 0, 0)},
                          {1e9, 90, 0, "90 90", DBL3(0, 1, 0)},
                          {-5e8, 0, 0, "0 0", DBL3(0, 0, 1)},
                          {2e9, 60, 30, "0 0", DBL3(0, 0, 1)},
                          {2e9, 60, 30, "90 90", DBL3(0, 1, 0)}};
    for (const Case& c : cases) {
        const std::string args = std::to_string(c.magnitude) + " " + std::to_string(c.theta) + " " + std::to_string(c.phi);
        SCOPED_TRACE("setstress film " + args + ", m at " + c.m_angles);
        const DBL3 sigma = polar(c.magnitude, c.theta, c.phi);
        expect_vector_near(numbers("setstress film " + args), sigma, "return");
        // the held stress is read back without fields
        expect_vector_near(numbers("setstress film"), sigma, "read back");
        lines({"setangle film " + std::string(c.m_angles), "computefields"});
        // the energy density of a cubic crystal along its axes: B1 (m . strain)
        const DBL3 e = hooke_strain(sigma);
        const double expected = B1 * (c.m.x * c.m.x * e.x + c.m.y * c.m.y * e.y + c.m.z * c.m.z * e.z);
        EXPECT_NEAR(e_mel("film"), expected, 2e-6 * B1 * std::fabs(c.magnitude) / Ym);
        // a mesh not named keeps its strain, a mesh without the module has none to take
        EXPECT_EQ(numbers("setstress film2"), (std::vector<double>{0, 0, 0}));
    }

    // the mesh without the module: no error, nothing set, zero returned
    EXPECT_EQ(numbers("setstress bare 1e9 90 0"), (std::vector<double>{0, 0, 0}));
    // no mesh named: every mesh with the module, the focused one's returned
    expect_vector_near(numbers("setstress 3e8 90 90"), polar(3e8, 90, 90), "every mesh");
    expect_vector_near(numbers("setstress film2"), polar(3e8, 90, 90), "film2");
    EXPECT_EQ(numbers("setstress bare"), (std::vector<double>{0, 0, 0}));
}

TEST_F(UniformStressTest, ASunifStageStrainsTheMeshesOfItsStage)
{
    struct Case {
        const char* stage_mesh;
        bool film, film2;  // which meshes take the stage's stress
    };
    const Case cases[] = {{"film", true, false}, {"film2", false, true}, {"supermesh", true, true}};
    const DBL3 sigma(1e9, 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("stage of ") + c.stage_mesh);
        films();
        lines({"setangle 90 0", "setode LLG RK4", "setdt 10fs", "setstage " + std::string(c.stage_mesh) + " Sunif",
               "editstagevalue 0 1e9 0 0", "editstagestop 0 iter 2", "reset", "run"});
        ASSERT_TRUE(wait_idle());
        EXPECT_EQ(iterations(), 2);
        const std::pair<const char*, bool> meshes[] = {{"film", c.film}, {"film2", c.film2}};
        for (const auto& [name, taken] : meshes) {
            SCOPED_TRACE(name);
            expect_vector_near(numbers(std::string("setstress ") + name), taken ? sigma : DBL3(), "stress held");
            // m along the stress: the field is along m and the run has not moved it
            EXPECT_NEAR(e_mel(name), taken ? B1 * sigma.x / Ym : 0.0, 2e-6 * B1 * sigma.x / Ym);
        }
        EXPECT_EQ(numbers("setstress bare"), (std::vector<double>{0, 0, 0}));
    }
}

TEST_F(UniformStressTest, TheStressAndItsStrainComeBackWithTheSimulationFile)
{
    films();
    lines({"setstress film 1e9 90 90", "setangle 90 0", "computefields"});
    const double strained = e_mel("film");
    EXPECT_NEAR(strained, -Pr * B1 * 1e9 / Ym, 2e-6 * B1 * 1e9 / Ym);
    lines({"savesim stressed"});
    // saving changes nothing
    EXPECT_EQ(e_mel("film"), strained);
    lines({"setstress film 0 0 0", "computefields"});
    EXPECT_EQ(e_mel("film"), 0.0);
    lines({"loadsim stressed", "computefields"});
    expect_vector_near(numbers("setstress film"), polar(1e9, 90, 90), "loaded");
    EXPECT_NEAR(e_mel("film"), strained, 1e-9 * std::fabs(strained));
}
