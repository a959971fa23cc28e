// Commands of spatial variation, tensorial anisotropy, OVF files, display choice, equation
// constants and Monte Carlo, run through the interpreter on the default 80 x 80 x 10 nm
// permalloy mesh (5 nm cells).

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "../commands/command_test_support.h"
#include "meshes/Mesh.h"
#include "modules/MElastic.h"
#include "services/OVF2.h"
#include "simulation/Commands_VariationFamily.h"

namespace {

using namespace commandtest;

double component(const DBL3& v, int c) { return c == 0 ? v.x : (c == 1 ? v.y : v.z); }

class VariationCommands : public CommandTest {
protected:
    void SetUp() override
    {
        // the command fixture points the user folders into the test's own folder
        CommandTest::SetUp();
        SimulationSharedData::userConstants.clear();
    }
    void TearDown() override
    {
        SimulationSharedData::userConstants.clear();
        CommandTest::TearDown();
    }

    Mesh& permalloy() { return *dynamic_cast<Mesh*>(sim->SMesh["permalloy"]); }

    // the error code a script client receives, read from the "ERROR : <message>" text; "" for none
    std::string error_of(const std::string& line)
    {
        const Strings returned = script(">" + line);
        for (const std::string& text : returned)
            if (text.rfind("ERROR : ", 0) == 0) return text.substr(8, text.find(" Info") - 8);
        return "";
    }

