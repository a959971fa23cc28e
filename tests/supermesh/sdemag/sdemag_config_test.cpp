// The super-mesh demag's configuration: layers created and deleted with the mode, per-z-layer
// modules, the rectangle normalisation, messages that change nothing, settings, periodic
// images, exclusion, and the saved state with its layers.

#include <sstream>

#include "sdemag_test_support.h"

using namespace sdtest;
using demag_test::prism_factors;

namespace {

int modules_of(MeshBase* m, int id)
{
    int count = 0;
    for (int i = 0; i < m->pMod.size(); i++) count += m->pMod.get_id_from_index(i).x == id;
    return count;
}

}  // namespace

TEST_F(SDemagTest, SavedMembersMatchTheSchema)
{
    SDemag sd(sm.get());
    EXPECT_EQ(sd.schema_mismatch("SDemag"), "");
    SDemag_Demag layer(mesh("permalloy"));
    EXPECT_EQ(layer.schema_mismatch("SDemag_Demag"), "");
}

// A new module is multilayered with the default common grid: one layer in every magnetic mesh
// (none in a metal one), no per-mesh demag left; switching modes deletes and re-creates them.
TEST_F(SDemagTest, ModeSwitchesCreateAndDeleteTheLayers)
{
    build({{"fm", MESHTYPE_FERROMAGNETIC, box(DBL3(0, 0, 0), DBL3(40, 20, 10)), DBL3(5 * nm)},
           {"afm", MESHTYPE_ANTIFERROMAGNETIC, box(DBL3(50, 0, 0), DBL3(70, 40, 5)), DBL3(5 * nm)},
           {"metal", MESHTYPE_METAL, box(DBL3(0, 30, 0), DBL3(20, 40, 5)), DBL3(5 * nm)}});
    if (!mesh("fm")->IsModuleSet(MOD_DEMAG)) {
        ASSERT_FALSE(sm->AddModule("fm", MOD_DEMAG));
    }
    SDemag* sd = add_sdemag();
    ASSERT_TRUE(sd);
    EXPECT_TRUE(sd->use_multilayered_convolution);
    EXPECT_EQ(sm->GetMultilayerConvolutionFlag(), 1);
    EXPECT_EQ(sd->n_common, SZ3(8, 8, 2));
    EXPECT_EQ(sm->GetCommonCellCount(), SZ3(8, 8, 2));
    EXPECT_EQ(modules_of(mesh("fm"), MOD_SDEMAG_DEMAG), 1);
    EXPECT_EQ(modules_of(mesh("afm"), MOD_SDEMAG_DEMAG), 1);
    EXPECT_EQ(modules_of((*sm)["metal"], MOD_SDEMAG_DEMAG), 0);
    EXPECT_EQ(modules_of(mesh("fm"), MOD_DEMAG), 0);
    ASSERT_EQ(sd->pSDemag_Demag.size(), 2u);
    EXPECT_EQ(sd->FFT_Spaces_Input.size(), 2u);
    EXPECT_EQ(sd->kernel_collection.size(), 2u);
    ASSERT_FALSE(sm->InitializeAllModules());
    EXPECT_EQ(sd->Rect_collection.size(), 2u);

    ASSERT_FALSE(sd->Set_Multilayered_Convolution(false));
    EXPECT_EQ(sm->GetMultilayerConvolutionFlag(), 0);
    for (const char* name : {"fm", "afm"}) {
        EXPECT_EQ(modules_of((*sm)[name], MOD_SDEMAG_DEMAG), 0) << name;
        EXPECT_EQ(modules_of((*sm)[name], MOD_DEMAG), 0) << name;
    }
    EXPECT_TRUE(sd->pSDemag_Demag.empty() && sd->Rect_collection.empty() && sd->FFT_Spaces_Input.empty());
    EXPECT_EQ(sd->n, sm->n_fm);
    ASSERT_FALSE(sm->InitializeAllModules());
    EXPECT_TRUE(sd->afm_present);
    EXPECT_EQ(sd->sm_Vals.size(), sm->n_fm);

    ASSERT_FALSE(sd->Set_Multilayered_Convolution(true));
    EXPECT_EQ(modules_of(mesh("fm"), MOD_SDEMAG_DEMAG), 1);
    EXPECT_EQ(modules_of(mesh("afm"), MOD_SDEMAG_DEMAG), 1);
    EXPECT_FALSE(sd->sm_Vals.linear_size());
    EXPECT_EQ(sd->n, SZ3(1, 1, 1));
    ASSERT_FALSE(sm->InitializeAllModules());
}

