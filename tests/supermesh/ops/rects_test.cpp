// Mesh rectangles (validation, snapping, scaling every mesh together), cell operations, and the
// argument tests of the shape, roughness and grain operations.

#include <cmath>
#include <limits>

#include "ops_test_support.h"

using namespace opstest;

namespace {

// One callback call, kept as copies so that it still shows the old rectangle after the mesh has
// changed.
struct RectChange {
    std::string name;
    Rect old_rect;
};

// The returned callback holds a reference to the log, so the log must outlive every operation that
// is given the callback. Entries are appended in the order of the calls.
SuperMesh::RectChangeCallback recorder(std::vector<RectChange>& log)
{
    return [&log](std::string name, Rect old_rect) { log.push_back({name, old_rect}); };
}

// a mesh that refuses any new rectangle (a mesh operation failing in the middle of a walk)
class RefusingMesh : public RecMesh {
public:
    using RecMesh::RecMesh;
    // Fails for any rectangle without touching the mesh, and adds its own context so that a test
    // can count how often it was asked.
    ErrorRecord SetMeshRect(Rect, bool) override
    {
        ErrorRecord e(std::string("RefusingMesh::SetMeshRect"));
        return e.set_error(ERRCODE_OUTOFMEMORY);
    }
};

} // namespace

TEST_F(OpsTest, MeshRectangleIsRefusedUnlessEveryExtentIsPositive)
{
    SuperMesh sm;
    // Every case is compared with this rectangle, so a refused call that altered the mesh would
    // also spoil the cases after it.
    const Rect before = sm["permalloy"]->GetMeshRect();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The extent of 1e-11 m is positive as given, but it is 0.2 of a 50 pm step and snaps to zero,
    // so the test must hold after snapping. The NaN case needs a check that asks for extent > 0:
    // every ordered comparison with NaN is false, so a check for extent <= 0 would let it pass.
    struct Case {
        const char* what;
        Rect rect;
    } cases[] = {
        {"plane (zero z extent)", nm_rect(0, 0, 0, 100, 100, 0)},
        {"line (zero x and y extents)", nm_rect(0, 0, 0, 0, 0, 10)},
        {"point", nm_rect(5, 5, 5, 5, 5, 5)},
        {"reversed along every axis", nm_rect(100, 100, 10, 0, 0, 0)},
        {"reversed along x only", nm_rect(100, 0, 0, 0, 50, 10)},
        {"extent below the snapping step", Rect(DBL3(), DBL3(1e-11, 50e-9, 10e-9))},
        {"not a number", Rect(DBL3(), DBL3(nan, 50e-9, 10e-9))},
    };
    std::vector<RectChange> log;
    for (const Case& c : cases) {
        ErrorRecord e = sm.SetMeshRect("permalloy", c.rect, recorder(log));
        EXPECT_EQ(e.error_code, ERRCODE_INCORRECTVALUE) << c.what;
        EXPECT_EQ(sm["permalloy"]->GetMeshRect(), before) << c.what;
    }
    // A refused rectangle must not reach the callback, since its receiver would act on a change
    // that never took place.
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(sm.SetMeshRect("nomesh", nm_rect(0, 0, 0, 10, 10, 10), recorder(log)).error_code, ERRCODE_INCORRECTNAME);
}

TEST_F(OpsTest, MeshRectangleIsSnappedToTheNearestFiftyPicometres)
{
    SuperMesh sm;
    std::vector<RectChange> log;
    const Rect old_rect = sm["permalloy"]->GetMeshRect();
    // In steps of 0.05 nm, -12.34 is -246.8 steps and goes to -247, which is -12.35. The value
    // 0.024 is 0.48 steps and goes to 0, and 40.026 is 800.52 steps and goes to 801, which is
    // 40.05. Truncation would give different results for the first and the last.
    ASSERT_FALSE(sm.SetMeshRect("permalloy", nm_rect(-12.34, 0.024, 0, 12.34, 40.026, 10), recorder(log)));
    expect_rect_near(sm["permalloy"]->GetMeshRect(), nm_rect(-12.35, 0, 0, 12.35, 40.05, 10), 1e-18);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].name, "permalloy");
    // The callback receives the rectangle from before the change, while the mesh already reports
    // the new one.
    EXPECT_EQ(log[0].old_rect, old_rect);
}

