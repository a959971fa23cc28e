// Displayed quantities: what each mesh and the super-mesh show, the list handed to the display,
// and the profile, average and OVF 2.0 file of the super-mesh's own quantity.

#include <cmath>
#include <filesystem>

#include "services/OVF2.h"
#include "ops_test_support.h"

using namespace opstest;

namespace {

// A single mesh accepts both of these; the super-mesh ignores a request for MAG, as the end of the
// first test checks.
constexpr int MAG = MESHDISPLAY_MAGNETIZATION, HEFF = MESHDISPLAY_EFFECTIVEFIELD;

// the class-wide display settings, put back after each test
class DisplaySettings {
    // The member initialisers run before the constructor body, so the current shared values are
    // captured here just before that body overwrites them.
    DBL2 transparency = SimulationSharedData::displayTransparency, thresholds = SimulationSharedData::displayThresholds;
    int trigger = SimulationSharedData::displayThresholdTrigger;

public:
    // The first number of t becomes the opacity of foreground entries and the second that of
    // background entries; th and tr show up on the foreground entries and on the super-mesh's own.
    DisplaySettings(DBL2 t, DBL2 th, int tr)
    {
        SimulationSharedData::displayTransparency = t;
        SimulationSharedData::displayThresholds = th;
        SimulationSharedData::displayThresholdTrigger = tr;
    }
    // Runs also when a failed ASSERT returns early from the test body. The settings are static, so
    // without this they would carry over into later tests of the same process.
    ~DisplaySettings()
    {
        SimulationSharedData::displayTransparency = transparency;
        SimulationSharedData::displayThresholds = thresholds;
        SimulationSharedData::displayThresholdTrigger = trigger;
    }
};

// Builds the path only and creates nothing. The names are fixed, so a file left by an earlier run
// can already be there.
std::string temp_file(const std::string& name) { return (std::filesystem::path(::testing::TempDir()) / name).string(); }

} // namespace

TEST_F(OpsTest, ForegroundAndBackgroundNeverShowTheSameQuantity)
{
    SuperMesh sm;
    MeshBase* m = sm["permalloy"];
    // An ErrorRecord tests as true when it holds an error, so ASSERT_FALSE around a call means
    // that the call succeeded.
    ASSERT_FALSE(sm.SetDisplayedPhysicalQuantity("permalloy", MAG));
    ASSERT_FALSE(sm.SetDisplayedBackgroundPhysicalQuantity("permalloy", HEFF));
    EXPECT_EQ(m->displayedBackgroundPhysicalQuantity, HEFF);

    // The rows share one super-mesh and must stay in this order, since each starts from the state
    // the previous one left. HEFF is refused as foreground in the first row because the background
    // holds it; the fifth row asks for HEFF as background again, which clears it to
    // MESHDISPLAY_NONE, and only then does the sixth row get HEFF into the foreground.
    struct Case {
        const char* what;
        bool background;
        int id;
        // The state expected of both places after the call, so that a row also shows that the
        // place it did not address is unchanged.
        int fore, back;
    } cases[] = {
        {"foreground to the background quantity is ignored", false, HEFF, MAG, HEFF},
        {"background to the foreground quantity is ignored", true, MAG, MAG, HEFF},
        {"a negative id is ignored", false, -4, MAG, HEFF},
        {"an id not allowed for the kind is ignored", false, MESHDISPLAY_HDEMAG, MAG, HEFF},
        {"choosing the background again switches it off", true, HEFF, MAG, MESHDISPLAY_NONE},
        {"now the foreground can take it", false, HEFF, HEFF, MESHDISPLAY_NONE},
        {"nothing in both places is allowed", true, MESHDISPLAY_NONE, HEFF, MESHDISPLAY_NONE},
    };
    for (const Case& c : cases) {
        ErrorRecord e = c.background ? sm.SetDisplayedBackgroundPhysicalQuantity("permalloy", c.id)
                                     : sm.SetDisplayedPhysicalQuantity("permalloy", c.id);
        // An ignored request reports no error, so only the two stored quantities tell it from an
        // accepted one.
        EXPECT_FALSE(e) << c.what;
        EXPECT_EQ(m->displayedPhysicalQuantity, c.fore) << c.what;
        EXPECT_EQ(m->displayedBackgroundPhysicalQuantity, c.back) << c.what;
    }

    // The super-mesh has a foreground quantity only: asking for its background is answered as a
    // wrong name, the same error as for a mesh that does not exist.
    EXPECT_EQ(sm.SetDisplayedBackgroundPhysicalQuantity("supermesh", MESHDISPLAY_HSTRAY).error_code, ERRCODE_INCORRECTNAME);
    EXPECT_EQ(sm.SetDisplayedPhysicalQuantity("nomesh", MAG).error_code, ERRCODE_INCORRECTNAME);
    ASSERT_FALSE(sm.SetDisplayedPhysicalQuantity("supermesh", MESHDISPLAY_HSTRAY));
    EXPECT_EQ(sm.displayedPhysicalQuantity, MESHDISPLAY_HSTRAY);
    // a mesh quantity is not the super-mesh's
    ASSERT_FALSE(sm.SetDisplayedPhysicalQuantity("supermesh", MAG));
    // The refused MAG left the earlier choice standing instead of resetting it to nothing.
    EXPECT_EQ(sm.displayedPhysicalQuantity, MESHDISPLAY_HSTRAY);
}