    // the spatial equation of Ms at the cell centres of the mesh
    VEC<double> ms_equation_map()
    {
        VEC<double> map(permalloy().GetMeshCellsize(), permalloy().GetMeshRect());
        permalloy().calculate_meshparam_s_scaling(PARAM_MS, map, 0.0);
        return map;
    }

};

TEST(TensorialTerms, TermsAreReadAndInvalidOnesDropped)
{
    struct Case {
        std::string text;
        std::vector<DBL4> terms;
    };
    const std::vector<Case> cases = {
        {"1x2 -1y2 0x4", {DBL4(1, 2, 0, 0), DBL4(-1, 0, 2, 0)}},
        {"x", {DBL4(1, 1, 0, 0)}},
        // "-" is the coefficient -1, "-2" the exponent of x: negative, so dropped
        {"-x-2y", {}},
        {"2x2 -xy 0.5z4 3", {DBL4(2, 2, 0, 0), DBL4(-1, 1, 1, 0), DBL4(0.5, 0, 0, 4), DBL4(3, 0, 0, 0)}},
        // a letter given twice keeps its last exponent
        {"x2yx3", {DBL4(1, 3, 1, 0)}},
    };
    for (const Case& c : cases) {
        const std::vector<DBL4> terms = ParseTensorialTerms(c.text);
        ASSERT_EQ(terms.size(), c.terms.size()) << c.text;
        for (size_t i = 0; i < terms.size(); i++) {
            EXPECT_EQ(terms[i].x, c.terms[i].x) << c.text;
            EXPECT_EQ(terms[i].y, c.terms[i].y) << c.text;
            EXPECT_EQ(terms[i].z, c.terms[i].z) << c.text;
            EXPECT_EQ(terms[i].t, c.terms[i].t) << c.text;
        }
    }
}

TEST_F(VariationCommands, SetktensSetsTheFocusedMeshTermsAndPrintsThemWithoutFields)
{
    console("setktens 1x2 -1y2 0x4");
    const std::string terms = permalloy().get_tensorial_anisotropy_string();
    EXPECT_NE(terms, "");
    // without fields the present terms are printed and kept
    EXPECT_NE(console("setktens").find(terms), std::string::npos);
    EXPECT_EQ(permalloy().get_tensorial_anisotropy_string(), terms);
}

TEST_F(VariationCommands, SetparamvarOnEveryMeshAndClearparamsvar)
{
    ASSERT_FALSE(sim->SMesh.AddMesh("second", MESHTYPE_FERROMAGNETIC, Rect(DBL3(100e-9, 0, 0), DBL3(140e-9, 40e-9, 10e-9))));
    console("setparamvar Ms random");
    for (const char* name : {"permalloy", "second"}) {
        EXPECT_TRUE(sim->SMesh[name]->is_param_spatially_varying(PARAM_MS)) << name;
        EXPECT_FALSE(sim->SMesh[name]->is_param_s_equation_set(PARAM_MS)) << name;
    }

    // a mesh named: only that one
    console("clearparamsvar second");
    EXPECT_FALSE(sim->SMesh["second"]->is_param_spatially_varying(PARAM_MS));
    EXPECT_TRUE(permalloy().is_param_spatially_varying(PARAM_MS));

    // a parameter no mesh has is refused, and nothing is cleared
    console("setparamvar Ms random");
    EXPECT_EQ(error_of("clearparamsvar Mss"), ErrorReporter::error_message(ERRCODE_INCORRECTNAME));
    EXPECT_TRUE(permalloy().is_param_spatially_varying(PARAM_MS));
    console("clearparamsvar Ms");
    EXPECT_FALSE(permalloy().is_param_spatially_varying(PARAM_MS));

    console("setparamvar Ms random");
    console("clearparamsvar");
    EXPECT_FALSE(permalloy().is_param_spatially_varying(PARAM_MS));

    // wrong generator arguments and an unknown parameter are reported
    EXPECT_EQ(error_of("setparamvar Ms random 1 2 3 4 5"), ErrorReporter::error_message(ERRCODE_INCORRECTVALUE));
    EXPECT_EQ(error_of("setparamvar permalloy Nothing random"), ErrorReporter::error_message(ERRCODE_INCORRECTNAME));

    // on every mesh, a parameter no mesh has: code 18 for a generator and for an equation, nothing changed
    const int shown = permalloy().displayedParamVar;
    for (const char* line : {"setparamvar Nothing random", "setparamvar Nothing equation 1+x/1e-6", "setparamvar Nothing 1+x/1e-6"}) {
        EXPECT_EQ(error_of(line), ErrorReporter::error_message(ERRCODE_INCORRECTNAME)) << line;
        for (const char* name : {"permalloy", "second"})
            for (int index = 0; index < sim->SMesh[name]->get_num_meshparams(); index++)
                EXPECT_FALSE(sim->SMesh[name]->is_param_spatially_varying(sim->SMesh[name]->get_meshparam_id_from_index(index)))
                    << line << " " << name;
        EXPECT_EQ(permalloy().displayedParamVar, shown);
    }
}

TEST_F(VariationCommands, SetparamvarThatCannotMakeItsMapKeepsTheVariationBefore)
{
    std::ofstream(dir / "empty.ovf", std::ios::binary).close();
    std::ofstream(dir / "text.ovf", std::ios::binary) << "not a magnetisation file\n";
    std::ofstream(dir / "text.png", std::ios::binary) << "not an image\n";
    const std::string absent = (dir / "absent.ovf").string();
    struct Case {
        std::string line;
        int code;
    };
    const std::vector<Case> cases = {
        {"setparamvar Ms ovf2 " + absent, ERRCODE_FILE_LOAD},
        {"setparamvar Ms ovf2 empty", ERRCODE_FILE_LOAD},
        {"setparamvar Ms ovf2 text.ovf", ERRCODE_FILE_LOAD},
        {"setparamvar Ms mask 1 0 text.png", ERRCODE_FILE_OPEN},
        {"setparamvar Ms mask 1 0 absent", ERRCODE_FILE_OPEN},
        // the shape generator reads no file: a name given to it is refused, not dropped unseen
        {"setparamvar Ms shape " + absent, ERRCODE_INCORRECTVALUE},
        {"setparamvar permalloy Ms shape text.ovf", ERRCODE_INCORRECTVALUE},
        // a grid spacing below one cell
        {"setparamvar Ms jagged 0.5 1 1e-12 1", ERRCODE_INCORRECTVALUE},
    };
    for (const char* before : {"setparamvar Ms random 0.5 1 7", "setparamvar Ms 1+x/1e-6"}) {
        console(before);
        const std::string info = permalloy().get_meshparam_s_scaling_info(PARAM_MS);
        const VEC<double> map = ms_equation_map();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(before) + " then " + c.line);
            EXPECT_EQ(error_of(c.line), ErrorReporter::error_message(c.code));
            EXPECT_EQ(permalloy().get_meshparam_s_scaling_info(PARAM_MS), info);
            const VEC<double> after = ms_equation_map();
            ASSERT_EQ(after.linear_size(), map.linear_size());
            for (size_t i = 0; i < map.linear_size(); i++) ASSERT_EQ(after[i], map[i]) << i;
        }
    }
    // the shape generator alone, or with its own name, still marks the map
    for (const char* line : {"setparamvar Ms shape", "setparamvar Ms shape shape"}) {
        console("setparamvar Ms random 0.5 1 7");
        EXPECT_EQ(error_of(line), "") << line;
        EXPECT_EQ(permalloy().get_meshparam_s_scaling_info(PARAM_MS), "Ms: shape") << line;
    }
}

