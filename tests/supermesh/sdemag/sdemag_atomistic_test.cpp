// Atomistic meshes in the super-mesh demag: their moments join the convolution as the
// magnetisation muB mu_s / V, and they take the field; the multilayered convolution, which does
// not take them, is refused while one exists.

#include "atomistic/Atom_Mesh_Cubic.h"
#include "atomistic/Atom_Modules.h"
#include "sdemag_test_support.h"

using namespace sdtest;
using demag_test::prism_factors;

namespace {

constexpr double MUB = 9.27400968e-24;

class SDemagAtomisticTest : public SDemagTest {
protected:
    void SetUp() override
    {
        SDemagTest::SetUp();
        register_atomistic_modules();
    }

    Atom_Mesh_Cubic* atom(const std::string& name) { return dynamic_cast<Atom_Mesh_Cubic*>((*sm)[name]); }

    // the magnetisation of moments mu_s along u in cells of volume V
    static DBL3 moment_magnetisation(const Atom_Mesh_Cubic& a, const DBL3& u)
    {
        const DBL3 h = a.M1.h;
        return u * (MUB * a.mu_s.current_value / (h.x * h.y * h.z));
    }
};

}  // namespace

TEST_F(SDemagAtomisticTest, UniformPrismsGiveThePrismFactors)
{
    const DBL3 u = DBL3(1.0, 2.0, 3.0) / std::sqrt(14.0);
    for (bool with_ferromagnet : {false, true}) {
        SetUp();
        std::vector<MeshSpec> specs{{"atoms", MESHTYPE_ATOMCUBIC, box(DBL3(0, 0, 0), DBL3(4, 2, 1)), DBL3(0.25 * nm)}};
        if (with_ferromagnet) specs.push_back({"fm", MESHTYPE_FERROMAGNETIC, box(DBL3(4, 0, 0), DBL3(8, 2, 1)), DBL3(0.5 * nm)});
        build(specs);
        ASSERT_FALSE(sm->SetFMSMeshCellsize(DBL3(0.5 * nm)));
        Atom_Mesh_Cubic* a = atom("atoms");
        ASSERT_TRUE(a);
        if (!a->IsModuleSet(MOD_DEMAG)) {
            ASSERT_FALSE(sm->AddModule("atoms", MOD_DEMAG));
        }
        SDemag* sd = add_sdemag();
        ASSERT_TRUE(sd);
        // the mesh's own demag gives way, and the module computes on the super-mesh grid
        EXPECT_FALSE(a->IsModuleSet(MOD_DEMAG));
        EXPECT_FALSE(sd->Get_Multilayered_Convolution());

        const DBL3 M = moment_magnetisation(*a, u);
        for (size_t i = 0; i < a->M1.linear_size(); i++) a->M1[i] = u * a->mu_s.current_value;
        set_uniform(M);
        ASSERT_FALSE(sm->InitializeAllModules());
        a->Heff1.set(DBL3());
        const double e = evaluate();

        // the volume-weighted mean field over the whole cuboid, and the energy density
        const DBL3 N = prism_factors(with_ferromagnet ? DBL3(8 * nm, 2 * nm, 1 * nm) : DBL3(4 * nm, 2 * nm, 1 * nm));
        DBL3 H = a->Heff1.average_nonempty(Rect()) * 0.5;
        if (with_ferromagnet) H += mean_field() * 0.5;
        else H = a->Heff1.average_nonempty(Rect());
        const std::string where = with_ferromagnet ? "beside a ferromagnet" : "alone";
        EXPECT_NEAR(H.x, -N.x * M.x, 1e-9 * M.norm()) << where;
        EXPECT_NEAR(H.y, -N.y * M.y, 1e-9 * M.norm()) << where;
        EXPECT_NEAR(H.z, -N.z * M.z, 1e-9 * M.norm()) << where;
        const double expected = MU0 / 2 * (N.x * M.x * M.x + N.y * M.y * M.y + N.z * M.z * M.z);
        EXPECT_NEAR(e, expected, 1e-9 * expected) << where;

        // the multilayered settings are refused while the atomistic mesh exists
        for (ErrorRecord r : {sd->Set_Multilayered_Convolution(true), sd->Set_n_common(SZ3(8, 4, 2)),
                              sd->Set_2D_Multilayered_Convolution(1), sd->Use_Default_n(true)})
            EXPECT_EQ(r.error_code, ERRCODE_INCORRECTCONFIG) << where;
        EXPECT_FALSE(sd->Get_Multilayered_Convolution());
        EXPECT_FALSE(sd->Set_Multilayered_Convolution(false));
    }
}

// An atomistic mesh added under the multilayered convolution turns the module to the super-mesh
// grid, so that its moments are not left without a demagnetising field.
TEST_F(SDemagAtomisticTest, AtomisticMeshAddedLaterJoinsOnTheSuperMeshGrid)
{
    build({{"fm", MESHTYPE_FERROMAGNETIC, box(DBL3(0, 0, 0), DBL3(4, 2, 1)), DBL3(0.5 * nm)}});
    SDemag* sd = add_sdemag();
    ASSERT_TRUE(sd);
    ASSERT_TRUE(sd->Get_Multilayered_Convolution());
    ASSERT_FALSE(sm->AddMesh("atoms", MESHTYPE_ATOMCUBIC, box(DBL3(4, 0, 0), DBL3(8, 2, 1))));
    EXPECT_FALSE(sd->Get_Multilayered_Convolution());
    EXPECT_TRUE(SDemag::layers_of(mesh("fm")).empty());

    Atom_Mesh_Cubic* a = atom("atoms");
    set_uniform(DBL3(Ms, 0, 0));
    for (size_t i = 0; i < a->M1.linear_size(); i++) a->M1[i] = DBL3(a->mu_s.current_value, 0, 0);
    ASSERT_FALSE(sm->InitializeAllModules());
    a->Heff1.set(DBL3());
    evaluate();
    // the atomistic prism magnetised along +x feels mostly its own field, along -x; beyond its end
    // face its stray field points along +x, so the ferromagnet beside it along x feels less of -x
    EXPECT_LT(a->Heff1.average_nonempty(Rect()).x, 0.0);
    const double with_atoms = mean_field().x;
    a->M1.set(DBL3());
    evaluate();
    EXPECT_GT(with_atoms, mean_field().x);
}
