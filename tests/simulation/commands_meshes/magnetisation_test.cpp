// Magnetisation set-ups, applied field and stress, periodic boundaries and coupling.

#include "mesh_command_support.h"

#include "modules/ZeemanBase.h"
#include "platform/Files.h"
#include "services/OVF2.h"

#include <cmath>

using namespace meshcmdtest;

namespace {

// the largest distance of any non-empty cell from the direction d, in units of |M|
double max_deviation(const VEC_VC<DBL3>& M, const DBL3& d)
{
    double worst = 0;
    for (size_t i = 0; i < M.linear_size(); i++)
        if (M.is_not_empty(static_cast<int>(i))) worst = std::max(worst, (M[i] / M[i].norm() - d).norm());
    return worst;
}

bool same_state(const VEC_VC<DBL3>& a, const VEC_VC<DBL3>& b)
{
    if (a.linear_size() != b.linear_size()) return false;
    for (size_t i = 0; i < a.linear_size(); i++)
        if (a[i] != b[i]) return false;
    return true;
}

} // namespace

TEST_F(MeshCommandTest, SetAngleActsOnMagneticAndDipoleMeshes)
{
    add("dp", MESHTYPE_DIPOLE, nm_rect(100, 0, 0, 120, 20, 10));
    add("cu", MESHTYPE_METAL, nm_rect(200, 0, 0, 220, 20, 10));
    add("f2", MESHTYPE_FERROMAGNETIC, nm_rect(300, 0, 0, 320, 20, 10));
    console("setangle 0 0");
    console("setangle 90 0");
    for (const char* name : {"permalloy", "dp", "f2"}) EXPECT_LT(max_deviation(mesh(name).M, DBL3(1, 0, 0)), 1e-12) << name;
    EXPECT_EQ(mesh("cu").M.linear_size(), 0u);

    // a mesh name before, between or after the angles: only that mesh
    for (const char* line : {"setangle f2 90 90", "setangle 90 f2 90", "setangle 90 90 f2"}) {
        console("setangle 90 0");
        console(line);
        EXPECT_LT(max_deviation(mesh("f2").M, DBL3(0, 1, 0)), 1e-12) << line;
        EXPECT_LT(max_deviation(mesh("permalloy").M, DBL3(1, 0, 0)), 1e-12) << line;
    }
    EXPECT_TRUE(fails_with("setangle 400 0", ERRCODE_OUTOFBOUNDS));
}

TEST_F(MeshCommandTest, RandomIsRepeatableAndBounded)
{
    console("random");
    const VEC_VC<DBL3> first = mesh("permalloy").M;
    console("setangle 90 0");
    console("random");
    EXPECT_TRUE(same_state(first, mesh("permalloy").M));
    // the length stays Ms while the directions spread
    for (size_t i = 0; i < first.linear_size(); i++) EXPECT_NEAR(first[i].norm(), 8e5, 1e-6);
    EXPECT_GT(max_deviation(first, DBL3(1, 0, 0)), 0.5);
    console("random 2");
    EXPECT_FALSE(same_state(first, mesh("permalloy").M));
    EXPECT_TRUE(fails_with("random 0", ERRCODE_OUTOFBOUNDS));
}

TEST_F(MeshCommandTest, FlowerDefaultsAreTheCentredWholeMesh)
{
    // the command's defaults against the operation given them explicitly
    const DBL3 centre = sm()["permalloy"]->GetMeshDimensions() / 2;
    ASSERT_FALSE(sm().SetMagFlower("permalloy", 1, centre, 0, 0));
    const VEC_VC<DBL3> expected = mesh("permalloy").M;
    ASSERT_FALSE(sm().SetMagFlower("permalloy", -1, centre, 0, 0));
    const VEC_VC<DBL3> reversed = mesh("permalloy").M;
    EXPECT_FALSE(same_state(expected, reversed));

    console("setangle 90 0");
    console("flower");
    EXPECT_TRUE(same_state(expected, mesh("permalloy").M));
    console("flower -1");
    EXPECT_TRUE(same_state(reversed, mesh("permalloy").M));
    console("setangle 90 0");
    console("flower 1 0 0 40nm 40nm 5nm");
    EXPECT_TRUE(same_state(expected, mesh("permalloy").M));
    EXPECT_TRUE(fails_with("flower 2", ERRCODE_OUTOFBOUNDS));
    EXPECT_TRUE(fails_with("onion 2", ERRCODE_OUTOFBOUNDS));
}