TEST_F(OpsTest, VectorRepresentationIsOneOfTheSixForms)
{
    SuperMesh sm;
    // The two ends of the range and a value inside it. The last one, 5, stays set and is what the
    // refused values below must leave in place.
    for (int rep : {0, 3, 5}) {
        ASSERT_FALSE(sm.SetVEC3Rep("permalloy", rep));
        EXPECT_EQ(sm.GetVEC3Rep("permalloy"), rep);
    }
    // Differs from the mesh's 5, so the reads at the end can tell whose value they return.
    ASSERT_FALSE(sm.SetVEC3Rep("supermesh", 4));
    // One below the range, one above it, and one far beyond.
    for (int rep : {-1, 6, 100}) {
        EXPECT_EQ(sm.SetVEC3Rep("permalloy", rep).error_code, ERRCODE_INCORRECTVALUE) << rep;
        EXPECT_EQ(sm.SetVEC3Rep("supermesh", rep).error_code, ERRCODE_INCORRECTVALUE) << rep;
    }
    EXPECT_EQ(sm.GetVEC3Rep("permalloy"), 5);
    // The setter reports an unknown name, while the getter falls back to the super-mesh's value
    // without an error.
    EXPECT_EQ(sm.SetVEC3Rep("nomesh", 1).error_code, ERRCODE_INCORRECTNAME);
    // any name that is no mesh reads the super-mesh's
    EXPECT_EQ(sm.GetVEC3Rep("nomesh"), 4);
    EXPECT_EQ(sm.GetVEC3Rep("supermesh"), 4);
}