// force_2d_convolution 2: one layer module per z cell layer (adding one with force keeps the
// others), one-cell-thick rectangles that keep their thickness, the prism field; fewer z cells
// make the surplus layers go.
TEST_F(SDemagTest, PerZLayerModulesFollowTheCellCountAlongZ)
{
    build({{"a", MESHTYPE_FERROMAGNETIC, box(DBL3(0, 0, 0), DBL3(40, 20, 20)), DBL3(5 * nm)}});
    SDemag* sd = add_sdemag();
    ASSERT_FALSE(sd->Set_2D_Multilayered_Convolution(2));
    Mesh* a = mesh("a");
    std::vector<SDemag_Demag*> layers = SDemag::layers_of(a);
    ASSERT_EQ(layers.size(), 4u);
    for (int j = 0; j < 4; j++) {
        EXPECT_EQ(layers[j]->layer_number_2d, j);
        EXPECT_EQ(layers[j]->pSDemag, sd);
    }
    EXPECT_EQ(sd->n_common.z, 1u);

    const DBL3 m = DBL3(0.0, 0.6, 0.8) * Ms;
    set_uniform(m);
    ASSERT_FALSE(sm->InitializeAllModules());
    ASSERT_EQ(sd->Rect_collection.size(), 4u);
    for (int j = 0; j < 4; j++) {
        EXPECT_NEAR(sd->Rect_collection[j].s.z, 5 * nm * j, 1e-20);
        EXPECT_NEAR(sd->Rect_collection[j].e.z, 5 * nm * (j + 1), 1e-20);
        EXPECT_TRUE(layers[j]->do_transfer);
    }
    evaluate();
    const DBL3 N = prism_factors(DBL3(40, 20, 20) * nm), H = mean_field();
    EXPECT_NEAR(H.y, -N.y * m.y, 1e-9 * Ms);
    EXPECT_NEAR(H.z, -N.z * m.z, 1e-9 * Ms);

    ASSERT_FALSE(a->SetMeshCellsize(DBL3(5 * nm, 5 * nm, 10 * nm)));
    layers = SDemag::layers_of(a);
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0]->layer_number_2d, 0);
    EXPECT_EQ(layers[1]->layer_number_2d, 1);
    EXPECT_EQ(sd->pSDemag_Demag, layers);
    set_uniform(m);
    ASSERT_FALSE(sm->InitializeAllModules());
    evaluate();
    EXPECT_NEAR(mean_field().z, -N.z * m.z, 1e-9 * Ms);
}

// In a 3D multilayered convolution every rectangle gets the largest extent, growing backwards
// from its end unless it would then start below the smallest start.
TEST_F(SDemagTest, RectanglesAreNormalisedToTheLargestExtent)
{
    build({{"a", MESHTYPE_FERROMAGNETIC, box(DBL3(0, 0, 0), DBL3(40, 20, 10)), DBL3(5 * nm)},
           {"b", MESHTYPE_FERROMAGNETIC, box(DBL3(10, 30, 20), DBL3(20, 40, 40)), DBL3(5 * nm)}});
    SDemag* sd = add_sdemag();
    set_uniform(DBL3(Ms, 0, 0));
    ASSERT_FALSE(sm->InitializeAllModules());
    EXPECT_EQ(sd->n_common, SZ3(8, 4, 4));
    ASSERT_EQ(sd->Rect_collection.size(), 2u);
    const Rect a = sd->Rect_collection[0], b = sd->Rect_collection[1];
    auto near = [](const DBL3& v, const DBL3& w) {
        return std::fabs(v.x - w.x) < 1e-20 && std::fabs(v.y - w.y) < 1e-20 && std::fabs(v.z - w.z) < 1e-20;
    };
    EXPECT_TRUE(near(a.s, DBL3(0, 0, 0) * nm) && near(a.e, DBL3(40, 20, 20) * nm));
    EXPECT_TRUE(near(b.s, DBL3(0, 20, 20) * nm) && near(b.e, DBL3(40, 40, 40) * nm));
}

