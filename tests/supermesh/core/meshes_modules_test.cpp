/*
 * Drives the mesh list and the module tables of SuperMesh through its public calls and compares
 * error codes, the ordered key list, the active mesh name and recorded messages. A new SuperMesh
 * already holds one mesh, "permalloy", which has the focus; the tests build on it. Refusals are
 * listed in tables whose rows pair a call with the code it must return, and the state is checked
 * after the calls as well. Successful calls sit in ASSERT_FALSE, since later steps use the meshes
 * or modules they made. Failures and warnings during creation are planted in shared configuration
 * objects before the call that has to meet them.
 */
#include "test_units.h"
#include "supermesh/supermesh_test_support.h"

using namespace smtest;

namespace {

// Keys are collected in index order, so one comparison with the result checks which meshes exist
// and also how they are ordered.
std::vector<std::string> names(const SuperMesh& sm)
{
    std::vector<std::string> n;
    for (int i = 0; i < sm.size(); i++) n.push_back(sm.GetMeshKey(i));
    return n;
}
} // namespace

// A refused call must leave the mesh list and the focus as they were. Each row therefore gets a
// SuperMesh of its own, and a row that did change something could not disturb the next.
TEST_F(SuperMeshTest, MeshManagementFailures)
{
    struct Case {
        const char* what;
        std::function<ErrorRecord(SuperMesh&)> run;
        int code;
    };
    // A valid box, so the rows that use it can fail only for their name or their kind.
    const Rect r = box(20 * nm, 20 * nm, 5 * nm);
    // The NUL row passes an explicit length of 3, because a std::string made from the bare literal
    // would stop at the NUL and become the valid name "a". The negative extent runs from z = 5 nm
    // down to 0, while x and y stay valid. Renaming a mesh to its own name is refused just like
    // taking another mesh's name.
    const Case cases[] = {
        {"add: name in use", [&](SuperMesh& sm) { return sm.AddMesh("permalloy", 1, r); }, ERRCODE_INCORRECTNAME},
        {"add: the handle", [&](SuperMesh& sm) { return sm.AddMesh("supermesh", 1, r); }, ERRCODE_INCORRECTNAME},
        {"add: empty name", [&](SuperMesh& sm) { return sm.AddMesh("", 1, r); }, ERRCODE_INCORRECTNAME},
        {"add: line feed", [&](SuperMesh& sm) { return sm.AddMesh("a\nb", 1, r); }, ERRCODE_INCORRECTNAME},
        {"add: carriage return", [&](SuperMesh& sm) { return sm.AddMesh("a\rb", 1, r); }, ERRCODE_INCORRECTNAME},
        {"add: NUL", [&](SuperMesh& sm) { return sm.AddMesh(std::string("a\0b", 3), 1, r); }, ERRCODE_INCORRECTNAME},
        {"add: zero extent", [&](SuperMesh& sm) { return sm.AddMesh("z", 1, box(20 * nm, 0, 5 * nm)); }, ERRCODE_INCORRECTVALUE},
        {"add: negative extent",
         [&](SuperMesh& sm) { return sm.AddMesh("z", 1, Rect(DBL3(0, 0, 5 * nm), DBL3(20 * nm, 20 * nm, 0))); },
         ERRCODE_INCORRECTVALUE},
        {"add: no kind 6", [&](SuperMesh& sm) { return sm.AddMesh("z", 6, r); }, ERRCODE_INCORRECTVALUE},
        {"delete: unknown", [&](SuperMesh& sm) { return sm.DelMesh("nosuch"); }, ERRCODE_INCORRECTNAME},
        {"delete: the only mesh", [&](SuperMesh& sm) { return sm.DelMesh("permalloy"); }, ERRCODE_INCORRECTACTION},
        {"rename: unknown", [&](SuperMesh& sm) { return sm.RenameMesh("nosuch", "x"); }, ERRCODE_INCORRECTNAME},
        {"rename: to itself", [&](SuperMesh& sm) { return sm.RenameMesh("permalloy", "permalloy"); }, ERRCODE_INCORRECTNAME},
        {"rename: to the handle", [&](SuperMesh& sm) { return sm.RenameMesh("permalloy", "supermesh"); }, ERRCODE_INCORRECTNAME},
        {"rename: to empty", [&](SuperMesh& sm) { return sm.RenameMesh("permalloy", ""); }, ERRCODE_INCORRECTNAME},
        {"rename: to a line feed", [&](SuperMesh& sm) { return sm.RenameMesh("permalloy", "a\n"); }, ERRCODE_INCORRECTNAME},
        {"focus: unknown", [&](SuperMesh& sm) { return sm.SetMeshFocus("nosuch"); }, ERRCODE_INCORRECTNAME},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SuperMesh sm;
        ErrorRecord e = c.run(sm);
        EXPECT_EQ(e.error_code, c.code);
        // Checked for every row, so a mesh that was added or renamed in spite of the returned
        // error would show up here.
        EXPECT_EQ(names(sm), std::vector<std::string>{"permalloy"});
        EXPECT_EQ(sm.activeMeshName, "permalloy");
    }
}