TEST_F(OpsTest, EachMeshContributesItsForegroundThenItsBackground)
{
    // The two opacities differ from each other and from 1.0, so a swapped or defaulted value would
    // be noticed below.
    DisplaySettings settings(DBL2(0.3, 0.6), DBL2(1.0, 2.0), 5);
    SuperMesh sm;
    ASSERT_FALSE(sm.AddMesh("film", MESHTYPE_FERROMAGNETIC, nm_rect(100, 0, 0, 200, 50, 10)));
    ASSERT_FALSE(sm.SetDisplayedPhysicalQuantity("permalloy", MAG));
    ASSERT_FALSE(sm.SetDisplayedBackgroundPhysicalQuantity("permalloy", HEFF));
    ASSERT_FALSE(sm.SetDisplayedPhysicalQuantity("film", MAG));
    // Moves the focus off permalloy, whose two entries must then both read as unfocused.
    ASSERT_FALSE(sm.SetMeshFocus("film"));

    // the super-mesh's chosen field has no module here: the meshes show as before
    for (int supermesh_quantity : {(int)MESHDISPLAY_NONE, (int)MESHDISPLAY_HDEMAG}) {
        ASSERT_FALSE(sm.SetDisplayedPhysicalQuantity("supermesh", supermesh_quantity));
        std::vector<PhysQ> q = sm.FetchOnScreenPhysicalQuantity(1e-9);
        // Two entries for permalloy, which has a foreground and a background, and one for film,
        // which has a foreground only.
        ASSERT_EQ(q.size(), 3u);
        EXPECT_EQ(q[0].get_meshName(), "permalloy");
        EXPECT_EQ(q[0].get_quantity(), MAG);
        EXPECT_FALSE(q[0].is_focused());
        EXPECT_DOUBLE_EQ(q[0].get_transparency(), 0.3);
        EXPECT_EQ(q[0].get_thresholds(), DBL2(1.0, 2.0));
        EXPECT_EQ(q[0].get_threshold_trigger(), 5);

        EXPECT_EQ(q[1].get_meshName(), "permalloy");
        EXPECT_EQ(q[1].get_quantity(), HEFF);
        EXPECT_FALSE(q[1].is_focused());
        EXPECT_DOUBLE_EQ(q[1].get_transparency(), 0.6);
        // The configured thresholds (1, 2) and trigger 5 do not reach a background entry: it
        // carries zero thresholds and trigger 3 instead.
        EXPECT_EQ(q[1].get_thresholds(), DBL2(0.0, 0.0));
        EXPECT_EQ(q[1].get_threshold_trigger(), 3);

        // a single display keeps full opacity
        EXPECT_EQ(q[2].get_meshName(), "film");
        EXPECT_TRUE(q[2].is_focused());
        EXPECT_DOUBLE_EQ(q[2].get_transparency(), 1.0);
        EXPECT_EQ(q[2].get_thresholds(), DBL2(1.0, 2.0));
    }
}

TEST_F(OpsTest, ASuperMeshFieldWithoutItsModuleGivesNothingToReadOrSave)
{
    SuperMesh sm;
    ASSERT_FALSE(sm.SetDisplayedPhysicalQuantity("supermesh", MESHDISPLAY_HDEMAG));
    ASSERT_EQ(sm.displayedPhysicalQuantity, MESHDISPLAY_HDEMAG);

    // Both start as null, so finding them still null shows that the call handed out no buffer.
    std::vector<DBL3>* pvec = nullptr;
    std::vector<double>* psca = nullptr;
    // Naming a mesh does not bring its own quantity back: once the super-mesh has a field chosen,
    // that field is the one looked for, and it is absent here.
    sm.GetPhysicalQuantityProfile(DBL3(), DBL3(50e-9, 0, 0), 5e-9, DBL3(), pvec, psca, "permalloy", false, false);
    EXPECT_EQ(pvec, nullptr);
    EXPECT_EQ(psca, nullptr);
    // Absence is told by an Any without a type name, not by a zero that could pass for a real
    // average.
    EXPECT_TRUE(sm.GetAverageDisplayedMeshValue("permalloy", Rect()).get_type_name().empty());

    // nothing is written, and that is reported
    const std::string file = temp_file("ops_absent.ovf");
    // A leftover from an earlier run would make the exists() checks below fail. Removing a file
    // that is not there is no error.
    std::filesystem::remove(file);
    for (const char* name : {"permalloy", "supermesh"}) {
        ErrorRecord e = sm.SaveOnScreenPhysicalQuantity(name, file, "bin8");
        EXPECT_EQ(e.error_code, ERRCODE_FILE_SAVE) << name;
        EXPECT_FALSE(std::filesystem::exists(file)) << name;
    }
    // showing nothing of its own, the super-mesh has nothing to save either
    ASSERT_FALSE(sm.SetDisplayedPhysicalQuantity("supermesh", MESHDISPLAY_NONE));
    EXPECT_EQ(sm.SaveOnScreenPhysicalQuantity("supermesh", file, "bin8").error_code, ERRCODE_FILE_SAVE);
    // An unknown name is told apart from a known one that has nothing to save.
    EXPECT_EQ(sm.SaveOnScreenPhysicalQuantity("nomesh", file, "bin8").error_code, ERRCODE_INCORRECTNAME);
    EXPECT_TRUE(sm.GetAverageDisplayedMeshValue("supermesh", Rect()).get_type_name().empty());
    EXPECT_TRUE(sm.GetAverageDisplayedMeshValue("nomesh", Rect()).get_type_name().empty());
}