TEST_F(MeshCommandTest, InvertMagComponents)
{
    const DBL3 m = DBL3(std::sin(1.0) * std::cos(0.5), std::sin(1.0) * std::sin(0.5), std::cos(1.0));
    const double polar = 1.0 * 180 / std::numbers::pi, azimuthal = 0.5 * 180 / std::numbers::pi;
    const std::string set = "setangle " + std::to_string(polar) + " " + std::to_string(azimuthal);
    const std::pair<const char*, DBL3> cases[] = {
        {"invertmag", -m}, {"invertmag x z", DBL3(-m.x, m.y, -m.z)}, {"invertmag y", DBL3(m.x, -m.y, m.z)}, {"invertmag w", m}};
    for (const auto& [line, direction] : cases) {
        console(set);
        console(line);
        EXPECT_LT(max_deviation(mesh("permalloy").M, direction), 1e-6) << line;
    }
}

TEST_F(MeshCommandTest, DomainWallProfile)
{
    console("setmesh strip 0 0 0 200nm 20nm 5nm");
    console("setangle 90 0");
    // a wall of 40 nm (8 cells) starting at 50 nm, longitudinal x, transverse y
    console("dwall x y 40nm 50nm");
    const VEC_VC<DBL3>& M = mesh("strip").M;
    const double Ms = 8e5;
    double peak = 0;
    for (int i = 0; i < 40; i++) {
        const DBL3 v = M[i];
        // the magnetisation keeps its length through the wall
        EXPECT_NEAR(v.norm(), Ms, 1e-6 * Ms) << i;
        EXPECT_NEAR(v.z, 0.0, 1e-9) << i;
        if (i < 10 || i >= 18) {
            EXPECT_LT((v - DBL3(Ms, 0, 0)).norm(), 1e-6) << i;
        }
        else {
            peak = std::max(peak, v.y);
        }
    }
    // the longitudinal component turns from +x to -x across the wall, the transverse one peaks in it
    EXPECT_GT(M[10].x, 0.99 * Ms);
    EXPECT_LT(M[17].x, -0.99 * Ms);
    // (the two middle cells stand 6/7 of a wall unit from the centre: 1/cosh(6/7) = 0.72)
    EXPECT_GT(peak, 0.7 * Ms);
    EXPECT_LT(M[13].x * M[14].x, 0.0);

    EXPECT_TRUE(fails_with("dwall x w 40nm 50nm", ERRCODE_INCORRECTNAME));
}

TEST_F(MeshCommandTest, SkyrmionMustLieInsideTheMesh)
{
    console("setangle 0 0");
    EXPECT_TRUE(fails_with("skyrmion -1 1 40nm 70nm 40nm", ERRCODE_OUTOFBOUNDS));
    EXPECT_LT(max_deviation(mesh("permalloy").M, DBL3(0, 0, 1)), 1e-12);
    EXPECT_TRUE(script("*skyrmion -1 1 40nm 40nm 40nm").empty());
    // the core points down, the rim stays up
    EXPECT_LT(mesh("permalloy").M[DBL3(40e-9, 40e-9, 2e-9)].z, -0.9 * 8e5);
    EXPECT_GT(mesh("permalloy").M[DBL3(2e-9, 2e-9, 2e-9)].z, 0.99 * 8e5);
}

TEST_F(MeshCommandTest, CopyMeshDataTriesEveryTargetAndReportsTheFirstFailure)
{
    add("b", MESHTYPE_METAL, nm_rect(100, 0, 0, 180, 80, 10));
    add("c", MESHTYPE_FERROMAGNETIC, nm_rect(200, 0, 0, 280, 80, 10));
    add("d", MESHTYPE_FERROMAGNETIC, nm_rect(300, 0, 0, 380, 80, 10));
    console("setangle c 0 0");
    console("setangle d 0 0");
    console("random permalloy");
    const Strings returned = script("*copymeshdata permalloy b c nosuch d");
    ASSERT_EQ(returned.size(), 1u);
    EXPECT_EQ(returned[0].rfind(message_of(ERRCODE_INCORRECTVALUE), 0), 0u) << returned[0];
    EXPECT_TRUE(same_state(mesh("c").M, mesh("permalloy").M));
    EXPECT_TRUE(same_state(mesh("d").M, mesh("permalloy").M));

    // a single name is no copy
    EXPECT_NE(console("copymeshdata permalloy").find("USAGE"), std::string::npos);
}