// Shape and parameter-value messages change no size, list or layer.
TEST_F(SDemagTest, ShapeAndValueMessagesChangeNothing)
{
    build({{"a", MESHTYPE_FERROMAGNETIC, box(DBL3(0, 0, 0), DBL3(40, 20, 10)), DBL3(5 * nm)},
           {"b", MESHTYPE_FERROMAGNETIC, box(DBL3(0, 0, 10), DBL3(20, 20, 15)), DBL3(5 * nm)}});
    SDemag* sd = add_sdemag();
    set_uniform(DBL3(Ms, 0, 0));
    ASSERT_FALSE(sm->InitializeAllModules());
    const std::vector<SDemag_Demag*> layers = sd->pSDemag_Demag;
    const std::vector<Rect> rects = sd->Rect_collection;
    for (int message : {CONFIGCHANGE_MESHSHAPE, CONFIGCHANGE_PARAMVALUE}) {
        ASSERT_FALSE(sd->UpdateConfiguration(message));
        EXPECT_TRUE(sd->initialized) << message;
        EXPECT_EQ(sd->pSDemag_Demag, layers);
        EXPECT_EQ(sd->Rect_collection, rects);
        for (SDemag_Demag* layer : layers) EXPECT_TRUE(layer->initialized);
    }
}

TEST_F(SDemagTest, CommonCellCountSettings)
{
    build({{"a", MESHTYPE_FERROMAGNETIC, box(DBL3(0, 0, 0), DBL3(40, 20, 10)), DBL3(5 * nm)}});
    SDemag* sd = add_sdemag();
    struct Case {
        SZ3 n;
        int force_2d;
    } cases[] = {{SZ3(64, 32, 1), 1}, {SZ3(64, 32, 4), 0}};
    for (const Case& c : cases) {
        ASSERT_FALSE(sd->Set_n_common(c.n));
        EXPECT_EQ(sd->n_common, c.n);
        EXPECT_EQ(sd->force_2d_convolution, c.force_2d);
        EXPECT_FALSE(sd->use_default_n);
        EXPECT_EQ(SDemag::layers_of(mesh("a")).size(), 1u);
    }
    ASSERT_FALSE(sd->Use_Default_n(false));
    EXPECT_EQ(sd->n_common, SZ3(64, 32, 4));
    ASSERT_FALSE(sd->Use_Default_n(true));
    EXPECT_EQ(sd->n_common, SZ3(8, 4, 2));
}

// Periodic images reach the meshes' magnetisation, and go when the module goes (with its layers).
TEST_F(SDemagTest, DestroyingTheModuleClearsThePeriodicFlagsItSet)
{
    build({{"a", MESHTYPE_FERROMAGNETIC, box(DBL3(0, 0, 0), DBL3(40, 20, 10)), DBL3(5 * nm)},
           {"b", MESHTYPE_FERROMAGNETIC, box(DBL3(0, 0, 10), DBL3(40, 20, 20)), DBL3(5 * nm)}});
    SDemag* sd = add_sdemag();
    ASSERT_FALSE(sd->Set_PBC(INT3(1, 0, 0)));
    EXPECT_EQ(sd->Get_PBC(), INT3(1, 0, 0));
    EXPECT_EQ(sm->Get_Demag_PBC_Images(nullptr), INT3(1, 0, 0));
    for (Mesh* m : meshes()) EXPECT_EQ(m->Get_Magnetic_PBC_X(), 1);
    set_uniform(DBL3(Ms, 0, 0));
    ASSERT_FALSE(sm->InitializeAllModules());
    for (SDemag_Demag* layer : sd->pSDemag_Demag) EXPECT_EQ(layer->pbc_images, INT3(1, 0, 0));

    ASSERT_FALSE(sm->DelModule("supermesh", MOD_SDEMAG));
    for (Mesh* m : meshes()) {
        EXPECT_EQ(m->Get_Magnetic_PBC_X(), 0);
        EXPECT_EQ(modules_of(m, MOD_SDEMAG_DEMAG), 0);
    }
}