// A strip with a dipole magnetised along +x beyond its +x end; the super-mesh shows the dipole's
// stray field on the strip.
class StrayFieldDisplayTest : public RealOpsTest {
protected:
    // Returns void because the ASSERT macros need it. A failure leaves this function only, so each
    // caller checks HasFatalFailure() before going on. The strip spans 0 to 100 nm along x and the
    // dipole 100 to 300 nm, so they touch at the strip's +x end.
    void build(SuperMesh& sm)
    {
        ASSERT_FALSE(sm.SetMeshRect("permalloy", nm_rect(0, 0, 0, 100, 20, 10), nullptr));
        ASSERT_FALSE(sm.AddMesh("dip", MESHTYPE_DIPOLE, nm_rect(100, 0, 0, 300, 20, 10)));
        ASSERT_FALSE(sm.SetMagAngle("dip", 90, 0));
        ASSERT_FALSE(sm.AddModule("supermesh", MOD_STRAYFIELD));
        ASSERT_FALSE(sm.InitializeAllModules());
        ASSERT_FALSE(sm.SetDisplayedPhysicalQuantity("supermesh", MESHDISPLAY_HSTRAY));
    }
};

TEST_F(StrayFieldDisplayTest, TheSuperMeshFieldComesFirstAndOnlyBackgroundsFollow)
{
    DisplaySettings settings(DBL2(0.4, 0.8), DBL2(0.5, 1.5), 1);
    SuperMesh sm;
    build(sm);
    if (HasFatalFailure()) return;
    ASSERT_FALSE(sm.SetDisplayedBackgroundPhysicalQuantity("permalloy", HEFF));
    ASSERT_FALSE(sm.SetVEC3Rep("supermesh", 2));

    std::vector<PhysQ> q = sm.FetchOnScreenPhysicalQuantity(1e-9);
    // The stray field and permalloy's background. Permalloy's foreground is left out, and the
    // dipole mesh, given no background, adds no entry.
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].get_meshName(), "supermesh");
    EXPECT_EQ(q[0].get_quantity(), MESHDISPLAY_HSTRAY);
    EXPECT_TRUE(q[0].is_focused());
    EXPECT_EQ(q[0].get_vec3rep(), 2);
    EXPECT_EQ(q[0].get_type(), PHYSQTYPE_DBL3);
    EXPECT_DOUBLE_EQ(q[0].get_transparency(), 0.4);
    EXPECT_EQ(q[0].get_thresholds(), DBL2(0.5, 1.5));
    EXPECT_EQ(q[0].get_threshold_trigger(), 1);
    EXPECT_EQ(q[0].rectangle(), sm.GetSuperMeshRect_FM());

    EXPECT_EQ(q[1].get_meshName(), "permalloy");
    EXPECT_EQ(q[1].get_quantity(), HEFF);
    // The background opacity applies although this is permalloy's only entry; a lone foreground in
    // a list without a super-mesh field gets 1.0 instead.
    EXPECT_DOUBLE_EQ(q[1].get_transparency(), 0.8);
}