TEST_F(VariationCommands, SetparamvarEquationForms)
{
    // "equation" alone is the uniform scaling 1
    console("setparamvar Ms equation");
    ASSERT_TRUE(permalloy().is_param_s_equation_set(PARAM_MS));
    VEC<double> map = ms_equation_map();
    for (size_t i = 0; i < map.linear_size(); i++) ASSERT_DOUBLE_EQ(map[i], 1.0);

    // a text that is no generator name is the equation itself
    console("setparamvar Ms 1+x/1e-6");
    ASSERT_TRUE(permalloy().is_param_s_equation_set(PARAM_MS));
    map = ms_equation_map();
    const DBL3 h = permalloy().GetMeshCellsize();
    for (int i = 0; i < static_cast<int>(map.n.x); i++) EXPECT_NEAR(map[INT3(i, 0, 0)], 1.0 + (i + 0.5) * h.x / 1e-6, 1e-12);
}

TEST_F(VariationCommands, EquationConstantsReachTheEquationsAndKeepTheirOrder)
{
    console("equationconstants k 2");
    console("setparamvar Ms equation k/2");
    VEC<double> map = ms_equation_map();
    for (size_t i = 0; i < map.linear_size(); i++) ASSERT_DOUBLE_EQ(map[i], 1.0);

    console("equationconstants a 1");
    // the change reaches the equation without a new setparamvar, and k keeps its place
    console("equationconstants k 4");
    map = ms_equation_map();
    for (size_t i = 0; i < map.linear_size(); i++) ASSERT_DOUBLE_EQ(map[i], 2.0);
    const vector_key<double>& constants = SimulationSharedData::userConstants;
    ASSERT_EQ(constants.size(), 2);
    EXPECT_EQ(constants.get_key_from_index(0), "k");
    EXPECT_EQ(constants[0], 4.0);
    EXPECT_EQ(constants.get_key_from_index(1), "a");

    EXPECT_NE(console("equationconstants k").find("k = 4"), std::string::npos);
    EXPECT_EQ(error_of("equationconstants b"), ErrorReporter::error_message(ERRCODE_NAME_UNDEFINED));
    EXPECT_EQ(constants.size(), 2);

    console("delequationconstant b");
    console("delequationconstant a");
    EXPECT_FALSE(constants.has_key("a"));
    console("clearequationconstants");
    EXPECT_TRUE(constants.empty());
}

