// The writer and loader of simulation files over small classes that cover every member form.

#include <gtest/gtest.h>

#include <cstring>

#include "state_test_classes.h"
#include "text/TextWithUnit.h"

namespace {

struct PrecisionGuard {
    int saved = GetTextPrecision();
    ~PrecisionGuard() { SetTextPrecision(saved); }
};

std::string raw_doubles(std::initializer_list<double> values)
{
    std::string bytes;
    for (double v : values) bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
    return bytes;
}

// The module list of a mesh as the file format's worked example gives it, byte for byte.
TEST(StateWriter, ModuleListMatchesWorkedExample)
{
    PrecisionGuard guard;
    SetTextPrecision(6);
    MeshLike mesh;
    mesh.pMod.push_back(new EmptyModule(&mesh), 1);
    auto* zeeman = new FieldModule(&mesh);
    zeeman->Ha = DBL3(1000, 0, 0);
    zeeman->Havec.resize(SZ3(2, 1, 1));
    zeeman->Havec.quantity = {DBL3(1, 2, 3), DBL3(4, 5, 6)};
    mesh.pMod.push_back(zeeman, 8);
    mesh.pMod.push_back(nullptr, 9);

    std::ostringstream os(std::ios::binary);
    mesh.save_member(os, std::get<3>(mesh.members));

    std::string expected = "pMod\n3\n1, 0\nDemag_N\nend type\n8, 0\nZeeman\nHa\n1000, 0, 0\n"
                           "start complex type\nH_equation\ntext_equation\n\nvariables\n4\nx\ny\nz\nt\n"
                           "userconstants\n0\nuserconstants_values\n0\nbin data\n0\nend type\nend complex type\n"
                           "Havec\n2, 1, 1\nbin data\n48\n" +
                           raw_doubles({1, 2, 3, 4, 5, 6}) + "end type\n9, 0\nnullptr\n";
    EXPECT_EQ(os.str(), expected);
}
} // namespace

namespace {

// Simple members in the worked example of the simple forms, at text precision 10. The plain
// double is written in its exact shortest form, so it reads back to the same value.
TEST(StateWriter, SimpleFormsAtTextPrecision10)
{
    PrecisionGuard guard;
    SetTextPrecision(10);
    Container c;
    c.sMeshRect = Rect(DBL3(0), DBL3(80e-9, 80e-9, 10e-9));
    c.n_fm = SZ3(16, 16, 2);
    c.shape_rotation = DBL3(5e-9);
    c.time = 1.23456789e-9;
    c.setValue = Any(0.5);
    c.saveDataFlag = true;
    c.directory = "";
    std::ostringstream os(std::ios::binary);
    auto write = [&](const auto& record) { c.save_member(os, record); };
    write(std::get<12>(c.members));
    write(std::get<10>(c.members));
    write(std::get<9>(c.members));
    write(std::get<4>(c.members));
    write(std::get<13>(c.members));
    write(std::get<2>(c.members));
    write(std::get<5>(c.members));
    EXPECT_EQ(os.str(), "sMeshRect\n0, 0, 0; 8e-08, 8e-08, 1e-08\nn_fm\n16, 16, 2\nshape_rotation\n5e-09, 5e-09, 5e-09\n"
                        "time\n1.23456789e-09\nsetValue\n0.5\ndouble\nsaveDataFlag\n1\ndirectory\n\n");
}

TEST(StateWriter, PlainNumbersKeepSixDigitTextsAndReadBackExactly)
{
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {{0.0, "0"},        {-0.0, "-0"},          {0.5, "0.5"},          {1e-9, "1e-09"},
                          {0.00001, "1e-05"}, {-0.0025, "-0.0025"}, {100000.0, "100000"},  {1e20, "1e+20"},
                          {1234567.0, "1234567"}, {1.0 / 3.0, "0.3333333333333333"}, {1.23456789e-9, "1.23456789e-09"}};
    for (const auto& c : cases) EXPECT_EQ(state_text::exact_number_text(c.value), c.text) << c.value;
    EXPECT_EQ(state_text::exact_number_text(0.1f), "0.1");
    EXPECT_EQ(state_text::exact_number_text(1.0f / 3.0f), "0.33333334");

    // every finite double reads back bit for bit
    std::uint64_t bits = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 20000; i++) {
        bits ^= bits << 13;
        bits ^= bits >> 7;
        bits ^= bits << 17;
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isfinite(v)) continue;
        std::string text = state_text::exact_number_text(v);
        double back = std::strtod(text.c_str(), nullptr);
        ASSERT_EQ(std::memcmp(&back, &v, sizeof v), 0) << text;
    }
}

