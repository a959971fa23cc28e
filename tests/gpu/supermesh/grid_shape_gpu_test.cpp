// A conductor cut before or after its modules and cell sizes, on the CPU and on the (emulated)
// device: the resistance and the cells of the electric and thermal grids are those of the cut
// made on the finished grids.

#include "gpu/supermesh/gpu_simulation_support.h"

using namespace gpu_simulation_test;

namespace {

class GpuGridShape : public GpuSimulation {
protected:
    // the ends of the bar thinned to half its thickness
    const std::vector<Rect> cuts = {Rect(DBL3(0, 0, 10) * nm, DBL3(20, 20, 20) * nm), Rect(DBL3(80, 0, 10) * nm, DBL3(100, 20, 20) * nm)};

    // the steps by letter: cut, electric cells, thermal cells, transport, heat
    Strings step(char c)
    {
        switch (c) {
        case 'C': return {"delrect a 0 0 10nm 20nm 20nm 20nm", "delrect a 80nm 0 10nm 100nm 20nm 20nm"};
        case 'E': return {"ecellsize a 10nm 5nm 5nm"};
        case 'G': return {"tcellsize a 10nm 5nm 10nm"};
        case 'T': return {"addmodule a transport"};
        case 'H': return {"addmodule a heat"};
        }
        return {};
    }
    // the bar made, the steps in order, the resistance between its x ends
    double resistance(const std::string& order, bool on_device)
    {
        make_simulation();
        if (on_device && script("*cuda 1") != Strings({"1"})) {
            ADD_FAILURE() << "no device";
            return 0.0;
        }
        lines({"addconductor a 0 0 0 100nm 20nm 20nm", "delmesh permalloy"});
        for (char c : order) lines(step(c));
        lines({"setdefaultelectrodes", "tsolverconfig 1e-7 100000", "setpotential 0.01", "computefields"});
        const Strings R = script("*showdata R");
        return R.size() == 1 ? std::stod(R[0]) : 0.0;
    }
    // the cells of an array whose centre lies in a cut are empty, the others not
    void expect_cut(const VEC_VC<double>& a, const char* name)
    {
        ASSERT_GT(a.linear_size(), 0u) << name;
        int wrong = 0;
        for (int idx = 0; idx < (int)a.linear_size(); idx++) {
            const DBL3 p = a.cellidx_to_position(idx);
            bool cut = false;
            for (const Rect& r : cuts) cut = cut || (p.x > r.s.x && p.x < r.e.x && p.y > r.s.y && p.y < r.e.y && p.z > r.s.z && p.z < r.e.z);
            if (cut != a.is_empty(idx)) wrong++;
        }
        EXPECT_EQ(wrong, 0) << name;
    }
};

} // namespace

TEST_F(GpuGridShape, ConductorCutBeforeItsGridsConductsAsCutAfter)
{
    // the cut on the finished grids: the figure every order must give
    const double R = resistance("EGTHC", false);
    // Bounds of the thinned bar: the current through each cross-section A(x) dissipates at least
    // I^2 dx / (sigma A(x)), so R is at least the sum of its sections in series; removing
    // conductor never lowers R, so it is at most that of the whole bar at half the section.
    const double sigma = 7e6, half = 20 * nm * 10 * nm, whole = 20 * nm * 20 * nm;
    EXPECT_GT(R, (40 * nm / half + 60 * nm / whole) / sigma);
    EXPECT_LT(R, 100 * nm / (half * sigma));
    for (const char* order : {"CETHG", "HCEGT", "ECTGH", "THGCE"})
        for (bool on_device : {false, true}) {
            SCOPED_TRACE(std::string(order) + (on_device ? ", device" : ", CPU"));
            EXPECT_NEAR(resistance(order, on_device), R, 1e-5 * R);
            // the device's grids back on the CPU
            if (on_device) lines({"cuda 0"});
            expect_cut(mesh("a").elC, "elC");
            expect_cut(mesh("a").Temp, "Temp");
        }
}

// A slit one magnetic cell wide cut while the thermal grid is coarse, which then is made fine: the
// temperature holds the slit of M, on the CPU and on the device (its values there kept).
TEST_F(GpuGridShape, ThermalGridMadeFineTakesTheSlitOfM)
{
    for (bool on_device : {false, true}) {
        SCOPED_TRACE(on_device ? "device" : "CPU");
        make_simulation();
        lines({"setmesh film 0 0 0 50nm 20nm 10nm", "cellsize film 5nm"});
        without_demag("film");
        if (on_device) {
            ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
        }
        lines({"tcellsize film 10nm 10nm 5nm", "addmodule film heat", "delrect film 20nm 0 0 25nm 20nm 10nm", "tcellsize film 5nm"});
        if (on_device) lines({"cuda 0"});
        const Mesh& film = mesh("film");
        ASSERT_EQ(film.Temp.linear_size(), film.M.linear_size());
        int wrong = 0;
        for (int i = 0; i < (int)film.M.linear_size(); i++) wrong += film.Temp.is_empty(i) != film.M.is_empty(i);
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(film.M.get_nonempty_cells(), 72);
        // the filled cells keep the base temperature through the two grids
        for (int i = 0; i < (int)film.Temp.linear_size(); i++)
            if (film.Temp.is_not_empty(i)) {
                ASSERT_NEAR(film.Temp[i], film.base_temperature, 1e-3) << i;
            }
    }
}