TEST_F(OpsTest, ScaledRectanglesKeepEveryMeshInPlaceRelativeToTheNamedOne)
{
    // Each coordinate p of B becomes new start + (p - old start) * new length / old length, with
    // starts and lengths taken from A. In the third case the x factor is 50 / 100, so 100 goes to
    // 10 + 50 = 60 and 200 goes to 110. Along y and z the factor is 2, giving 20 to 220 and 5 to
    // 25. The two meshes therefore still touch afterwards.
    struct Case {
        Rect new_a, expected_b;
    } cases[] = {
        {nm_rect(0, 0, 0, 200, 100, 10), nm_rect(200, 0, 0, 400, 100, 10)},
        {nm_rect(50, 0, 0, 150, 100, 10), nm_rect(150, 0, 0, 250, 100, 10)},
        // stretched along y and z as well, and shifted
        {nm_rect(10, 20, 5, 60, 220, 25), nm_rect(60, 20, 5, 110, 220, 25)},
    };
    for (const Case& c : cases) {
        SuperMesh sm;
        ASSERT_FALSE(sm.AddMesh("A", MESHTYPE_FERROMAGNETIC, nm_rect(0, 0, 0, 100, 100, 10)));
        ASSERT_FALSE(sm.AddMesh("B", MESHTYPE_FERROMAGNETIC, nm_rect(100, 0, 0, 200, 100, 10)));
        // Removing the default mesh leaves A and B alone in the list, which the count of two
        // callbacks relies on.
        ASSERT_FALSE(sm.DelMesh("permalloy"));
        sm.SetScaleMeshRects(true);
        std::vector<RectChange> log;
        ASSERT_FALSE(sm.SetMeshRect("A", c.new_a, recorder(log)));
        expect_rect_near(sm["A"]->GetMeshRect(), c.new_a);
        expect_rect_near(sm["B"]->GetMeshRect(), c.expected_b);
        // once per mesh, in list order, with the rectangle before the change
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0].name, "A");
        EXPECT_EQ(log[0].old_rect, nm_rect(0, 0, 0, 100, 100, 10));
        EXPECT_EQ(log[1].name, "B");
        // B's old rectangle must be the one from before the whole operation, although A has
        // already changed when B is reported.
        EXPECT_EQ(log[1].old_rect, nm_rect(100, 0, 0, 200, 100, 10));
    }
}

TEST_F(OpsTest, WithoutScalingOnlyTheNamedMeshChanges)
{
    SuperMesh sm;
    ASSERT_FALSE(sm.AddMesh("B", MESHTYPE_FERROMAGNETIC, nm_rect(100, 0, 0, 200, 100, 10)));
    std::vector<RectChange> log;
    ASSERT_FALSE(sm.SetMeshRect("permalloy", nm_rect(0, 0, 0, 50, 50, 10), recorder(log)));
    // B keeps its place even though shrinking permalloy to 50 nm opens a gap between them. Scaling
    // is off unless it is asked for.
    EXPECT_EQ(sm["B"]->GetMeshRect(), nm_rect(100, 0, 0, 200, 100, 10));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].name, "permalloy");
}

TEST_F(OpsTest, ScalingStopsAtTheFirstMeshThatFails)
{
    // This kind is registered before the mesh is added, because its make_new is what builds the
    // mesh. Adding still succeeds, as the refusal concerns only later changes of the rectangle.
    MeshKindRow refusing = rec_mesh_kind(MESHTYPE_INSULATOR, "InsulatorMesh", 5e-9);
    refusing.make_new = [](Rect r, DBL3 h, MeshOwner* o) -> MeshBase* { return new RefusingMesh(r, h, o, MESHTYPE_INSULATOR); };
    register_mesh_kind(refusing);

    SuperMesh sm;
    // The size is set while scaling is still off, so that the later change to 200 nm is a plain
    // doubling along x.
    ASSERT_FALSE(sm.SetMeshRect("permalloy", nm_rect(0, 0, 0, 100, 100, 10), nullptr));
    ASSERT_FALSE(sm.AddMesh("refuses", MESHTYPE_INSULATOR, nm_rect(100, 0, 0, 200, 100, 10)));
    // The list order matters: permalloy changes first, then the refusing mesh fails, and C is left
    // to show that the walk stopped there.
    ASSERT_FALSE(sm.AddMesh("C", MESHTYPE_FERROMAGNETIC, nm_rect(200, 0, 0, 300, 100, 10)));
    sm.SetScaleMeshRects(true);

    std::vector<RectChange> log;
    ErrorRecord e = sm.SetMeshRect("permalloy", nm_rect(0, 0, 0, 200, 100, 10), recorder(log));
    EXPECT_EQ(e.error_code, ERRCODE_OUTOFMEMORY);
    // The context list starts with the outermost operation. The refusing mesh appears just once,
    // so it was not asked again while the change was undone.
    EXPECT_EQ(e.context_texts.front(), "SuperMesh::SetMeshRect");
    EXPECT_EQ(count_context(e, "RefusingMesh::SetMeshRect"), 1);
    // a mesh refused for its memory changes nothing: the first mesh takes its old rectangle
    // back (and says so to the callback), the one after the failure is never touched
    expect_rect_near(sm["permalloy"]->GetMeshRect(), nm_rect(0, 0, 0, 100, 100, 10));
    EXPECT_EQ(sm["C"]->GetMeshRect(), nm_rect(200, 0, 0, 300, 100, 10));
    // The first entry reports the change from 100 to 200 nm and the second the way back, so the
    // old rectangle of the second is the 200 nm one. A receiver that follows the calls ends up in
    // step with the mesh.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].name, "permalloy");
    EXPECT_EQ(log[1].name, "permalloy");
    expect_rect_near(log[1].old_rect, nm_rect(0, 0, 0, 200, 100, 10));
}