// An excluded mesh loses its layer and takes no part; the others go on.
TEST_F(SDemagTest, ExcludedMeshLosesItsLayer)
{
    build({{"a", MESHTYPE_FERROMAGNETIC, box(DBL3(0, 0, 0), DBL3(40, 20, 10)), DBL3(5 * nm)},
           {"b", MESHTYPE_FERROMAGNETIC, box(DBL3(0, 0, 20), DBL3(40, 20, 30)), DBL3(5 * nm)}});
    SDemag* sd = add_sdemag();
    mesh("b")->exclude_from_multiconvdemag = true;
    ASSERT_FALSE(sm->UpdateConfiguration(CONFIGCHANGE_DEMAGOPTIONS));
    EXPECT_EQ(modules_of(mesh("b"), MOD_SDEMAG_DEMAG), 0);
    ASSERT_EQ(sd->pSDemag_Demag.size(), 1u);
    EXPECT_EQ(sd->pSDemag_Demag[0]->pMesh, mesh("a"));

    const DBL3 m = DBL3(0, 0, Ms);
    set_uniform(m);
    ASSERT_FALSE(sm->InitializeAllModules());
    evaluate();
    const DBL3 N = prism_factors(DBL3(40, 20, 10) * nm);
    double sum = 0.0;
    for (size_t i = 0; i < mesh("a")->Heff.linear_size(); i++) sum += mesh("a")->Heff[i].z;
    EXPECT_NEAR(sum / (double)mesh("a")->Heff.linear_size(), -N.z * m.z, 1e-9 * Ms);
    for (size_t i = 0; i < mesh("b")->Heff.linear_size(); i++) ASSERT_EQ(mesh("b")->Heff[i], DBL3());
}

// Save, load, save: the same text; the loaded layers are attached to the loaded module and not
// duplicated.
TEST_F(SDemagTest, SavedStateRoundTripsWithItsLayers)
{
    build({{"a", MESHTYPE_FERROMAGNETIC, box(DBL3(0, 0, 0), DBL3(40, 20, 10)), DBL3(5 * nm)},
           {"b", MESHTYPE_FERROMAGNETIC, box(DBL3(0, 0, 10), DBL3(40, 20, 30)), DBL3(5 * nm)}});
    SDemag* sd = add_sdemag();
    ASSERT_FALSE(sd->Set_2D_Multilayered_Convolution(2));
    ASSERT_FALSE(sd->Set_PBC(INT3(0, 2, 0)));
    std::ostringstream os;
    sm->save_state(os);
    const std::string first = os.str();
    ASSERT_NE(first.find("SDemag_Demag"), std::string::npos);

    SuperMesh loaded;
    std::istringstream is(first + "end type\n");
    ASSERT_TRUE(loaded.load_state(is));
    SDemag* lsd = dynamic_cast<SDemag*>(loaded.FindSuperMeshModule(MOD_SDEMAG));
    ASSERT_TRUE(lsd);
    EXPECT_EQ(lsd->force_2d_convolution, 2);
    EXPECT_EQ(lsd->Get_PBC(), INT3(0, 2, 0));
    EXPECT_EQ(SDemag::layers_of(loaded["a"]).size(), 2u);
    EXPECT_EQ(SDemag::layers_of(loaded["b"]).size(), 4u);
    ASSERT_EQ(lsd->pSDemag_Demag.size(), 6u);
    for (SDemag_Demag* layer : lsd->pSDemag_Demag) EXPECT_EQ(layer->pSDemag, lsd);
    EXPECT_EQ(dynamic_cast<Mesh*>(loaded["a"])->Get_Magnetic_PBC_Y(), 2);
    ASSERT_FALSE(loaded.InitializeAllModules());

    std::ostringstream again;
    loaded.save_state(again);
    EXPECT_EQ(again.str(), first);
}