// The default cell is 5 nm for ferromagnetic meshes and 0.2 nm for atomistic ones, and it adapts
// to the box. A film 1 nm thick gets a z cell of 1 nm. A length of 20000 nm would need 4000 cells
// of 5 nm, so x is held to 2048 cells of about 9.77 nm, while y and z keep 5 nm.
TEST_F(SuperMeshTest, NewMeshCellSizes)
{
    struct Case {
        int type;
        Rect rect;
        DBL3 h;
    };
    const Case cases[] = {
        {MESHTYPE_FERROMAGNETIC, box(80 * nm, 80 * nm, 10 * nm), DBL3(5 * nm)},
        {MESHTYPE_FERROMAGNETIC, box(80 * nm, 80 * nm, 1 * nm), DBL3(5 * nm, 5 * nm, 1 * nm)},
        {MESHTYPE_ATOMCUBIC, box(2 * nm, 2 * nm, 1 * nm), DBL3(0.2 * nm)},
        {MESHTYPE_FERROMAGNETIC, box(20000 * nm, 80 * nm, 10 * nm), DBL3(20000 * nm / 2048, 5 * nm, 5 * nm)},
    };
    for (const Case& c : cases) {
        SuperMesh sm;
        ASSERT_FALSE(sm.AddMesh("new", c.type, c.rect));
        // An unknown name gives a null pointer, so the ASSERT above has to stop the test before
        // this dereference when the mesh was not made.
        const DBL3 h = sm["new"]->GetMeshCellsize();
        // The tolerance is a millionth of a nanometre: it absorbs rounding but no real difference
        // in cell size.
        EXPECT_NEAR(h.x, c.h.x, 1e-15);
        EXPECT_NEAR(h.y, c.h.y, 1e-15);
        EXPECT_NEAR(h.z, c.h.z, 1e-15);
    }
}

TEST_F(SuperMeshTest, CreationErrorsRemoveTheNewMeshWarningsKeepIt)
{
    SuperMesh sm;  // the default mesh was made first (counter 0)
    // The keys are creation counters and not mesh names: "bad" is number 1 and "warned" number 2.
    // The failed creation uses up its number too, otherwise "warned" would run into the error
    // planted for 1.
    mesh_failures().create_error["1"] = ERRCODE_OUTOFMEMORY;
    mesh_failures().create_warning["2"] = WARNCODE_CELLSIZE;
    ErrorRecord e = sm.AddMesh("bad", 1, box(20 * nm, 20 * nm, 5 * nm));
    EXPECT_EQ(e.error_code, ERRCODE_OUTOFMEMORY);
    EXPECT_EQ(e.context_texts.front(), "SuperMesh::AddMesh");
    EXPECT_EQ(names(sm), std::vector<std::string>{"permalloy"});
    ErrorRecord warned = sm.AddMesh("warned", 1, box(20 * nm, 20 * nm, 5 * nm));
    // A warning leaves error_code at 0 and travels in warning_code, so the two are compared
    // separately.
    EXPECT_EQ(warned.error_code, 0) << warned.info();
    EXPECT_EQ(warned.warning_code, WARNCODE_CELLSIZE);
    // The extra parentheses are needed because the preprocessor would split the macro argument at
    // the comma inside the braces.
    EXPECT_EQ(names(sm), (std::vector<std::string>{"permalloy", "warned"}));
}

