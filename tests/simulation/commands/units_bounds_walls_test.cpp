// A mask depth read in metres beside the file name, a SOR damping kept below 2 where the
// relaxation converges, and the dwpos outputs: a wall a few cells wide is found, and the first
// answer of a run that finds none says that its zeros mean no wall.

#include "command_test_support.h"

#include "meshes/Mesh.h"
#include "simulation/mask_test_support.h"
#include "transport/STransport.h"

using namespace commandtest;

namespace units_bounds_walls_test {

// the error code of what a script client receives for a "*" line; 0 without an error text
int code_of(const Strings& returned)
{
    if (returned.size() != 1 || returned[0].rfind("ERROR : ", 0) != 0) return 0;
    for (int code = 1; code < ErrorReporter::num_error_codes; code++)
        if (returned[0].rfind("ERROR : " + ErrorReporter::error_message(code), 0) == 0) return code;
    return -1;
}

using masktest::write_half_mask;

class EntryTest : public CommandTest {
protected:
    int code(const std::string& line) { return code_of(script("*" + line)); }
    VEC_VC<DBL3>& M() { return dynamic_cast<Mesh*>(sim->SMesh["permalloy"])->M; }
};

} // namespace units_bounds_walls_test

using namespace units_bounds_walls_test;

TEST_F(EntryTest, MaskDepthIsALengthAndTheFileNameStaysAsWritten)
{
    EXPECT_EQ(sim->commandTable["loadmaskfile"].unit, "m");
    // 8 x 8 x 4 cells of 5 nm; a file name that starts like a length
    ASSERT_EQ(code("meshrect 40nm 40nm 20nm"), 0);
    ASSERT_EQ(code("cellsize 5nm"), 0);
    write_half_mask(dir / "mask.png");
    write_half_mask(dir / "10nm_mask.png");
    const int all = (int)M().linear_size();
    ASSERT_EQ(all, 256);

    // (line, layers emptied under the white half; 4 for whole columns)
    const std::pair<const char*, int> cases[] = {
        {"loadmaskfile 10nm mask", 2},        {"loadmaskfile 1e-8 mask", 2},      {"loadmaskfile 5nm mask", 1},
        {"loadmaskfile 10nm_mask", 4},        {"loadmaskfile 5nm 10nm_mask", 1},  {"loadmaskfile permalloy 10nm mask", 2},
        {"loadmaskfile 15nm 10nm_mask.png", 3},
    };
    for (const auto& [line, layers] : cases) {
        ASSERT_EQ(code("resetmesh"), 0);
        EXPECT_EQ(code(line), 0) << line;
        EXPECT_EQ(M().get_nonempty_cells(), all - layers * all / 8) << line;
    }
}

TEST_F(EntryTest, SorDampingOfTwoIsRefusedAndASavedTwoStillLoads)
{
    ASSERT_EQ(code("addmodule transport"), 0);
    ASSERT_EQ(code("addmodule supermesh stransport"), 0);
    auto damping = [&] { return dynamic_cast<STransport*>(sim->SMesh.FindSuperMeshModule(MOD_STRANSPORT))->GetSORDamping(); };
    ASSERT_EQ(code("setsordamping 1.2 0.8"), 0);

    // SOR converges for a relaxation factor below 2 only
    for (const char* line : {"setsordamping 2 1", "setsordamping 1 2", "setsordamping 2.0 2.0", "setsordamping 0.05 1"}) {
        EXPECT_EQ(code(line), ERRCODE_OUTOFBOUNDS) << line;
        EXPECT_EQ(damping(), DBL2(1.2, 0.8)) << line;
    }
    EXPECT_EQ(script("*setsordamping 1.999 0.1"), Strings({"1.999", "0.1"}));

    // a file written before the bound holds 2: it loads, and the damping it holds is kept
    dynamic_cast<STransport*>(sim->SMesh.FindSuperMeshModule(MOD_STRANSPORT))->SetSORDamping(DBL2(2.0, 2.0));
    ASSERT_EQ(code("savesim sor"), 0);
    ASSERT_EQ(code("setsordamping 1.5 1.5"), 0);
    EXPECT_EQ(code("loadsim sor"), 0);
    ASSERT_NE(sim->SMesh.FindSuperMeshModule(MOD_STRANSPORT), nullptr);
    EXPECT_EQ(damping(), DBL2(2.0, 2.0));
}

TEST_F(EntryTest, WallPositionFindsANarrowWallAndWarnsOnceWhenThereIsNone)
{
    for (const char* line : {"meshrect 1000nm 10nm 5nm", "cellsize 5nm", "setangle 90 0"}) ASSERT_EQ(code(line), 0) << line;

    // a uniform strip: no wall, said once; the value stays (0, 0)
    std::string printed = console("showdata dwpos_x");
    EXPECT_NE(printed.find("DW (pos, width) : 0m, 0m"), std::string::npos) << printed;
    EXPECT_NE(printed.find("dwpos_x found no domain wall in mesh permalloy"), std::string::npos) << printed;
    printed = console("showdata dwpos_x");
    EXPECT_EQ(printed.find("found no domain wall"), std::string::npos) << printed;
    EXPECT_EQ(sim->GetDataValue(DatumConfig(DATUM_DWPOS_X, "permalloy", Rect())).convert_to<DBL2>(), DBL2());

    // opposite domains and a 20 nm dwall wall (4 cells from cell 98) at the middle: -tanh(u), u
    // from -6 to 6 over the 4 cells, centred at cell 99.5 from the first cell centre, width
    // pi 15 nm / 12
    ASSERT_EQ(code("setrect 90 180 500nm 0 0 1000nm 10nm 5nm"), 0);
    ASSERT_EQ(code("dwall x y 20nm 491.5nm"), 0);
    const DBL2 wall = sim->GetDataValue(DatumConfig(DATUM_DWPOS_X, "permalloy", Rect())).convert_to<DBL2>();
    constexpr double PI = 3.14159265358979323846;
    EXPECT_NEAR(wall.x, 99.5 * 5e-9, 0.5e-9);
    EXPECT_NEAR(wall.y, PI * 15e-9 / 12, 0.1 * PI * 15e-9 / 12);
}