TEST_F(MeshCommandTest, SetFieldAndStress)
{
    add("f2", MESHTYPE_FERROMAGNETIC, nm_rect(100, 0, 0, 120, 20, 10));
    for (const char* name : {"permalloy", "f2"}) {
        if (!sm()[name]->IsModuleSet(MOD_ZEEMAN)) {
            ASSERT_FALSE(sm().AddModule(name, MOD_ZEEMAN));
        }
    }

    const std::vector<double> field = numbers("setfield 1e5 90 0");
    ASSERT_EQ(field.size(), 3u);
    EXPECT_NEAR(field[0], 1e5, 1e-9 * 1e5);
    EXPECT_NEAR(field[1], 0.0, 1e-9 * 1e5);
    EXPECT_NEAR(field[2], 0.0, 1e-9 * 1e5);
    for (const char* name : {"permalloy", "f2"}) {
        auto* zeeman = dynamic_cast<ZeemanBase*>(sm()[name]->GetModule(MOD_ZEEMAN));
        ASSERT_NE(zeeman, nullptr);
        EXPECT_NEAR(zeeman->Ha.x, 1e5, 1e-4) << name;
    }
    // a named mesh alone, read back from that mesh
    const std::vector<double> along_z = numbers("setfield f2 2e4 0 0");
    ASSERT_EQ(along_z.size(), 3u);
    EXPECT_NEAR(along_z[2], 2e4, 1e-6);
    EXPECT_NEAR(dynamic_cast<ZeemanBase*>(sm()["permalloy"]->GetModule(MOD_ZEEMAN))->Ha.x, 1e5, 1e-4);
    // one number fills the angles too: out of bounds
    EXPECT_TRUE(fails_with("setfield 40kA/m", ERRCODE_OUTOFBOUNDS));

    // no magneto-elastic module: nothing set, no error, zero stress returned
    EXPECT_EQ(numbers("setstress 1e6 90 0"), (std::vector<double>{0, 0, 0}));
}

TEST_F(MeshCommandTest, PeriodicImagesOnEveryMeshWithoutSuperMeshDemag)
{
    add("f2", MESHTYPE_FERROMAGNETIC, nm_rect(100, 0, 0, 120, 20, 10));
    ASSERT_FALSE(sm().HasSuperMeshModule(MOD_SDEMAG));
    console("pbc x 10");
    for (const char* name : {"permalloy", "f2"}) EXPECT_EQ(sm()[name]->Get_Magnetic_PBC_X(), 10) << name;
    console("pbc x 0");
    for (const char* name : {"permalloy", "f2"}) EXPECT_EQ(sm()[name]->Get_Magnetic_PBC_X(), 0) << name;
    console("pbc f2 y 3");
    EXPECT_EQ(sm()["f2"]->Get_Magnetic_PBC_Y(), 3);
    EXPECT_EQ(sm()["permalloy"]->Get_Magnetic_PBC_Y(), 0);
    EXPECT_TRUE(fails_with("pbc w 3", ERRCODE_INCORRECTVALUE));
}