TEST_F(StrayFieldDisplayTest, ProfileAndAverageReadTheStrayField)
{
    SuperMesh sm;
    build(sm);
    if (HasFatalFailure()) return;
    const PhysQ q = sm.FetchOnScreenPhysicalQuantity()[0];
    // The cast holds only for a quantity of type PHYSQTYPE_DBL3, which the stray field is, and
    // entry 0 is the stray field because the super-mesh's own quantity comes first.
    const auto* field = static_cast<const VEC<DBL3>*>(q.get_data());
    const DBL3 h = field->h;

    // along the strip's axis through cell centres, one cell per point
    std::vector<DBL3>* pvec = nullptr;
    std::vector<double>* psca = nullptr;
    // Half a cell in from each end of the strip. With 5 nm cells, for example, the line runs from
    // x = 2.5 nm to 97.5 nm at y = 12.5 nm and z = 7.5 nm.
    const DBL3 start(h.x / 2, 10e-9 + h.y / 2, 5e-9 + h.z / 2), end(100e-9 - h.x / 2, start.y, start.z);
    sm.GetPhysicalQuantityProfile(start, end, h.x, h, pvec, psca, "permalloy", false, false);
    ASSERT_NE(pvec, nullptr);
    EXPECT_EQ(psca, nullptr);
    // Both ends count, hence the + 1: with 5 nm cells, 95 / 5 + 1 = 20 points. Rounding is needed
    // because the quotient can fall just below a whole number, and truncation would then lose a
    // point.
    ASSERT_EQ((int)pvec->size(), (int)std::lround((end.x - start.x) / h.x) + 1);
    for (size_t i = 0; i < pvec->size(); i++) {
        // A DBL3 index looks the field up by position, whereas the int index further down goes
        // through the cells in linear order.
        const DBL3 expected = (*field)[DBL3(start.x + i * h.x, start.y, start.z)];
        EXPECT_NEAR(((*pvec)[i] - expected).norm(), 0.0, 1e-9 * expected.norm()) << i;
        // outside the magnet beyond its south end the field on the axis points towards it and
        // grows towards the pole
        EXPECT_GT((*pvec)[i].x, 0.0) << i;
        if (i) {
            EXPECT_GT((*pvec)[i].x, (*pvec)[i - 1].x) << i;
        }
    }

    // the average over every cell
    DBL3 sum;
    for (size_t i = 0; i < field->linear_size(); i++) sum += (*field)[(int)i];
    // An empty rectangle stands for the whole field, as the comparison with the mean over every
    // cell shows.
    Any avg = sm.GetAverageDisplayedMeshValue("permalloy", Rect());
    const DBL3* value = avg.value_as<DBL3>();
    ASSERT_NE(value, nullptr);
    const DBL3 mean = sum / (double)field->linear_size();
    EXPECT_NEAR((*value - mean).norm(), 0.0, 1e-9 * mean.norm());
}

TEST_F(StrayFieldDisplayTest, SavedFileReadsBackToTheSameField)
{
    SuperMesh sm;
    build(sm);
    if (HasFatalFailure()) return;
    // The list is a temporary that ends with this statement while the pointer is used to the end
    // of the test, so the test relies on the data not belonging to the PhysQ.
    const auto* field = static_cast<const VEC<DBL3>*>(sm.FetchOnScreenPhysicalQuantity()[0].get_data());
    // With no cells the comparison loop below would pass without comparing anything.
    ASSERT_GT(field->linear_size(), 0u);

    struct Case {
        const char* type;
        // Largest error allowed in a cell, relative to the size of the field there. Six digits
        // round 1.23456 by at most 5e-6, which is within 1e-5.
        double rel_tol;
    // text keeps six significant digits, bin4 single precision
    } cases[] = {{"bin8", 0.0}, {"text", 1e-5}, {"bin4", 1e-6}};
    for (const Case& c : cases) {
        const std::string file = temp_file(std::string("ops_hstray_") + c.type + ".ovf");
        ASSERT_FALSE(sm.SaveOnScreenPhysicalQuantity("supermesh", file, c.type)) << c.type;
        VEC<DBL3> back;
        OVF2 ovf2;
        ASSERT_FALSE(ovf2.Read_OVF2_VEC(file, back)) << c.type;
        // Fatal, because the loop below indexes the field read back by the cell count of the
        // original.
        ASSERT_EQ(back.n, field->n) << c.type;
        EXPECT_EQ(back.h, field->h) << c.type;
        double worst = 0.0;
        for (size_t i = 0; i < field->linear_size(); i++) {
            const DBL3 a = (*field)[(int)i], b = back[(int)i];
            // The floor keeps a cell of zero field from dividing by zero: if both values are zero
            // the term is 0 / 1e-30 = 0.
            worst = std::max(worst, (a - b).norm() / std::max(a.norm(), 1e-30));
        }
        // Less or equal, not less: bin8 has tolerance 0.0 and passes only if every cell comes back
        // with no difference.
        EXPECT_LE(worst, c.rel_tol) << c.type;
        std::filesystem::remove(file);
    }
}