TEST_F(SuperMeshTest, FocusFollowsRenamesAndDeletions)
{
    SuperMesh sm;
    // The list is now permalloy, a, b; the steps below depend on this order.
    for (const char* n : {"a", "b"}) ASSERT_FALSE(sm.AddMesh(n, MESHTYPE_METAL, box(5 * nm, 5 * nm, 5 * nm)));
    EXPECT_EQ(sm.activeMeshName, "permalloy");  // a new mesh does not take the focus
    // The handle is accepted as a focus target, but the active mesh stays the one it was.
    ASSERT_FALSE(sm.SetMeshFocus("supermesh"));
    EXPECT_EQ(sm.activeMeshName, "permalloy");
    ASSERT_FALSE(sm.RenameMesh("permalloy", "py"));
    EXPECT_EQ(sm.activeMeshName, "py");
    // The id is read before the renames to show that it belongs to the mesh and not to its name:
    // after b becomes c, the same id yields "c".
    const int id_b = sm["b"]->get_id();
    EXPECT_EQ(sm.RenameMesh("b", "a").error_code, ERRCODE_INCORRECTNAME);
    ASSERT_FALSE(sm.RenameMesh("b", "c"));
    EXPECT_EQ(sm.GetMeshNameFromId(id_b), "c");

    // The list is now py, a, c. Deleting a moves c from index 2 to index 1, and the focus must
    // stay with c rather than with the position.
    ASSERT_FALSE(sm.SetMeshFocus("c"));
    ASSERT_FALSE(sm.DelMesh("a"));  // not focused: the focus stays
    EXPECT_EQ(sm.activeMeshName, "c");
    ASSERT_FALSE(sm.DelMesh("c"));  // focused, not first: the focus goes to the first mesh
    EXPECT_EQ(sm.activeMeshName, "py");
    EXPECT_EQ(names(sm), std::vector<std::string>{"py"});
}