TEST_F(VariationCommands, MagnetisationRoundTripsInEachDataType)
{
    sim->SMesh.SetRandomMag("permalloy", 7);
    const VEC<DBL3> original = permalloy().M;
    const size_t cells = original.linear_size();
    ASSERT_GT(cells, 0u);

    for (const std::string type : {"bin8", "bin4", "text"}) {
        console("saveovf2mag " + type + " m_" + type);
        ASSERT_TRUE(std::filesystem::exists(dir / ("m_" + type + ".ovf"))) << type;
        sim->SMesh.SetRandomMag("permalloy", 11);
        console("loadovf2mag m_" + type);
        const VEC<DBL3>& M = permalloy().M;
        for (size_t i = 0; i < cells; i++) {
            for (int c = 0; c < 3; c++) {
                const double expected = component(original[i], c), loaded = component(M[i], c);
                if (type == "bin8") ASSERT_EQ(loaded, expected);
                else if (type == "bin4") ASSERT_EQ(loaded, static_cast<double>(static_cast<float>(expected)));
                else ASSERT_NEAR(loaded, expected, 5e-6 * std::fabs(expected) + 1e-300);
            }
        }
    }

    // "n" divides by Ms at 0 K: unit vectors in the file
    console("saveovf2mag n bin8 unit");
    OVF2 ovf2;
    VEC<DBL3> unit;
    ASSERT_FALSE(ovf2.Read_OVF2_VEC((dir / "unit.ovf").string(), unit));
    ASSERT_EQ(unit.linear_size(), cells);
    const double Ms0 = permalloy().Ms.value_at_0K;
    const VEC<DBL3>& M = permalloy().M;
    for (size_t i = 0; i < cells; i++) {
        ASSERT_DOUBLE_EQ(unit[i].x, M[i].x / Ms0);
        ASSERT_DOUBLE_EQ(unit[i].z, M[i].z / Ms0);
    }
}

TEST_F(VariationCommands, LoadovfmagRenormalisesEveryNonZeroCell)
{
    Mesh& mesh = permalloy();
    VEC<DBL3> state(mesh.GetMeshCellsize(), mesh.GetMeshRect());
    for (size_t i = 0; i < state.linear_size(); i++) state[i] = (i % 3) ? DBL3(1.0 + i, -2.0, 0.5 * i) : DBL3();
    OVF2 ovf2;
    ASSERT_FALSE(ovf2.Write_OVF2_VEC((dir / "state.ovf").string(), state, "bin8", 1.0));

    console("loadovf2mag 8e5 state");
    const VEC<DBL3>& M = mesh.M;
    // a cell outside the body keeps no magnetisation whatever the file holds
    for (size_t i = 0; i < state.linear_size(); i++) {
        if (i % 3) ASSERT_NEAR(M[i].norm(), 8e5, 1e-9) << i;
        else ASSERT_EQ(M[i].norm(), 0.0) << i;
    }
    // the value is read with its unit, A/m
    for (const char* line : {"loadovf2mag 600kA/m state", "loadovf2mag 0.6MA/m state", "loadovf2mag permalloy 600kA/m state"}) {
        EXPECT_EQ(error_of(line), "") << line;
        for (size_t i = 1; i < state.linear_size(); i += 3) ASSERT_NEAR(M[i].norm(), 6e5, 1e-9) << line << " " << i;
    }

    // without a value the file is taken as it is
    console("loadovf2mag state");
    EXPECT_EQ(M[1].x, state[1].x);

    // a mesh without magnetisation is refused, and the refusal reaches a script client
    ASSERT_FALSE(sim->SMesh.AddMesh("metal", MESHTYPE_METAL, Rect(DBL3(0, 0, 20e-9), DBL3(80e-9, 80e-9, 30e-9))));
    EXPECT_EQ(error_of("loadovf2mag metal 8e5 state"), ErrorReporter::error_message(ERRCODE_NOTMAGNETIC));
    EXPECT_EQ(error_of("saveovf2mag metal m_metal"), ErrorReporter::error_message(ERRCODE_NOTMAGNETIC));
    EXPECT_FALSE(std::filesystem::exists(dir / "m_metal.ovf"));
}

TEST_F(VariationCommands, SaveCommandsReadTheirWordsAndRefuseMissingNames)
{
    // a data type is only the first word, or the second after "n": the rest is the name
    console("saveovf2mag run1 text");
    EXPECT_TRUE(std::filesystem::exists(dir / "run1 text.ovf"));
    EXPECT_FALSE(std::filesystem::exists(dir / "text.ovf"));
    console("saveovf2mag n text normed");
    EXPECT_NE(read(dir / "normed.ovf").find("# Begin: data text"), std::string::npos);

    console("saveovf2param text Ms ms_map");
    EXPECT_NE(read(dir / "ms_map.ovf").find("# Begin: data text"), std::string::npos);

    const std::string mismatch = ErrorReporter::error_message(ERRCODE_PARAMMISMATCH);
    EXPECT_EQ(error_of("saveovf2param Ms"), mismatch);
    EXPECT_EQ(error_of("saveovf2param bin4"), mismatch);
    EXPECT_EQ(error_of("saveovf2 text"), mismatch);
    EXPECT_EQ(error_of("saveovf2mag n bin4"), mismatch);
    EXPECT_EQ(error_of("saveovf2param Nothing file"), ErrorReporter::error_message(ERRCODE_INCORRECTNAME));
    EXPECT_FALSE(std::filesystem::exists(dir / ".ovf"));

    // the notice is printed also when the "~" prefix silences everything else
    std::string printed;
    script("~saveovf2 permalloy H.ovf", &printed);
    EXPECT_NE(printed.find("Data saved : " + (dir / "H.ovf").string()), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir / "H.ovf"));
}

