/*
 * Checks the parameter calls and the magnetisation set-up calls of SuperMesh: which meshes a name,
 * the empty name or the handle reaches, and what is refused. Messages are read from the recording
 * mesh behind "permalloy", whose list is emptied wherever its exact content matters. The refusal
 * table runs on one shared SuperMesh, and the state is compared once more after the loop. The
 * other two tests go through accepted calls step by step, each building on what the earlier ones
 * set.
 */
#include "test_units.h"
#include "supermesh/supermesh_test_support.h"

using namespace smtest;

TEST_F(SuperMeshTest, ParameterOperationFailures)
{
    SuperMesh sm;
    ASSERT_FALSE(sm.AddMesh("metal", MESHTYPE_METAL, box(20 * nm, 20 * nm, 5 * nm)));
    // A marker value: the failing get must not write to its output argument.
    std::string out = "unchanged";
    struct Case {
        const char* what;
        std::function<ErrorRecord()> run;
        int code;
    };
    // A metal mesh has no Ms, and naming it gives the same code as an unknown mesh. Text that is
    // no number is an incorrect value, while a formula that does not parse is an incorrect string.
    // A single temperature point is refused; the next test shows two being accepted.
    const Case cases[] = {
        {"value: empty name", [&] { return sm.set_meshparam_value("", "Ms", "1e6"); }, ERRCODE_INCORRECTNAME},
        {"value: the handle", [&] { return sm.set_meshparam_value("supermesh", "Ms", "1e6"); }, ERRCODE_INCORRECTNAME},
        {"value: not held", [&] { return sm.set_meshparam_value("metal", "Ms", "1e6"); }, ERRCODE_INCORRECTNAME},
        {"value: refused text", [&] { return sm.set_meshparam_value("permalloy", "Ms", "abc"); }, ERRCODE_INCORRECTVALUE},
        {"get: unknown", [&] { return sm.get_meshparam_value("nosuch", "Ms", out); }, ERRCODE_INCORRECTNAME},
        {"t equation: not held", [&] { return sm.set_meshparam_t_equation("metal", "Ms", "1"); }, ERRCODE_INCORRECTNAME},
        {"t equation: refused text", [&] { return sm.set_meshparam_t_equation("permalloy", "Ms", "1+*"); }, ERRCODE_INCORRECTSTRING},
        {"arrays: one point", [&] { return sm.set_meshparam_tscaling_array("", "Ms", {0}, {1}, {}, {}, "f.txt"); },
         ERRCODE_INCORRECTARRAYS},
        {"clear temp: unknown mesh", [&] { return sm.clear_meshparam_temp("nosuch", ""); }, ERRCODE_INCORRECTNAME},
        {"clear variation: not held", [&] { return sm.clear_meshparam_variation("metal", "Ms"); }, ERRCODE_INCORRECTNAME},
        {"var: unknown generator", [&] { return sm.set_meshparam_var("", "Ms", "nosuchgenerator", ""); }, ERRCODE_INCORRECTNAME},
        {"shape: empty name", [&] { return sm.set_meshparam_shape("", "Ms", {}, "1"); }, ERRCODE_INCORRECTNAME},
        {"copy: unknown source", [&] { return sm.copy_mesh_parameters("nosuch", "permalloy"); }, ERRCODE_INCORRECTNAME},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for every row, so that a message found afterwards can only come from the refused
        // call.
        rec(sm, "permalloy")->messages.clear();
        ErrorRecord e = c.run();
        EXPECT_EQ(e.error_code, c.code) << e.info();
        EXPECT_TRUE(rec(sm, "permalloy")->messages.empty());
    }
    EXPECT_EQ(out, "unchanged");
    // Both the refused formula and the one-point array were aimed at Ms, and neither may leave a
    // dependence behind.
    EXPECT_FALSE(sm["permalloy"]->is_param_temperature_dependent(PARAM_MS));
}