// The deleted mesh is both first and focused, since adding b and c left the focus on permalloy.
// The rest keep their order, and first_mesh() and the focus both pass to b.
TEST_F(SuperMeshTest, DeletingTheFirstMeshMovesTheOthersUp)
{
    SuperMesh sm;
    ASSERT_FALSE(sm.AddMesh("b", MESHTYPE_METAL, box(5 * nm, 5 * nm, 5 * nm)));
    ASSERT_FALSE(sm.AddMesh("c", MESHTYPE_METAL, box(5 * nm, 5 * nm, 5 * nm)));
    ASSERT_FALSE(sm.DelMesh("permalloy"));
    EXPECT_EQ(names(sm), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(sm.first_mesh(), sm["b"]);
    EXPECT_EQ(sm["nosuch"], nullptr);
    EXPECT_EQ(sm.activeMeshName, "b");
}

// The consistency rules between super-mesh modules and mesh modules, row by row.
TEST_F(SuperMeshTest, ModuleRules)
{
    // The lookup is not checked for null, so the name given must be that of an existing mesh.
    auto mesh_has = [](SuperMesh& sm, const std::string& n, int id) { return sm[n]->IsModuleSet(id); };
    {
        SCOPED_TRACE("sdemag on the super-mesh removes demag and demag_N from every mesh");
        SuperMesh sm;
        // One mesh gets demag and the other demag_N, so the single call that adds sdemag has to
        // clear both kinds.
        ASSERT_FALSE(sm.AddMesh("b", 1, box(20 * nm, 20 * nm, 5 * nm)));
        ASSERT_FALSE(sm.AddModule("permalloy", MOD_DEMAG));
        ASSERT_FALSE(sm.AddModule("b", MOD_DEMAG_N));
        ASSERT_FALSE(sm.AddModule("supermesh", MOD_SDEMAG));
        EXPECT_TRUE(sm.HasSuperMeshModule(MOD_SDEMAG));
        EXPECT_FALSE(mesh_has(sm, "permalloy", MOD_DEMAG));
        EXPECT_FALSE(mesh_has(sm, "b", MOD_DEMAG_N));

        // Traces in one block pile up until the block ends, so a failure from here on also prints
        // the earlier texts.
        SCOPED_TRACE("a second sdemag: clean record, no message");
        rec(sm, "permalloy")->messages.clear();
        // Repeating a super-mesh module is a quiet success, whereas repeating a module on a named
        // mesh returns ERRCODE_INCORRECTACTION_SILENT, as ModuleFailures checks.
        ErrorRecord e = sm.AddModule("supermesh", MOD_SDEMAG);
        EXPECT_TRUE(e.context_texts.empty());
        EXPECT_FALSE(e);
        EXPECT_TRUE(rec(sm, "permalloy")->messages.empty());

        SCOPED_TRACE("demag on a mesh removes sdemag; the other mesh gets no demag");
        // Mesh b does not get back the demag_N it lost when sdemag was added: the removal is not
        // undone.
        ASSERT_FALSE(sm.AddModule("permalloy", MOD_DEMAG));
        EXPECT_FALSE(sm.HasSuperMeshModule(MOD_SDEMAG));
        EXPECT_FALSE(mesh_has(sm, "b", MOD_DEMAG));
        EXPECT_FALSE(mesh_has(sm, "b", MOD_DEMAG_N));
    }
    {
        SCOPED_TRACE("transport brings stransport; deleting it from the last mesh removes it");
        SuperMesh sm;
        ASSERT_FALSE(sm.AddMesh("m1", MESHTYPE_METAL, box(20 * nm, 20 * nm, 5 * nm)));
        ASSERT_FALSE(sm.AddMesh("m2", MESHTYPE_METAL, box(20 * nm, 20 * nm, 5 * nm)));
        // Creating the meshes may have left messages behind; the exact count of three needs an
        // empty list.
        rec(sm, "permalloy")->messages.clear();
        ASSERT_FALSE(sm.AddModule("m1", MOD_TRANSPORT));
        EXPECT_TRUE(sm.HasSuperMeshModule(MOD_STRANSPORT));
        // one message per nested call (stransport, transport) and one for the outer call
        EXPECT_EQ(rec(sm, "permalloy")->messages, std::vector<int>(3, CONFIGCHANGE_MODULEADDED));
        ASSERT_FALSE(sm.AddModule("m2", MOD_TRANSPORT));
        // m2 still holds transport, so stransport must survive this deletion; it goes only with
        // the last holder.
        ASSERT_FALSE(sm.DelModule("m1", MOD_TRANSPORT));
        EXPECT_TRUE(sm.HasSuperMeshModule(MOD_STRANSPORT));
        ASSERT_FALSE(sm.DelModule("m2", MOD_TRANSPORT));
        EXPECT_FALSE(sm.HasSuperMeshModule(MOD_STRANSPORT));
    }
    {
        SCOPED_TRACE("the empty name: every mesh that allows the module, stransport once");
        SuperMesh sm;
        ASSERT_FALSE(sm.AddMesh("m1", MESHTYPE_METAL, box(20 * nm, 20 * nm, 5 * nm)));
        ASSERT_FALSE(sm.AddMesh("i1", MESHTYPE_INSULATOR, box(20 * nm, 20 * nm, 5 * nm)));
        // The insulator is passed over without an error, although naming a mesh that does not
        // allow the module is refused. Two meshes receive transport here, yet the super-mesh table
        // ends up with a single entry.
        ErrorRecord e = sm.AddModule("", MOD_TRANSPORT);
        EXPECT_FALSE(e);
        EXPECT_TRUE(mesh_has(sm, "m1", MOD_TRANSPORT));
        EXPECT_TRUE(mesh_has(sm, "permalloy", MOD_TRANSPORT));
        EXPECT_FALSE(mesh_has(sm, "i1", MOD_TRANSPORT));
        EXPECT_EQ(sm.pSMod.size(), 1);

        SCOPED_TRACE("deleting stransport removes transport everywhere");
        // The rule works downwards too: above, the last transport took stransport with it, and
        // here stransport takes every transport.
        ASSERT_FALSE(sm.DelModule("supermesh", MOD_STRANSPORT));
        EXPECT_FALSE(mesh_has(sm, "m1", MOD_TRANSPORT));
        EXPECT_FALSE(mesh_has(sm, "permalloy", MOD_TRANSPORT));

        SCOPED_TRACE("heat with the handle: every mesh loses it, sheat stays");
        ASSERT_FALSE(sm.AddModule("m1", MOD_HEAT));
        ASSERT_TRUE(sm.HasSuperMeshModule(MOD_SHEAT));
        // A mesh module id together with the handle reaches all the meshes. Unlike the deletion of
        // the last transport by mesh name, this leaves the super-mesh partner in place.
        ASSERT_FALSE(sm.DelModule("supermesh", MOD_HEAT));
        EXPECT_FALSE(mesh_has(sm, "m1", MOD_HEAT));
        EXPECT_TRUE(sm.HasSuperMeshModule(MOD_SHEAT));

        SCOPED_TRACE("stransport, sheat, Oersted, strayfield on the super-mesh: nothing else");
        ASSERT_FALSE(sm.AddModule("supermesh", MOD_STRANSPORT));
        ASSERT_FALSE(sm.AddModule("supermesh", MOD_OERSTED));
        ASSERT_FALSE(sm.AddModule("supermesh", MOD_STRAYFIELD));
        EXPECT_FALSE(mesh_has(sm, "m1", MOD_TRANSPORT));
        ASSERT_FALSE(sm.DelModule("supermesh", MOD_OERSTED));
        EXPECT_TRUE(sm.HasSuperMeshModule(MOD_STRAYFIELD));
    }
}

// All rows share one SuperMesh. The lambdas capture it by reference and run only in the loop, so
// mesh "m", added after the table is built, exists by the time its row is called.
TEST_F(SuperMeshTest, ModuleFailures)
{
    SuperMesh sm;
    struct Case {
        const char* what;
        std::function<ErrorRecord()> run;
        int code;
    };
    const Case cases[] = {
        {"add id 0", [&] { return sm.AddModule("permalloy", 0); }, ERRCODE_INCORRECTNAME},
        {"add unknown mesh", [&] { return sm.AddModule("nosuch", MOD_EXCHANGE); }, ERRCODE_INCORRECTNAME},
        {"delete id -1", [&] { return sm.DelModule("permalloy", -1); }, ERRCODE_INCORRECTNAME},
        {"delete with the empty name", [&] { return sm.DelModule("", MOD_EXCHANGE); }, ERRCODE_INCORRECTNAME},
        {"module a metal mesh does not allow", [&] { return sm.AddModule("m", MOD_EXCHANGE); }, ERRCODE_INCORRECTNAME},
        {"SetODE equation -1", [&] { return sm.SetODE(-1, EVAL_RKF45); }, ERRCODE_INCORRECTNAME},
        {"SetODE method -1", [&] { return sm.SetODE(ODE_LLG, -1); }, ERRCODE_INCORRECTNAME},
        {"SetAtomisticODE -1", [&] { return sm.SetAtomisticODE(-1, EVAL_RKF45); }, ERRCODE_INCORRECTNAME},
        {"SetODEEval -1", [&] { return sm.SetODEEval(-1); }, ERRCODE_INCORRECTNAME},
    };
    ASSERT_FALSE(sm.AddMesh("m", MESHTYPE_METAL, box(20 * nm, 20 * nm, 5 * nm)));
    // A known pair to compare with afterwards. The row with method -1 passes the valid ODE_LLG, so
    // an equation stored before the method is checked would also be noticed.
    ASSERT_FALSE(sm.SetODE(ODE_SLLG, EVAL_RK4));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.run().error_code, c.code);
    }
    // Starting from -1 makes it visible if GetODEAndEvaluation fails to write one of them.
    int eq = -1, method = -1;
    sm.GetODEAndEvaluation(eq, method);
    EXPECT_EQ(eq, ODE_SLLG);
    EXPECT_EQ(method, EVAL_RK4);

    SCOPED_TRACE("a module already present, named: silent refusal returned");
    ASSERT_FALSE(sm.AddModule("permalloy", MOD_EXCHANGE));
    EXPECT_EQ(sm.AddModule("permalloy", MOD_EXCHANGE).error_code, ERRCODE_INCORRECTACTION_SILENT);
    SCOPED_TRACE("exchange on the super-mesh creates nothing, no error");
    EXPECT_FALSE(sm.AddModule("supermesh", MOD_EXCHANGE));
    EXPECT_EQ(sm.pSMod.size(), 0);
}