TEST_F(VariationCommands, SaveovfparamOfAnEquationIsTheEquationAtTheCellCentres)
{
    console("setparamvar Ms equation 1+x/1e-6+z/1e-7");
    console("saveovf2param Ms ms_eq");
    OVF2 ovf2;
    VEC<double> saved;
    ASSERT_FALSE(ovf2.Read_OVF2_SCA((dir / "ms_eq.ovf").string(), saved));
    const DBL3 h = permalloy().GetMeshCellsize();
    ASSERT_EQ(saved.linear_size(), permalloy().GetMeshSize().dim());
    for (int k = 0; k < static_cast<int>(saved.n.z); k++)
        for (int i = 0; i < static_cast<int>(saved.n.x); i++)
            EXPECT_NEAR(saved[INT3(i, 3, k)], 1.0 + (i + 0.5) * h.x / 1e-6 + (k + 0.5) * h.z / 1e-7, 1e-12);
}

TEST_F(VariationCommands, SaveovfparamWithoutVariationWritesTheNeutralMapOverTheMesh)
{
    // no variation: a factor 1 on every cell, on the same grid as the magnetisation's file
    console("saveovf2param Ms ms_uniform");
    console("saveovf2mag m_grid");
    OVF2 ovf2;
    VEC<double> uniform;
    VEC<DBL3> magnetisation;
    ASSERT_FALSE(ovf2.Read_OVF2_SCA((dir / "ms_uniform.ovf").string(), uniform));
    ASSERT_FALSE(ovf2.Read_OVF2_VEC((dir / "m_grid.ovf").string(), magnetisation));
    ASSERT_EQ(uniform.linear_size(), permalloy().GetMeshSize().dim());
    EXPECT_EQ(uniform.n, magnetisation.n);
    EXPECT_EQ(uniform.h, magnetisation.h);
    EXPECT_EQ(uniform.rect, magnetisation.rect);
    for (size_t i = 0; i < uniform.linear_size(); i++) ASSERT_EQ(uniform[i], 1.0) << i;

    // a vector parameter's map turns the x axis onto its entry: the neutral entry is the x axis,
    // and a mesh that reads that file as its variation keeps the parameter's direction everywhere
    console("saveovf2param ea1 ea1_uniform");
    VEC<DBL3> axes;
    ASSERT_FALSE(ovf2.Read_OVF2_VEC((dir / "ea1_uniform.ovf").string(), axes));
    ASSERT_EQ(axes.linear_size(), uniform.linear_size());
    for (size_t i = 0; i < axes.linear_size(); i++) ASSERT_EQ(axes[i], DBL3(1, 0, 0)) << i;

    // with a variation set, the file holds that variation
    console("setparamvar Ms random 0.5 1.5 7");
    const VEC<double>& stored = *static_cast<VEC<double>*>(permalloy().get_meshparam_s_scaling(PARAM_MS));
    ASSERT_EQ(stored.linear_size(), uniform.linear_size());
    console("saveovf2param Ms ms_random");
    VEC<double> random;
    ASSERT_FALSE(ovf2.Read_OVF2_SCA((dir / "ms_random.ovf").string(), random));
    ASSERT_EQ(random.linear_size(), stored.linear_size());
    bool varies = false;
    for (size_t i = 0; i < random.linear_size(); i++) {
        ASSERT_EQ(random[i], stored[i]) << i;
        varies |= random[i] != 1.0;
    }
    EXPECT_TRUE(varies);
}