TEST_F(SuperMeshTest, ParameterMessagesAndScopes)
{
    SuperMesh sm;
    ASSERT_FALSE(sm.AddMesh("b", 1, box(20 * nm, 20 * nm, 5 * nm)));
    RecMesh* a = rec(sm, "permalloy");
    // Gives -1 when nothing was recorded, since back() on an empty vector is undefined.
    auto last = [&] { return a->messages.empty() ? -1 : a->messages.back(); };

    // The message depends on the parameter: Ms is announced as a change of magnetisation, damping
    // as a plain change of value.
    ASSERT_FALSE(sm.set_meshparam_value("permalloy", "Ms", "1e6"));
    EXPECT_EQ(last(), CONFIGCHANGE_MAGNETISATION);
    ASSERT_FALSE(sm.set_meshparam_value("permalloy", "damping", "0.1"));
    EXPECT_EQ(last(), CONFIGCHANGE_PARAMVALUE);
    std::string v;
    ASSERT_FALSE(sm.get_meshparam_value("permalloy", "damping", v));
    EXPECT_EQ(v, "0.1");

    // temperature arrays on every mesh; the bare file name as info
    ASSERT_FALSE(sm.set_meshparam_tscaling_array("", "Ms", {0, 100}, {1, 0.5}, {}, {}, "C:\\data\\ms.v2.txt"));
    EXPECT_EQ(last(), CONFIGCHANGE_PARAMDEPENDENCE);
    EXPECT_TRUE(sm["permalloy"]->is_param_temperature_dependent(PARAM_MS));
    EXPECT_TRUE(sm["b"]->is_param_temperature_dependent(PARAM_MS));
    // Folder and last extension are dropped but the inner dot stays: C:\data\ms.v2.txt becomes
    // ms.v2, with the handle in front.
    EXPECT_EQ(sm["b"]->get_meshparam_t_scaling_info(PARAM_MS), "Ms: ms.v2");

    // the empty name with a handle clears that parameter only, where it is held
    ASSERT_FALSE(sm.set_meshparam_tscaling_array("", "damping", {0, 100}, {1, 0.5}, {}, {}, ""));
    // Damping was given a dependence just before, so that a call clearing too much would be
    // caught.
    ASSERT_FALSE(sm.clear_meshparam_temp("", "Ms"));
    EXPECT_FALSE(sm["b"]->is_param_temperature_dependent(PARAM_MS));
    EXPECT_TRUE(sm["b"]->is_param_temperature_dependent(PARAM_GDAMPING));
    // an empty handle clears every parameter
    ASSERT_FALSE(sm.clear_meshparam_temp("", ""));
    EXPECT_FALSE(sm["b"]->is_param_temperature_dependent(PARAM_GDAMPING));

    // Clearing a variation is announced as a magnetisation change even for damping, whose value
    // change above sent CONFIGCHANGE_PARAMVALUE.
    ASSERT_FALSE(sm.clear_meshparam_variation("permalloy", "damping"));
    EXPECT_EQ(last(), CONFIGCHANGE_MAGNETISATION);

    ASSERT_FALSE(sm.set_meshparamvar_display("", "damping"));
    EXPECT_EQ(sm["b"]->displayedParamVar, PARAM_GDAMPING);

    // a handle no mesh holds: nothing changes, no error, the message still goes
    a->messages.clear();
    // Naming a mesh that lacks the parameter would be an error; with the empty name such meshes
    // are skipped, even when that leaves none.
    ASSERT_FALSE(sm.set_meshparam_t_equation("", "mu_s", "1"));
    EXPECT_EQ(last(), CONFIGCHANGE_PARAMDEPENDENCE);
}

TEST_F(SuperMeshTest, MagnetisationSetUpScopesAndBounds)
{
    SuperMesh sm;
    ASSERT_FALSE(sm.AddMesh("metal", MESHTYPE_METAL, box(100 * nm, 100 * nm, 10 * nm)));
    ASSERT_FALSE(sm.AddMesh("sq", 1, box(100 * nm, 100 * nm, 10 * nm)));
    RecMesh* sq = rec(sm, "sq");
    RecMesh* py = rec(sm, "permalloy");
    py->messages.clear();
    ASSERT_FALSE(sm.SetMagAngle("", 90, 45));
    // Exactly one message, although the call covers several meshes.
    EXPECT_EQ(py->messages, std::vector<int>{CONFIGCHANGE_MAGNETISATION});
    EXPECT_EQ(sq->setups.back(), "angle");

    // The handle is not accepted here, and the variant with a rectangle refuses the empty name as
    // well, so it needs one named mesh.
    EXPECT_EQ(sm.SetMagAngle("supermesh", 90, 0).error_code, ERRCODE_INCORRECTNAME);
    EXPECT_EQ(sm.SetMagAngle_Rect("", 90, 0, Rect()).error_code, ERRCODE_INCORRECTNAME);
    EXPECT_FALSE(sm.SetMagAngle_Rect("sq", 90, 0, Rect()));
    // An overhang of 1e-13 m, a ten-thousandth of a nanometre, counts as rounding; a whole
    // nanometre beyond the edge does not.
    EXPECT_FALSE(sm.SetMagAngle_Rect("sq", 90, 0, box(100 * nm + 1e-13, 50 * nm, 10 * nm)));
    EXPECT_EQ(sm.SetMagAngle_Rect("sq", 90, 0, box(101 * nm, 50 * nm, 10 * nm)).error_code, ERRCODE_OUTOFBOUNDS);

    // A width of 40 nm centred on (20, 20) nm spans 0 to 40 nm in x and y, through the full 10 nm
    // thickness. With the centre at x = 19 nm it would start at -1 nm, outside the mesh.
    EXPECT_FALSE(sm.SetSkyrmion("sq", -1, 1, 40 * nm, DBL2(20 * nm, 20 * nm)));
    EXPECT_EQ(sq->last_rect, box(40 * nm, 40 * nm, 10 * nm));
    EXPECT_EQ(sm.SetSkyrmion("sq", -1, 1, 40 * nm, DBL2(19 * nm, 20 * nm)).error_code, ERRCODE_OUTOFBOUNDS);

    // Axis names are case sensitive. The codes number the axes from 1 and carry the sign, so x
    // gives 1 and -y gives -2.
    EXPECT_EQ(sm.SetMagDomainWall("sq", "X", "y", 10 * nm, 0).error_code, ERRCODE_INCORRECTNAME);
    ASSERT_FALSE(sm.SetMagDomainWall("sq", "x", "-y", 10 * nm, 0));
    EXPECT_EQ(sq->wall_codes, INT2(1, -2));

    py->messages.clear();
    ASSERT_FALSE(sm.SetMagFlower("sq", 1, DBL3(), 10 * nm, 10 * nm));
    EXPECT_TRUE(py->messages.empty());
    ErrorRecord field = sm.SetField("metal", DBL3(1, 0, 0));
    EXPECT_FALSE(field);
    EXPECT_TRUE(field.context_texts.empty());
}