TEST_F(SuperMeshTest, ModuleCreationErrorsOnTheEmptyNameAndTheSuperMesh)
{
    SuperMesh sm;
    ASSERT_FALSE(sm.AddMesh("b", 1, box(20 * nm, 20 * nm, 5 * nm)));
    // a module that runs out of memory in a mesh is reported even with the empty name
    module_config().fail_on_create = {MOD_ANIUNI};
    // The empty name hides only the refusal of meshes that do not allow the module; a real
    // creation error still reaches the caller.
    ErrorRecord e = sm.AddModule("", MOD_ANIUNI);
    EXPECT_EQ(e.error_code, ERRCODE_OUTOFMEMORY);

    smod_config().fail_on_create = {MOD_OERSTED};
    smod_config().warn_on_create = {MOD_STRAYFIELD};
    rec(sm, "permalloy")->messages.clear();
    // The failed module does not stay in the table, yet the message about an added module is sent
    // once all the same.
    ErrorRecord failed = sm.AddModule("supermesh", MOD_OERSTED);
    EXPECT_EQ(failed.error_code, ERRCODE_OUTOFMEMORY);
    EXPECT_FALSE(sm.HasSuperMeshModule(MOD_OERSTED));
    EXPECT_EQ(rec(sm, "permalloy")->messages, std::vector<int>{CONFIGCHANGE_MODULEADDED});
    // A warning does not undo the creation: the module stays and the code comes back in
    // warning_code, the same rule as for new meshes.
    ErrorRecord warned = sm.AddModule("supermesh", MOD_STRAYFIELD);
    EXPECT_EQ(warned.error_code, 0) << warned.info();
    EXPECT_EQ(warned.warning_code, WARNCODE_CELLSIZE);
    EXPECT_TRUE(sm.HasSuperMeshModule(MOD_STRAYFIELD));
}