TEST_F(MeshCommandTest, PeriodicImagesLeaveNonMagneticMeshesAlone)
{
    // a conductor, an insulator and a dipole mesh beside the two magnetic meshes: the walk over
    // every mesh and a line naming a non-magnetic mesh succeed, and only magnetic meshes take images
    add("f2", MESHTYPE_FERROMAGNETIC, nm_rect(100, 0, 0, 120, 20, 10));
    add("c", MESHTYPE_METAL, nm_rect(0, 0, 10, 80, 80, 25));
    add("ins", MESHTYPE_INSULATOR, nm_rect(200, 0, 0, 220, 20, 10));
    add("dp", MESHTYPE_DIPOLE, nm_rect(300, 0, 0, 320, 20, 10));
    ASSERT_FALSE(sm().HasSuperMeshModule(MOD_SDEMAG));
    const struct {
        const char* line;
        int permalloy, f2;
    } cases[] = {{"pbc supermesh x 5", 5, 5}, {"pbc x 3", 3, 3}, {"pbc c x 7", 0, 0},
                 {"pbc ins x 7", 0, 0},       {"pbc dp x 7", 0, 0}, {"pbc f2 x 4", 0, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        console("pbc x 0");
        // as a command file's line: its outcome is success, so that the file goes on
        Strings values;
        int failure = -1;
        sim->ExecuteBatchCommandInto(std::string(">") + c.line, &values, &failure);
        EXPECT_EQ(failure, 0) << out.str();
        EXPECT_EQ(sm()["permalloy"]->Get_Magnetic_PBC_X(), c.permalloy);
        EXPECT_EQ(sm()["f2"]->Get_Magnetic_PBC_X(), c.f2);
    }
    // a name that is no mesh, and an axis that is none, stay refused, also on a non-magnetic mesh
    console("pbc x 0");
    for (const char* line : {"pbc nosuch x 5", "pbc c w 5"}) {
        Strings values;
        int failure = 0;
        sim->ExecuteBatchCommandInto(std::string(">") + line, &values, &failure);
        EXPECT_NE(failure, 0) << line;
        EXPECT_EQ(sm()["permalloy"]->Get_Magnetic_PBC_X(), 0) << line;
    }
    EXPECT_TRUE(fails_with("pbc c w 5", ERRCODE_INCORRECTVALUE));
}

TEST_F(MeshCommandTest, ExchangeCouplingAndDipoleCoupling)
{
    EXPECT_EQ(script("*exchangecoupledmeshes"), Strings{"0"});
    console("exchangecoupledmeshes 1");
    EXPECT_TRUE(sm()["permalloy"]->GetMeshExchangeCoupling());
    EXPECT_EQ(script("*exchangecoupledmeshes"), Strings{"1"});
    console("coupletodipoles 1");
    EXPECT_TRUE(sm().coupled_dipoles);
}

TEST_F(MeshCommandTest, VortexTemplatesByLongitudinalRotationAndCore)
{
    const std::string path = platform::program_path();
    const std::string folder = path.substr(0, path.find_last_of('/') + 1);
    // the file and the sign each choice loads
    struct Case {
        const char* fields;
        const char* file;
        double sign;
    };
    const Case cases[] = {{"1 -1 -1", "vortex_hh_clk_dn.ovf", 1},   {"1 -1 1", "vortex_hh_clk_up.ovf", 1},
                          {"1 1 -1", "vortex_hh_cclk_dn.ovf", 1},   {"1 1 1", "vortex_hh_cclk_up.ovf", 1},
                          {"-1 -1 -1", "vortex_hh_cclk_up.ovf", -1}, {"-1 -1 1", "vortex_hh_cclk_dn.ovf", -1},
                          {"-1 1 -1", "vortex_hh_clk_up.ovf", -1},   {"-1 1 1", "vortex_hh_clk_dn.ovf", -1}};
    // a mesh on the templates' own grid, so the loaded field is the file's cell by cell
    console("setmesh strip 0 0 0 320nm 160nm 5nm");
    for (const Case& c : cases) {
        VEC<DBL3> data;
        OVF2 reader;
        ASSERT_FALSE(reader.Read_OVF2_VEC(folder + c.file, data)) << c.file;
        ASSERT_EQ(data.linear_size(), mesh("strip").M.linear_size());
        console("setangle 90 0");
        EXPECT_TRUE(script(std::string("*vortex ") + c.fields).empty()) << c.fields;
        const VEC_VC<DBL3>& M = mesh("strip").M;
        double worst = 0;
        for (size_t i = 0; i < M.linear_size(); i++) worst = std::max(worst, (M[i] - data[i] * (c.sign * 8e5)).norm());
        EXPECT_LT(worst, 1e-6) << c.fields;
    }

    // the templates are head-to-head walls of the rotation and core their names say
    VEC<DBL3> data;
    OVF2 reader;
    ASSERT_FALSE(reader.Read_OVF2_VEC(folder + "vortex_hh_cclk_up.ovf", data));
    const SZ3 n = data.n;
    EXPECT_GT(data[0 + (n.y / 2) * n.x].x, 0.9);           // left domain along +x
    EXPECT_LT(data[n.x - 1 + (n.y / 2) * n.x].x, -0.9);    // right domain along -x
    EXPECT_GT(data[n.x / 2 + (n.y / 2) * n.x].z, 0.5);     // core up
    EXPECT_LT(data[n.x / 2 + (n.y - 1) * n.x].x, 0.0);     // anticlockwise: above the core along -x
    for (size_t i = 0; i < data.linear_size(); i++) EXPECT_NEAR(data[i].norm(), 1.0, 1e-9);

    // a zero choice shows the help and changes nothing
    console("setangle 90 0");
    EXPECT_NE(console("vortex 1 1 0").find("USAGE"), std::string::npos);
    EXPECT_LT(max_deviation(mesh("strip").M, DBL3(1, 0, 0)), 1e-12);
    // a mesh without magnetisation
    console("addconductor cu 400nm 0 0 420nm 20nm 5nm");
    EXPECT_TRUE(fails_with("vortex cu 1 1 1", ERRCODE_NOTMAGNETIC));
}