// Value records keep the text precision's digits where those read back exactly, and take as many
// more as a component needs otherwise: a save at the default precision loses nothing.
TEST(StateWriter, ValueRecordsReadBackExactlyAtAnyTextPrecision)
{
    PrecisionGuard guard;
    SetTextPrecision(6);
    Container a;
    a.displayThresholds = DBL2(0.25, 1.0 / 3.0);
    a.shape_rotation = DBL3(90, 2.0 / 3.0, -45.123456789);
    a.image_cropping = DBL4(0, 0.1, 1.0 / 7.0, 1);
    a.sMeshRect = Rect(DBL3(0, 0, 1e-9 / 3.0), DBL3(80e-9, 100e-9 / 3.0, 10e-9));
    const std::string text = save_to_text(a);
    // exact values keep their short forms
    EXPECT_NE(text.find("\nshape_rotation\n90, 0.6666666666666666, -45.123456789\n"), std::string::npos);
    EXPECT_NE(text.find("\ndisplayThresholds\n0.25, 0.3333333333333333\n"), std::string::npos);

    Container b;
    ASSERT_TRUE(load_from_text(b, text));
    EXPECT_EQ(b.displayThresholds.y, a.displayThresholds.y);
    EXPECT_EQ(b.shape_rotation.y, a.shape_rotation.y);
    EXPECT_EQ(b.shape_rotation.z, a.shape_rotation.z);
    EXPECT_EQ(b.image_cropping.z, a.image_cropping.z);
    EXPECT_EQ(b.sMeshRect.s.z, a.sMeshRect.s.z);
    EXPECT_EQ(b.sMeshRect.e.y, a.sMeshRect.e.y);
    EXPECT_EQ(b.sMeshRect.e.x, 80e-9);

    // so are the numbers an Any holds (a stage value)
    for (const Any& held : {Any(1.0 / 3.0), Any(DBL3(1e5 / 3.0, 0, -1.0 / 7.0)), Any(0.5)}) {
        a.setValue = held;
        Container c;
        ASSERT_TRUE(load_from_text(c, save_to_text(a)));
        EXPECT_EQ(c.setValue.get_type_name(), held.get_type_name());
        EXPECT_EQ(c.setValue.convert_to<DBL3>().x, held.convert_to<DBL3>().x);
        EXPECT_EQ(c.setValue.convert_to<DBL3>().z, held.convert_to<DBL3>().z);
    }
    a.setValue = Any(0.5);
    EXPECT_NE(save_to_text(a).find("\nsetValue\n0.5\ndouble\n"), std::string::npos);
}

