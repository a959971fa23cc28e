// The saved-class schema: its shape, and the check that every saved class that exists registers
// exactly its entry. A task that builds a saved class checks it the same way in its own tests:
//
//   EXPECT_EQ(object.schema_mismatch("FMesh"), "");

#include <gtest/gtest.h>

#include <set>

#include "state_test_classes.h"

namespace {

TEST(SavedSchema, ShapeOfTheFileFormat)
{
    const auto& schema = saved_class_schema();
    EXPECT_EQ(schema.size(), 71u);
    size_t members = 0, empty = 0;
    std::set<std::string> class_names;
    for (const auto& c : schema) {
        EXPECT_TRUE(class_names.insert(c.name).second) << c.name;
        members += c.members.size();
        if (c.members.empty()) empty++;
        std::set<std::string> names;
        for (const auto& m : c.members) EXPECT_TRUE(names.insert(m.name).second) << c.name << "::" << m.name;
    }
    // 709 members as files have always held them, the six parameters a mesh type offers that
    // were lost on reload before (AFMesh J1, J2; DipoleMesh shc_e, G_e; Atom_Mesh_Cubic grel, Js),
    // and the monitors the micromagnetic solver measured at rest (mxh_at_rest, dmdt_at_rest and
    // the length of the rate's advance, dT_at_rest)
    EXPECT_EQ(members, 709u + 6u + 3u);
    EXPECT_EQ(empty, 28u);

    const std::pair<const char*, size_t> counts[] = {
        {"Simulation", 32}, {"SuperMesh", 20},     {"ODECommon", 30},       {"Atom_ODECommon", 27},       {"FMesh", 102},
        {"AFMesh", 83},     {"DipoleMesh", 43},    {"MetalMesh", 40},       {"InsulatorMesh", 23},        {"Atom_Mesh_Cubic", 61},
        {"StageConfig", 7}, {"STransport", 15},    {"Heat", 10},            {"MatP<double,double>", 11},  {"VEC_VC<VAL3<double>>", 24},
        {"TavikGraphics", 13}, {"PhysQRep", 11},   {"TEquation<double>", 4}, {"SkyrmionTrack", 5},        {"TavikDisplay", 2}};
    for (const auto& [name, count] : counts) {
        const SavedClassSchema* c = find_saved_class_schema(name);
        ASSERT_NE(c, nullptr) << name;
        EXPECT_EQ(c->members.size(), count) << name;
    }
    // the display members are saved under the names that the writer and loader share
    EXPECT_EQ(find_saved_class_schema("Simulation")->members[0].name, "TD");
    EXPECT_EQ(find_saved_class_schema("TavikDisplay")->members[0].name, "pTG");
}

TEST(SavedSchema, EveryHeldClassIsAnEntry)
{
    for (const auto& c : saved_class_schema()) {
        for (const auto& d : c.derived_types) EXPECT_NE(find_saved_class_schema(d), nullptr) << c.name << " lists " << d;
        for (const auto& m : c.members) {
            // "nested X", "pointer X", "vector<nested X>", "vector_lut<nested X>"
            for (const char* word : {"nested ", "pointer "}) {
                size_t at = m.kind.find(word);
                if (at == std::string::npos) continue;
                std::string held = m.kind.substr(at + std::strlen(word));
                if (m.kind.compare(0, 7, "vector<") == 0 || m.kind.compare(0, 11, "vector_lut<") == 0) held.pop_back();
                EXPECT_NE(find_saved_class_schema(held), nullptr) << c.name << "::" << m.name << " holds " << held;
            }
        }
    }
}

TEST(SavedSchema, CreationTablesPerOwner)
{
    auto list = [](const char* owner) { return find_saved_class_schema(owner)->derived_types; };
    auto has = [](const std::vector<std::string>& l, const char* name) {
        return std::find(l.begin(), l.end(), name) != l.end();
    };
    EXPECT_EQ(list("SuperMesh").size(), 11u);
    EXPECT_EQ(list("SuperMesh").front(), "FMesh");
    EXPECT_EQ(list("SuperMesh")[6], "SDemag");
    EXPECT_EQ(list("FMesh").size(), 20u);
    EXPECT_EQ(list("AFMesh").size(), 18u);
    EXPECT_TRUE(has(list("FMesh"), "SurfExchange") && !has(list("FMesh"), "SurfExchange_AFM"));
    EXPECT_TRUE(has(list("AFMesh"), "SurfExchange_AFM") && !has(list("AFMesh"), "SurfExchange"));
    EXPECT_FALSE(has(list("AFMesh"), "MElastic") || has(list("AFMesh"), "STField"));
    EXPECT_EQ(list("DipoleMesh"), (std::vector<std::string>{"Transport", "Heat"}));
    EXPECT_EQ(list("MetalMesh"), (std::vector<std::string>{"Transport", "Heat"}));
    EXPECT_EQ(list("InsulatorMesh"), (std::vector<std::string>{"Heat"}));
    EXPECT_EQ(list("Atom_Mesh_Cubic").size(), 15u);
    EXPECT_EQ(list("Atom_Mesh_Cubic").back(), "Atom_Heat");
    // every other class holds no polymorphic list
    for (const auto& c : saved_class_schema()) {
        if (!c.derived_types.empty()) {
            EXPECT_TRUE(c.name == "SuperMesh" || c.name.find("Mesh") != std::string::npos) << c.name;
        }
    }
}

// The saved classes that exist below the state layer register exactly their entries.
TEST(SavedSchema, ExistingClassesMatchTheirEntries)
{
    VEC_VC<double> scalar_cells;
    VEC_VC<DBL3> vector_cells;
    VEC_VC<float> float_cells;
    VEC_VC<FLT3> float_vector_cells;
    EXPECT_EQ(VEC_VC_State<double>(scalar_cells).schema_mismatch("VEC_VC<double>"), "");
    EXPECT_EQ(VEC_VC_State<DBL3>(vector_cells).schema_mismatch("VEC_VC<VAL3<double>>"), "");
    EXPECT_EQ(VEC_VC_State<float>(float_cells).schema_mismatch("VEC_VC<float>"), "");
    EXPECT_EQ(VEC_VC_State<FLT3>(float_vector_cells).schema_mismatch("VEC_VC<VAL3<float>>"), "");

    // the test classes that mirror saved classes
    Equation equation;
    EXPECT_EQ(equation.schema_mismatch("TEquation<double>"), "");
    Datum datum;
    EXPECT_EQ(datum.schema_mismatch("DatumConfig"), "");
}

TEST(SavedSchema, MismatchesAreReported)
{
    Datum datum;
    // another class's entry: names, kinds and counts all differ
    std::string diff = datum.schema_mismatch("StageStopDescriptor");
    EXPECT_NE(diff.find("member 1"), std::string::npos) << diff;
    EXPECT_NE(diff.find("member 3: schema has nothing"), std::string::npos) << diff;
    EXPECT_NE(datum.schema_mismatch("NoSuchClass"), "");

    // a polymorphic list whose classes differ from the entry
    MeshLike mesh;
    diff = mesh.schema_mismatch("DipoleMesh");
    EXPECT_NE(diff.find("derived types differ"), std::string::npos) << diff;

    // kinds: "nested" stands for any nested class, the rest must be equal
    EXPECT_TRUE(saved_kind_matches("nested MatP<double,double>", "nested"));
    EXPECT_TRUE(saved_kind_matches("vector<nested PhysQRepComponent>", "vector<nested>"));
    EXPECT_TRUE(saved_kind_matches("pointer TavikGraphics", "pointer"));
    EXPECT_FALSE(saved_kind_matches("VAL3<double>", "VAL3<size_t>"));
    EXPECT_FALSE(saved_kind_matches("nested MatP<double,double>", "vector<nested>"));
}

TEST(SavedMember, NameIsCutAfterQualifier)
{
    const std::pair<const char*, const char*> cases[] = {
        {"VEC<VType>::n", "n"}, {"A::B::c", "B::c"}, {"p->x::y", "y"}, {"pMesh->n", "n"}, {"name", "name"}, {"end::", ""}, {"", ""}};
    for (const auto& [text, name] : cases) EXPECT_EQ(saved_member_name(text), name) << text;
    int x = 0;
    SavedMember<int> record(&x, "VEC<VType>::quantity", true);
    EXPECT_EQ(record.name, "quantity");
    EXPECT_TRUE(record.keep_object);
}

} // namespace