TEST_F(OpsTest, ShapeRoughnessAndGrainOperationsTestTheirArguments)
{
    using Op = std::function<ErrorRecord(SuperMesh&, const std::string&)>;
    // Code 0 marks a call that must succeed. A side is an axis letter with an optional minus, so
    // "+x", "xy" and "X" are refused. Depth, spacing and seed must be greater than zero. Without a
    // roughness module, setting the refinement is an error but clearing is not, as there is
    // nothing to clear.
    struct Case {
        const char* what;
        Op op;
        int code;
    } cases[] = {
        {"sides -z", [](SuperMesh& s, const std::string& n) { return s.RoughenMeshSides(n, "-z", 2e-9, 1); }, 0},
        {"sides x", [](SuperMesh& s, const std::string& n) { return s.RoughenMeshSides(n, "x", 2e-9, 3); }, 0},
        {"sides +x", [](SuperMesh& s, const std::string& n) { return s.RoughenMeshSides(n, "+x", 2e-9, 1); }, 13},
        {"sides xy", [](SuperMesh& s, const std::string& n) { return s.RoughenMeshSides(n, "xy", 2e-9, 1); }, 13},
        {"sides X", [](SuperMesh& s, const std::string& n) { return s.RoughenMeshSides(n, "X", 2e-9, 1); }, 13},
        {"sides empty", [](SuperMesh& s, const std::string& n) { return s.RoughenMeshSides(n, "", 2e-9, 1); }, 13},
        {"sides depth 0", [](SuperMesh& s, const std::string& n) { return s.RoughenMeshSides(n, "z", 0.0, 1); }, 13},
        {"sides seed 0", [](SuperMesh& s, const std::string& n) { return s.RoughenMeshSides(n, "z", 2e-9, 0); }, 13},
        {"jagged", [](SuperMesh& s, const std::string& n) { return s.RoughenMeshSurfaces_Jagged(n, 2e-9, 10e-9, 1, "z"); }, 0},
        {"jagged depth 0", [](SuperMesh& s, const std::string& n) { return s.RoughenMeshSurfaces_Jagged(n, 0, 10e-9, 1, "z"); }, 13},
        {"jagged spacing -1", [](SuperMesh& s, const std::string& n) { return s.RoughenMeshSurfaces_Jagged(n, 2e-9, -1, 1, "z"); }, 13},
        {"jagged seed 0", [](SuperMesh& s, const std::string& n) { return s.RoughenMeshSurfaces_Jagged(n, 2e-9, 10e-9, 0, "z"); }, 13},
        {"grains 2D", [](SuperMesh& s, const std::string& n) { return s.GenerateGrains2D(n, 20e-9, 1); }, 0},
        {"grains 2D spacing 0", [](SuperMesh& s, const std::string& n) { return s.GenerateGrains2D(n, 0.0, 1); }, 13},
        {"grains 2D seed -1", [](SuperMesh& s, const std::string& n) { return s.GenerateGrains2D(n, 20e-9, -1); }, 13},
        {"grains 3D", [](SuperMesh& s, const std::string& n) { return s.GenerateGrains3D(n, 20e-9, 1); }, 0},
        {"grains 3D spacing 0", [](SuperMesh& s, const std::string& n) { return s.GenerateGrains3D(n, 0.0, 1); }, 13},
        {"grains 3D seed 0", [](SuperMesh& s, const std::string& n) { return s.GenerateGrains3D(n, 20e-9, 0); }, 13},
        {"refinement without roughness", [](SuperMesh& s, const std::string& n) { return s.SetMeshRoughnessRefinement(n, INT3(2, 2, 2)); }, 10},
        {"clear roughness without roughness", [](SuperMesh& s, const std::string& n) { return s.ClearMeshRoughness(n); }, 0},
    };
    for (const Case& c : cases) {
        // Each case gets a new super-mesh, since a successful roughening or grain operation may
        // remove cells and would disturb the next count.
        SuperMesh sm;
        Mesh* m = dynamic_cast<Mesh*>(sm["permalloy"]);
        const int cells = m->M.get_nonempty_cells();
        EXPECT_EQ(c.op(sm, "permalloy").error_code, c.code) << c.what;
        // Only refused operations are held to the cell count; successful ones may change it.
        if (c.code) {
            EXPECT_EQ(m->M.get_nonempty_cells(), cells) << c.what << ": a refused operation changed the shape";
        }
        // Cases with bad arguments must give the name error here too, so the mesh name has to be
        // tested before the other arguments.
        EXPECT_EQ(c.op(sm, "nomesh").error_code, ERRCODE_INCORRECTNAME) << c.what;
    }
}