TEST(StateWriter, EmptyContainersAndPointers)
{
    Container c;
    std::string text = save_to_text(c);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    for (const char* part : {"\ns_scaling\n0, 0, 0\nbin data\n0\nngbrFlags\n0\nbin data\n0\n", "\ncommand_buffer\n0\nphysQRep\n0\n",
                             "\npMesh\n0\npSMod\n0\nuserConstants\n0\n", "start complex type\nTD\npTG\n!nullptr\ncamX\n0\n",
                             "pOther\nnullptr\nend type\nend complex type\n", "setValue\n\n\n"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
    // a VEC_VC is a nested object of 24 members, its first four under their short names
    size_t at = text.find("start complex type\nTemp\nn\n0, 0, 0\nh\n");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(text.find("\nrect\n", at), std::string::npos);
    EXPECT_NE(text.find("\nquantity\n0\nbin data\n0\nngbrFlags\n", at), std::string::npos);
    EXPECT_NE(text.find("pbc_z\n0\nend type\nend complex type\nend type\n", at), std::string::npos);
}

// Save, load into fresh objects, save again: the same bytes, for every member form.
TEST(StateLoader, RoundTripIsByteIdentical)
{
    PrecisionGuard guard;
    SetTextPrecision(17);
    Container a;
    fill_container(a);
    std::string first = save_to_text(a);

    Container b;
    Camera* kept = b.TD.pTG;
    hook_log().clear();
    ASSERT_TRUE(load_from_text(b, first));
    EXPECT_EQ(save_to_text(b), first);

    // the kept pointee was loaded in place
    EXPECT_EQ(b.TD.pTG, kept);
    EXPECT_EQ(b.TD.pTG->width, 1920);
    EXPECT_EQ(b.time, 1.23456789e-9);
    EXPECT_EQ(b.fovDeg, 0.1f);
    EXPECT_EQ(b.displayThresholds.y, 1.0 / 3.0);
    ASSERT_NE(b.setValue.value_as<double>(), nullptr);
    EXPECT_EQ(*b.setValue.value_as<double>(), 0.5);
    EXPECT_EQ(b.saveDataList.get_by_id(LUTId(4, 0)).datumId, 12);
    ASSERT_EQ(b.pMesh.size(), 2);
    EXPECT_EQ(b.pMesh.get_key_from_index(0), "M1");
    EXPECT_EQ(b.pMesh[1], nullptr);
    auto* mesh = dynamic_cast<MeshLike*>(b.pMesh[0]);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->pMod.size(), 3);
    EXPECT_NE(dynamic_cast<EmptyModule*>(mesh->pMod[0]), nullptr);
    auto* field = dynamic_cast<FieldModule*>(mesh->pMod[1]);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->pMesh, mesh);  // created with its owner
    EXPECT_EQ(field->Havec.quantity[1].z, 6.0);
    EXPECT_EQ(mesh->pMod.get_index_from_id(LUTId(8, 0)), 1);
    EXPECT_EQ(mesh->pMod[2], nullptr);
    EXPECT_EQ(mesh->M.quantity[5].x, 5.0);
    EXPECT_EQ(b.Temp.dirichlet_nx.size(), 4u);

    // hooks run innermost first, the root last
    std::vector<std::string> want = {"Camera", "Display", "Datum 3", "Datum 0", "Datum 11", "Datum 12",
                                     "EmptyModule", "H_equation", "FieldModule", "MeshLike", "SpanModule", "Container"};
    EXPECT_EQ(hook_log(), want);
}

// Loading replaces what lists held and leaves members the file does not name as they were.
TEST(StateLoader, ListsAreReplacedAndUnnamedMembersKept)
{
    Container a;
    fill_container(a);
    std::string text = save_to_text(a);
    // drop the member "iterUpdate" from the file
    size_t at = text.find("iterUpdate\n250\n");
    ASSERT_NE(at, std::string::npos);
    text.erase(at, std::strlen("iterUpdate\n250\n"));

    Container b;
    fill_container(b);  // lists already hold objects, which the load must delete (ASan checks the leak)
    b.iterUpdate = 42;
    ASSERT_TRUE(load_from_text(b, text));
    EXPECT_EQ(b.iterUpdate, 42);
    EXPECT_EQ(b.pMesh.size(), 2);
    EXPECT_EQ(save_to_text(b).size(), text.size() + std::strlen("iterUpdate\n42\n"));
}

// A copy registers its own members: it saves its own values, also once its source is gone; an
// assignment copies values and leaves the records of both objects where they were.
TEST(ProgramStateFramework, CopiesKeepTheirOwnRecords)
{
    struct Plain final : public ProgramState<Plain, std::tuple<int>, std::tuple<>> {
        int value = 0;
        Plain() : ProgramState(this, {SavedMember<int>(&value, "value")}) {}
        Plain(const Plain& o) : ProgramState(this, {SavedMember<int>(&value, "value")}), value(o.value) {}
        Plain& operator=(const Plain&) = default;
        void after_load() override {}
    };
    auto saved = [](const Plain& p) {
        std::ostringstream os(std::ios::binary);
        p.save_state(os);
        return os.str();
    };
    auto* source = new Plain();
    source->value = 5;
    Plain copy(*source);
    delete source;
    EXPECT_EQ(saved(copy), "value\n5\n");

    Plain assigned;
    assigned = copy;
    assigned.value = 9;
    EXPECT_EQ(saved(copy), "value\n5\n");
    EXPECT_EQ(saved(assigned), "value\n9\n");

    EXPECT_FALSE(state_text::check_line_safe("M1", "SuperMesh::AddMesh"));
    ErrorRecord bad = state_text::check_line_safe("M1\nend type", "SuperMesh::AddMesh");
    EXPECT_EQ(bad.error_code, ERRCODE_INCORRECTSTRING);
    EXPECT_EQ(bad.info(), "SuperMesh::AddMesh");
}

} // namespace