TEST_F(VariationCommands, SavedDisplayFilesCarryTheUnitOfTheQuantity)
{
    auto header_line = [&](const std::string& file, const std::string& key) {
        const std::string text = read(dir / file);
        const size_t at = text.find(key);
        return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
    };
    console("display Heff");
    console("displaymodule demag");
    // the module's field array is made and filled while it is shown
    console("computefields");
    console("saveovf2 hdemag");
    EXPECT_EQ(header_line("hdemag.ovf", "# valueunits:"), "# valueunits: A/m A/m A/m");
    EXPECT_EQ(header_line("hdemag.ovf", "# valuelabels:"), "# valuelabels: Heff_x Heff_y Heff_z");
    console("display M");
    console("saveovf2 m_shown");
    EXPECT_EQ(header_line("m_shown.ovf", "# valueunits:"), "# valueunits: A/m A/m A/m");
    // normalised values have no unit
    console("saveovf2mag n m_normalised");
    EXPECT_EQ(header_line("m_normalised.ovf", "# valueunits:"), "# valueunits: {} {} {}");
}

TEST_F(VariationCommands, FieldDisplacementAndStrainNeedTheirModules)
{
    Mesh& mesh = permalloy();
    mesh.DelModule(MOD_ZEEMAN);
    EXPECT_EQ(error_of("loadovf2field field"), ErrorReporter::error_message(ERRCODE_INCORRECTMODCONFIG));
    EXPECT_EQ(error_of("loadovf2disp disp"), ErrorReporter::error_message(ERRCODE_NOTMAGNETIC));

    ASSERT_FALSE(sim->SMesh.AddModule("permalloy", MOD_MELASTIC));
    ASSERT_GT(mesh.u_disp.linear_size(), 0u);
    OVF2 ovf2;
    VEC<DBL3> uniform(mesh.GetMeshMCellsize(), mesh.GetMeshRect());
    for (size_t i = 0; i < uniform.linear_size(); i++) uniform[i] = DBL3(1e-10, 2e-10, 3e-10);
    ASSERT_FALSE(ovf2.Write_OVF2_VEC((dir / "disp.ovf").string(), uniform, "bin8", 1.0));
    EXPECT_EQ(error_of("loadovf2disp disp"), "");
    EXPECT_EQ(mesh.u_disp[0].y, 2e-10);

    for (size_t i = 0; i < uniform.linear_size(); i++) uniform[i] = DBL3(1e-3, 2e-3, 3e-3);
    ASSERT_FALSE(ovf2.Write_OVF2_VEC((dir / "diag.ovf").string(), uniform, "bin8", 1.0));
    for (size_t i = 0; i < uniform.linear_size(); i++) uniform[i] = DBL3(4e-4, 5e-4, 6e-4);
    ASSERT_FALSE(ovf2.Write_OVF2_VEC((dir / "odiag.ovf").string(), uniform, "bin8", 1.0));
    // the blanks between the two names belong to neither
    EXPECT_EQ(error_of("loadovf2strain diag.ovf  odiag.ovf"), "");
    EXPECT_EQ(mesh.strain_diag[0].z, 3e-3);
    EXPECT_EQ(mesh.strain_odiag[0].x, 4e-4);
    EXPECT_EQ(error_of("loadovf2strain diag.ovf"), ErrorReporter::error_message(ERRCODE_FILE_OPEN));
}