TEST_F(OpsTest, RoughnessRefinementNeedsAMagneticMesh)
{
    SuperMesh sm;
    ASSERT_FALSE(sm.AddMesh("metal", MESHTYPE_METAL, nm_rect(100, 0, 0, 200, 50, 10)));
    // A metal mesh exists but gets the name error, the same answer as for a missing mesh.
    EXPECT_EQ(sm.SetMeshRoughnessRefinement("metal", INT3(2, 2, 2)).error_code, ERRCODE_INCORRECTNAME);
    EXPECT_EQ(sm.SetMeshRoughnessRefinement("nomesh", INT3(2, 2, 2)).error_code, ERRCODE_INCORRECTNAME);
    // Both ends of a copy are looked up, so an unknown name is refused as the source and as the
    // destination.
    EXPECT_EQ(sm.copy_mesh_data("nomesh", "permalloy").error_code, ERRCODE_INCORRECTNAME);
    EXPECT_EQ(sm.copy_mesh_data("permalloy", "nomesh").error_code, ERRCODE_INCORRECTNAME);
}

TEST_F(OpsTest, ResetRectFillsTheWholeMeshWhereverItLies)
{
    SuperMesh sm;
    // The film starts at x = 100 nm so that relative and absolute rectangles differ. On a mesh at
    // the origin, a mix-up of the two would go unnoticed.
    ASSERT_FALSE(sm.AddMesh("film", MESHTYPE_FERROMAGNETIC, nm_rect(100, 0, 0, 200, 50, 10)));
    Mesh* m = dynamic_cast<Mesh*>(sm["film"]);
    const int all = (int)m->M.linear_size();
    // a relative rectangle: the first half of the film along x
    ASSERT_FALSE(sm.delrect("film", nm_rect(0, 0, 0, 50, 50, 10)));
    EXPECT_EQ(m->M.get_nonempty_cells(), all / 2);
    // The shape operations take relative rectangles but M is asked in absolute ones, so the erased
    // 0 to 50 nm is looked up at 100 to 150.
    EXPECT_TRUE(m->M.is_empty(nm_rect(100, 0, 0, 150, 50, 10)));
    ASSERT_FALSE(sm.resetrect("film"));
    EXPECT_EQ(m->M.get_nonempty_cells(), all);
    // Everything is erased first so that the cells found afterwards come from setrect alone. Its
    // relative 50 to 100 nm is the absolute 150 to 200 checked below.
    ASSERT_FALSE(sm.delrect("film", nm_rect(0, 0, 0, 100, 50, 10)));
    ASSERT_FALSE(sm.setrect("film", nm_rect(50, 0, 0, 100, 50, 10)));
    EXPECT_EQ(m->M.get_nonempty_cells(), all / 2);
    EXPECT_TRUE(m->M.is_not_empty(nm_rect(150, 0, 0, 200, 50, 10)));
    EXPECT_EQ(sm.resetrect("nomesh").error_code, ERRCODE_INCORRECTNAME);
}

TEST_F(RealOpsTest, RoughnessRefinementReportsWhatTheModuleRefuses)
{
    SuperMesh sm;
    ASSERT_FALSE(sm.AddModule("permalloy", MOD_ROUGHNESS));
    // The module is fetched directly so that the refinement can be read where it is stored, not
    // through the call under test.
    auto* roughness = dynamic_cast<Roughness*>(sm["permalloy"]->GetModule(MOD_ROUGHNESS));
    ASSERT_NE(roughness, nullptr);

    ASSERT_FALSE(sm.SetMeshRoughnessRefinement("permalloy", INT3(2, 2, 4)));
    EXPECT_EQ(roughness->GetRefinement(), INT3(2, 2, 4));

    // A zero along one axis is enough for refusal. The earlier (2, 2, 4) must then survive whole,
    // with the valid ones of the refused triple not taken over either.
    ErrorRecord e = sm.SetMeshRoughnessRefinement("permalloy", INT3(0, 1, 1));
    EXPECT_NE(e.error_code, 0);
    // The refusal comes from the module, but the super-mesh operation that was called still stands
    // first in the context.
    EXPECT_EQ(e.context_texts.front(), "SuperMesh::SetMeshRoughnessRefinement");
    EXPECT_EQ(roughness->GetRefinement(), INT3(2, 2, 4));

    // clearing leaves the fine shape equal to the mesh shape
    EXPECT_FALSE(sm.ClearMeshRoughness("permalloy"));
}
