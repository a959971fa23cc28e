// The shape of a mesh on the grids of its modules: the electric and thermal grids hold the cells
// of the mesh's shape whatever the order of the cut, the modules and the cell sizes.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/ConfigChange.h"
#include "test_units.h"
#include "transport/Heat.h"
#include "transport/transport_test_support.h"

namespace {

using modtest::ModuleTestMesh;
using transporttest::TransportTest;

// the cells of an array whose centre lies in one of the cut rectangles are empty, the others not
void expect_cut(const VEC_VC<double>& a, const std::vector<Rect>& cuts, const char* name)
{
    ASSERT_GT(a.linear_size(), 0u) << name;
    int wrong = 0;
    for (int idx = 0; idx < (int)a.linear_size(); idx++) {
        const DBL3 p = a.cellidx_to_position(idx);
        const bool cut = std::any_of(cuts.begin(), cuts.end(), [&](const Rect& r) {
            return p.x > r.s.x && p.x < r.e.x && p.y > r.s.y && p.y < r.e.y && p.z > r.s.z && p.z < r.e.z;
        });
        if (cut != a.is_empty(idx)) wrong++;
    }
    EXPECT_EQ(wrong, 0) << name << ": cells whose emptiness is not that of the cut";
}

class GridShapeTest : public TransportTest {
protected:
    void add(Mesh& m, int module)
    {
        ASSERT_FALSE(m.AddModule(module).error_code);
        ASSERT_FALSE(m.UpdateConfiguration(CONFIGCHANGE_MODULEADDED).error_code);
    }
    // every order of the steps named by letters, the letters' actions run in that order on a
    // fresh mesh made by make, then check
    void every_order(std::string letters, const std::function<Mesh&()>& make,
                     const std::function<void(Mesh&, char)>& step, const std::function<void(Mesh&)>& check)
    {
        std::sort(letters.begin(), letters.end());
        do {
            SCOPED_TRACE("order " + letters);
            owner.meshes.clear();
            meshes.clear();
            metals.clear();
            Mesh& m = make();
            for (char c : letters) {
                step(m, c);
                if (HasFatalFailure()) return;
            }
            check(m);
        } while (std::next_permutation(letters.begin(), letters.end()) && !HasFailure());
    }
};

// A conductor (no magnetisation) with its ends thinned: the cut made before any module has a grid
// is kept by the mesh and reaches the conductivity and the temperature made afterwards.
TEST_F(GridShapeTest, ConductorGridsTakeTheCutInEveryOrder)
{
    const std::vector<Rect> cuts = {Rect(DBL3(0, 0, 10) * nm, DBL3(20, 20, 20) * nm), Rect(DBL3(80, 0, 10) * nm, DBL3(100, 20, 20) * nm)};
    every_order(
        "CEGTH", [&]() -> Mesh& { return metal(Rect(DBL3(), DBL3(100, 20, 20) * nm), DBL3(5 * nm)); },
        [&](Mesh& m, char c) {
            switch (c) {
            case 'C':
                for (const Rect& r : cuts) ASSERT_FALSE(m.delrect(r).error_code);
                break;
            case 'E': ASSERT_FALSE(m.SetMeshECellsize(DBL3(10, 5, 5) * nm).error_code); break;
            case 'G': ASSERT_FALSE(m.SetMeshTCellsize(DBL3(10, 5, 10) * nm).error_code); break;
            case 'T': add(m, MOD_TRANSPORT); break;
            case 'H': add(m, MOD_HEAT); break;
            }
        },
        [&](Mesh& m) {
            EXPECT_NEAR(m.elC.h.x, 10 * nm, 1e-18);
            EXPECT_NEAR(m.Temp.h.z, 10 * nm, 1e-18);
            expect_cut(m.elC, cuts, "elC");
            expect_cut(m.V, cuts, "V");
            expect_cut(m.Temp, cuts, "Temp");
        });
}

// A magnetic film with a slit one magnetic cell wide: grids made coarse and then fine hold the
// slit as M does, whether the slit was cut before or after they were made or made fine.
TEST_F(GridShapeTest, GridsOfAMagneticMeshTakeTheSlitOfMInEveryOrder)
{
    const std::vector<Rect> cuts = {Rect(DBL3(20, 0, 0) * nm, DBL3(25, 20, 5) * nm)};
    every_order(
        "CFM",
        [&]() -> Mesh& {
            ModuleTestMesh& m = mesh(Rect(DBL3(), DBL3(50, 20, 5) * nm), DBL3(5 * nm));
            m.h_e = DBL3(10 * nm, 10 * nm, 5 * nm);
            m.h_t = DBL3(10 * nm, 10 * nm, 5 * nm);
            return m;
        },
        [&](Mesh& m, char c) {
            switch (c) {
            case 'C':
                for (const Rect& r : cuts) ASSERT_FALSE(m.delrect(r).error_code);
                break;
            case 'F':
                m.h_e = DBL3(5 * nm);
                m.h_t = DBL3(5 * nm);
                ASSERT_FALSE(owner.UpdateConfiguration(CONFIGCHANGE_MESHRECT).error_code);
                break;
            case 'M':
                add(m, MOD_TRANSPORT);
                add(m, MOD_HEAT);
                break;
            }
        },
        [&](Mesh& m) {
            expect_cut(m.elC, cuts, "elC");
            expect_cut(m.Temp, cuts, "Temp");
        });
}

}  // namespace