TEST_F(VariationCommands, FocusAndDisplayChoice)
{
    // an unknown mesh: the error text, not the name, goes to a ">" client
    const Strings focus = script(">meshfocus nowhere");
    ASSERT_EQ(focus.size(), 1u);
    EXPECT_NE(focus[0].find(ErrorReporter::error_message(ERRCODE_INCORRECTNAME)), std::string::npos);
    EXPECT_EQ(value("meshfocus permalloy"), "permalloy");

    MeshBase& mesh = permalloy();
    const int shown = mesh.displayedPhysicalQuantity;
    EXPECT_EQ(error_of("display Magnetisation"), ErrorReporter::error_message(ERRCODE_INCORRECTNAME));
    EXPECT_EQ(error_of("displaybackground nothing_like_it"), ErrorReporter::error_message(ERRCODE_INCORRECTNAME));
    EXPECT_EQ(mesh.displayedPhysicalQuantity, shown);
    console("display Heff");
    EXPECT_EQ(mesh.displayedPhysicalQuantity, MESHDISPLAY_EFFECTIVEFIELD);
    console("displaybackground M");
    EXPECT_EQ(mesh.displayedBackgroundPhysicalQuantity, MESHDISPLAY_MAGNETIZATION);
    console("displaybackground M");
    EXPECT_EQ(mesh.displayedBackgroundPhysicalQuantity, MESHDISPLAY_NONE);

    console("displaymodule exchange");
    EXPECT_EQ(mesh.Module_Heff_Display, sim->moduleNameTable.get_id_from_value("exchange"));
    EXPECT_GE(mesh.Module_Heff_Display, 0);
    // a handle naming no module is refused, in any letter case but its own, and changes nothing
    const int exchange = mesh.Module_Heff_Display;
    for (const char* handle : {"Exchange", "zeeman", "exchange x"})
        EXPECT_EQ(error_of(std::string("displaymodule ") + handle), ErrorReporter::error_message(ERRCODE_INCORRECTNAME))
            << handle;
    EXPECT_EQ(mesh.Module_Heff_Display, exchange);
    EXPECT_EQ(mesh.Module_Energy_Display, exchange);
    console("displaymodule none");
    EXPECT_EQ(mesh.Module_Heff_Display, -1);
    EXPECT_EQ(mesh.Module_Energy_Display, -1);

    console("vecrep 3");
    EXPECT_EQ(mesh.vec3rep, 3);

    console("imagecropping 0.1 0.2 0.8 0.9");
    EXPECT_EQ(sim->image_cropping.x, 0.1);
    EXPECT_EQ(sim->image_cropping.y, 0.2);
    EXPECT_EQ(sim->image_cropping.z, 0.8);
    EXPECT_EQ(sim->image_cropping.t, 0.9);
    EXPECT_NE(console("imagecropping").find("Image cropping settings : "), std::string::npos);
    EXPECT_EQ(error_of("imagecropping 0.1 0.2 0.8 1.5"), ErrorReporter::error_message(ERRCODE_OUTOFBOUNDS));

    console("displaytransparency 0.3 0.6");
    EXPECT_EQ(SimulationSharedData::displayTransparency.x, 0.3);
    console("displaythresholds 1 5");
    EXPECT_EQ(SimulationSharedData::displayThresholds.y, 5.0);
    console("displaythresholdtrigger 5");
    EXPECT_EQ(SimulationSharedData::displayThresholdTrigger, 5);
}

TEST_F(VariationCommands, MonteCarloSettings)
{
    MeshBase& mesh = permalloy();
    console("mcconstrain 0 0 1");
    EXPECT_TRUE(mesh.mc_constrain);
    EXPECT_EQ(mesh.cmc_n.z, 1.0);
    console("mcconstrain 0");
    EXPECT_FALSE(mesh.mc_constrain);
    EXPECT_EQ(mesh.cmc_n.z, 1.0);

    console("mcserial 1");
    EXPECT_FALSE(mesh.mc_parallel);
    console("mcdisable permalloy 1");
    EXPECT_TRUE(mesh.mc_disabled);

    EXPECT_EQ(value("mccomputefields 1"), "1");
    EXPECT_TRUE(sim->SMesh.computefields_if_MC);
    // the setting is returned also without a value
    EXPECT_EQ(value("mccomputefields"), "1");

    console("mcconeangle 5 90");
    const Strings limits = script("*mcconeangle");
    ASSERT_EQ(limits.size(), 2u);
    EXPECT_EQ(limits[0], "5");
    EXPECT_EQ(limits[1], "90");
    EXPECT_EQ(error_of("mcconeangle 5 200"), ErrorReporter::error_message(ERRCODE_OUTOFBOUNDS));
}

} // namespace