// Single mode: a mesh deleted and made again without any change of the super-mesh grid leaves no
// stale entry in the transfer.
TEST_F(SDemagTest, SingleModeForgetsADeletedMesh)
{
    build({{"a", MESHTYPE_FERROMAGNETIC, box(DBL3(0, 0, 0), DBL3(40, 20, 10)), DBL3(5 * nm)},
           {"b", MESHTYPE_FERROMAGNETIC, box(DBL3(0, 0, 10), DBL3(40, 20, 20)), DBL3(5 * nm)},
           {"c", MESHTYPE_FERROMAGNETIC, box(DBL3(0, 0, 20), DBL3(40, 20, 30)), DBL3(5 * nm)}});
    SDemag* sd = add_sdemag();
    ASSERT_FALSE(sd->Set_Multilayered_Convolution(false));
    const DBL3 m(0, 0, Ms);
    set_uniform(m);
    ASSERT_FALSE(sm->InitializeAllModules());
    evaluate();
    const SZ3 grid = sm->n_fm;

    ASSERT_FALSE(sm->DelMesh("c"));
    ASSERT_FALSE(sm->AddMesh("c", MESHTYPE_FERROMAGNETIC, box(DBL3(0, 0, 20), DBL3(40, 20, 30))));
    ASSERT_FALSE(mesh("c")->SetMeshCellsize(DBL3(5 * nm)));
    ASSERT_EQ(sm->n_fm, grid);
    set_uniform(m);
    mesh("c")->M.set(DBL3());
    ASSERT_FALSE(sm->InitializeAllModules());
    evaluate();
    // a and b now form the magnetised cuboid
    const DBL3 N = prism_factors(DBL3(40, 20, 20) * nm);
    double sum = 0.0;
    size_t cells = 0;
    for (const char* name : {"a", "b"}) {
        for (size_t i = 0; i < mesh(name)->Heff.linear_size(); i++) sum += mesh(name)->Heff[i].z;
        cells += mesh(name)->Heff.linear_size();
    }
    EXPECT_NEAR(sum / (double)cells, -N.z * m.z, 1e-9 * Ms);
}

// The first layer module's display field shows the field of all layers of its mesh (here four
// per-z layers), and its energy change follows from it; with the field shown but not the energy,
// the empty energy array is never written.
TEST_F(SDemagTest, DisplayFieldOfTheFirstLayerShowsAllLayers)
{
    build({{"a", MESHTYPE_FERROMAGNETIC, box(DBL3(0, 0, 0), DBL3(40, 20, 20)), DBL3(5 * nm)}});
    SDemag* sd = add_sdemag();
    ASSERT_FALSE(sd->Set_2D_Multilayered_Convolution(2));
    Mesh* a = mesh("a");
    a->Module_Heff_Display = MOD_SDEMAG_DEMAG;
    a->Module_Energy_Display = 0;
    set_M(a, [](const DBL3& r) { return DBL3(std::cos(r.x / (10 * nm)), 0.5, std::sin(r.z / (10 * nm))) * Ms; });
    ASSERT_FALSE(sm->InitializeAllModules());
    std::vector<SDemag_Demag*> layers = SDemag::layers_of(a);
    ASSERT_EQ(layers.size(), 4u);
    ASSERT_EQ(layers[0]->Module_Heff.size(), a->n);
    EXPECT_FALSE(layers[0]->Module_energy.linear_size());
    for (size_t j = 1; j < layers.size(); j++) EXPECT_FALSE(layers[j]->Module_Heff.linear_size());

    evaluate();
    for (size_t i = 0; i < a->Heff.linear_size(); i++) {
        const DBL3 d = layers[0]->Module_Heff[i] - a->Heff[i];
        ASSERT_LT(std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)}), 1e-9 * Ms) << i;
    }
    const int c = 5;
    const double V = a->h.x * a->h.y * a->h.z;
    const double e_cell = -MU0 * V * (a->Heff[c] * a->M[c]);
    EXPECT_NEAR(layers[0]->GetEnergyChange(c, DBL3()), e_cell, 1e-9 * std::fabs(e_cell));
    EXPECT_EQ(layers[0]->GetEnergyChange(c, a->M[c]), 0.0);
    EXPECT_EQ(layers[1]->GetEnergyChange(c, DBL3()), 0.0);
}
