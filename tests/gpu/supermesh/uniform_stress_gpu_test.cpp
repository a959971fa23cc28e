// A uniform stress set by setstress and by a Sunif stage run on the (emulated) device: the
// device's magneto-elastic energy is that of Hooke's strain, as on the CPU, to float precision;
// a strain set on the CPU goes with the mesh to the device.

#include "gpu/supermesh/gpu_simulation_support.h"

using namespace gpu_simulation_test;

namespace {

// the default magneto-elastic coefficient B1 (J/m3), Young's modulus (Pa) and Poisson's ratio
constexpr double B1 = 8e6, Ym = 1.13e11, Pr = 0.3;

class GpuUniformStress : public GpuSimulation {
protected:
    // a film of 40 x 20 x 10 nm with 5 nm cells and the magneto-elastic module
    void film()
    {
        lines({"setmesh film 0 0 0 40nm 20nm 10nm", "cellsize film 5nm", "addmodule film melastic"});
        without_demag("film");
    }
    std::vector<double> numbers(const std::string& line)
    {
        std::vector<double> values;
        for (const std::string& text : script("*" + line)) values.push_back(std::stod(text));
        return values;
    }
    // the stress a line returns is the one given, to the rounding of the angles' sines
    void expect_stress(const std::string& line, double x)
    {
        const std::vector<double> v = numbers(line);
        ASSERT_EQ(v.size(), 3u) << line;
        EXPECT_DOUBLE_EQ(v[0], x) << line;
        EXPECT_LT(std::fabs(v[1]) + std::fabs(v[2]), 1e-15 * std::fabs(x)) << line;
    }
    // the energy density with the magnetisation along the angles given, computed where the
    // simulation runs
    double e_mel(const std::string& angles)
    {
        lines({"setangle " + angles, "computefields"});
        return std::stod(script("*showdata e_mel film")[0]);
    }
};

} // namespace

TEST_F(GpuUniformStress, TheDeviceFieldIsThatOfHookesStrain)
{
    const double e = B1 * 1e9 / Ym;
    // (the text of six digits and the float sums of the device)
    const double tolerance = 1e-5 * e;
    for (bool set_on_device : {false, true}) {
        SCOPED_TRACE(set_on_device ? "set on the device" : "set on the CPU, then the device");
        make_simulation();
        film();
        if (set_on_device) {
            ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
        }
        expect_stress("setstress film 1e9 90 0", 1e9);
        if (!set_on_device) {
            ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
        }
        EXPECT_NEAR(e_mel("90 0"), e, tolerance);
        EXPECT_NEAR(e_mel("90 90"), -Pr * e, tolerance);
        EXPECT_NEAR(e_mel("0 0"), -Pr * e, tolerance);
    }

    // a stage of the schedule on the device: m along the stress feels no torque and stays
    lines({"setangle 90 0", "setode LLG RK4", "setdt 10fs", "setstage film Sunif", "editstagevalue 0 -2e9 0 0", "editstagestop 0 iter 2", "reset"});
    ASSERT_EQ(code_of("run"), 0);
    wait_for_end();
    EXPECT_EQ(script("*showdata iter"), Strings({"2"}));
    expect_stress("setstress film", -2e9);
    EXPECT_NEAR(std::stod(script("*showdata e_mel film")[0]), -2 * e, 2 * tolerance);
    EXPECT_NEAR(e_mel("90 90"), 2 * Pr * e, tolerance);
}

// Cuts that leave cells without a neighbour along an axis: those cells take Hooke's strain as
// well, on the CPU and on the device.
TEST_F(GpuUniformStress, CellsWithoutNeighboursTakeHookesStrain)
{
    const double e = B1 * 1e9 / Ym;
    const double tolerance = 1e-5 * e;
    struct Case {
        const char* name;
        Strings cuts;
        const char* angles;
        double expected;
    };
    const Case cases[] = {
        // a bar one cell wide along y, m along y
        {"bar one cell wide", {"delrect film 0 5nm 0 40nm 20nm 10nm"}, "90 90", -Pr * e},
        // columns 0 and 2 without a neighbour along x, m along x
        {"cells cut free along x", {"delrect film 5nm 0 0 10nm 20nm 10nm", "delrect film 15nm 0 0 20nm 20nm 10nm"}, "90 0", e},
    };
    for (const Case& c : cases)
        for (bool on_device : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (on_device ? ", device" : ", CPU"));
            make_simulation();
            film();
            lines(c.cuts);
            if (on_device) {
                ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
            }
            lines({"setstress film 1e9 90 0"});
            EXPECT_NEAR(e_mel(c.angles), c.expected, tolerance);
        }
}
