// What the ferromagnetic and antiferromagnetic meshes share, tested on both kinds: a new mesh,
// the fitted cell counts, the refill of the 0 K Ms scaling from M, a failing module on a configuration
// message, and the value-only messages and GPU switch.

#include "afm_test_support.h"

using namespace afmtest;

namespace {

struct FerromagneticKind {
    using Kind = FMesh;
    using Fixture = FMeshTest;
    static constexpr bool two_sublattices = false;
    static constexpr const char* name = "FMesh";
    static constexpr int mesh_type = MESHTYPE_FERROMAGNETIC;
    static constexpr size_t saved_members = 102;
    // a new mesh's modules, the applied field first
    static std::vector<int> default_modules() { return {MOD_ZEEMAN, MOD_DEMAG, MOD_EXCHANGE}; }
    static constexpr int ms_param = PARAM_MS;
    // the module at index 1 of a new mesh, and its class
    static constexpr int second_module = MOD_DEMAG;
    static constexpr const char* second_module_class = "Demag";
    static MatP<double, double>& Ms(FMesh& mesh) { return mesh.Ms; }
    static double Ms_A_0K(FMesh& mesh) { return mesh.Ms.value_at_0K; }
};

struct AntiferromagneticKind {
    using Kind = AFMesh;
    using Fixture = AFMeshTest;
    static constexpr bool two_sublattices = true;
    static constexpr const char* name = "AFMesh";
    static constexpr int mesh_type = MESHTYPE_ANTIFERROMAGNETIC;
    static constexpr size_t saved_members = 83;
    static std::vector<int> default_modules() { return {MOD_ZEEMAN, MOD_EXCHANGE, MOD_ANIUNI}; }
    static constexpr int ms_param = PARAM_MS_AFM;
    static constexpr int second_module = MOD_EXCHANGE;
    static constexpr const char* second_module_class = "Exch_6ngbr_Neu";
    static MatP<DBL2, double>& Ms(AFMesh& mesh) { return mesh.Ms_AFM; }
    static double Ms_A_0K(AFMesh& mesh) { return mesh.Ms_AFM.value_at_0K.x; }
};

template <typename K>
class MagneticKindTest : public K::Fixture {};

using Kinds = ::testing::Types<FerromagneticKind, AntiferromagneticKind>;
TYPED_TEST_SUITE(MagneticKindTest, Kinds);

}  // namespace

TYPED_TEST(MagneticKindTest, NewMeshIsMagnetisedAlongMinusXWithItsDefaultModules)
{
    using K = TypeParam;
    typename K::Kind mesh(film, DBL3(5e-9), &this->fowner);
    EXPECT_EQ(mesh.error_on_create.error_code, 0);
    EXPECT_EQ(mesh.meshType, K::mesh_type);
    EXPECT_EQ(mesh.displayedPhysicalQuantity, MESHDISPLAY_MAGNETIZATION);
    EXPECT_EQ(module_ids(mesh), K::default_modules());
    EXPECT_EQ(mesh.n, SZ3(8, 4, 2));
    ASSERT_EQ(mesh.M.linear_size(), 64u);
    EXPECT_EQ(mesh.M.get_nonempty_cells(), 64);
    EXPECT_EQ(mesh.Heff.linear_size(), 64u);
    // M along -x; a second sub-lattice antiparallel to it (Ms of both sub-lattices 8e5 A/m)
    for (size_t i = 0; i < 64; i++) ASSERT_EQ(mesh.M[i], DBL3(-8e5, 0, 0));
    if (K::two_sublattices) {
        ASSERT_EQ(mesh.M2.linear_size(), 64u);
        EXPECT_EQ(mesh.Heff2.linear_size(), 64u);
        for (size_t i = 0; i < 64; i++) ASSERT_EQ(mesh.M2[i], DBL3(8e5, 0, 0));
    }
    EXPECT_EQ(equation_of(mesh).messages, std::vector<int>({CONFIGCHANGE_SIMULATIONLOADED}));
    EXPECT_EQ(mesh.saved_member_names().size(), K::saved_members);
    EXPECT_EQ(mesh.schema_mismatch(K::name), "");
}

TYPED_TEST(MagneticKindTest, CellCountsAndFittedCellSize)
{
    using K = TypeParam;
    struct Case {
        Rect rect;
        DBL3 h;
        SZ3 n;
    };
    // half cells round away from zero; thinner than half a cell: one cell of the thickness
    const Case cases[] = {{Rect(DBL3(), DBL3(20e-9, 20e-9, 1e-9)), DBL3(3e-9), SZ3(7, 7, 1)},
                          {Rect(DBL3(), DBL3(25e-9, 20e-9, 2e-9)), DBL3(10e-9, 10e-9, 5e-9), SZ3(3, 2, 1)}};
    for (const Case& c : cases) {
        typename K::Kind mesh(c.rect, c.h, &this->fowner);
        EXPECT_EQ(mesh.n, c.n);
        EXPECT_DOUBLE_EQ(mesh.h.x, c.rect.size().x / c.n.x);
        EXPECT_DOUBLE_EQ(mesh.h.z, c.rect.size().z);
        EXPECT_EQ(mesh.M.n, mesh.n);
        EXPECT_EQ(mesh.Heff.n, mesh.n);
        if (K::two_sublattices) {
            EXPECT_EQ(mesh.M2.n, mesh.n);
            EXPECT_EQ(mesh.Heff2.n, mesh.n);
        }
        else {
            EXPECT_EQ(mesh.M2.linear_size(), 0u);
            EXPECT_EQ(mesh.Heff2.linear_size(), 0u);
        }
    }
}

TYPED_TEST(MagneticKindTest, MagnetisationMessageFillsZeroMsScaling)
{
    using K = TypeParam;
    typename K::Kind mesh(film, DBL3(5e-9), &this->fowner);
    auto& Ms = K::Ms(mesh);
    ASSERT_EQ(mesh.set_meshparam_var(K::ms_param, 2, "0.9, 1.1; 7").error_code, 0);
    ASSERT_EQ(Ms.s_scaling.linear_size(), mesh.M.linear_size());
    mesh.M.delrect(Rect(DBL3(), DBL3(5e-9, 5e-9, 5e-9)));  // cell 0 empty
    mesh.M[5] = DBL3(0, 4e5, 0);
    Ms.s_scaling[0] = 0.0;
    Ms.s_scaling[5] = 0.0;
    const double other = Ms.s_scaling[6];
    ASSERT_EQ(mesh.UpdateConfiguration(CONFIGCHANGE_MAGNETISATION).error_code, 0);
    EXPECT_EQ(Ms.s_scaling[0], 0.0);
    // relative to the 0 K value (of sub-lattice A)
    EXPECT_DOUBLE_EQ(Ms.s_scaling[5], 4e5 / K::Ms_A_0K(mesh));
    EXPECT_DOUBLE_EQ(Ms.s_scaling[5], 0.5);
    EXPECT_EQ(Ms.s_scaling[6], other);

    // a zero magnitude scales nothing
    Ms.s_scaling[5] = 0.0;
    Ms.fill_zero_scaling_from_magnitude(mesh.M, 0.0);
    Ms.fill_zero_scaling_from_magnitude(mesh.M, std::nan(""));
    EXPECT_EQ(Ms.s_scaling[5], 0.0);
}

TYPED_TEST(MagneticKindTest, ModuleErrorStopsLaterModulesAndEquationWithTheMeshContext)
{
    using K = TypeParam;
    register_module(K::second_module, K::second_module_class,
                    [](MeshBase* m) -> Modules* { return new FailingConfigModule(m, K::second_module); });
    typename K::Kind mesh(film, DBL3(5e-9), &this->fowner);
    this->fowner.add("m", &mesh);
    ASSERT_EQ(module_ids(mesh)[0], MOD_ZEEMAN);
    ASSERT_EQ(module_ids(mesh)[1], K::second_module);
    const size_t eq_before = equation_of(mesh).messages.size();
    const size_t third_before = test_module(mesh, 2)->messages.size();
    ErrorRecord e = mesh.UpdateConfiguration(CONFIGCHANGE_MODULEADDED);
    EXPECT_EQ(e.error_code, ERRCODE_INCORRECTMODCONFIG);
    EXPECT_EQ(joined(e), std::string(K::name) + "(m) > FailingConfigModule");
    EXPECT_EQ(test_module(mesh, 0)->messages.back(), CONFIGCHANGE_MODULEADDED);
    EXPECT_EQ(test_module(mesh, 2)->messages.size(), third_before);
    EXPECT_EQ(equation_of(mesh).messages.size(), eq_before);
}

TYPED_TEST(MagneticKindTest, ValueOnlyMessagesAndGpuSwitchReachModulesAndEquation)
{
    using K = TypeParam;
    typename K::Kind mesh(film, DBL3(5e-9), &this->fowner);
    this->fowner.add("m", &mesh);
    ASSERT_EQ(mesh.SetBaseTemperatureEquation("300 + Ss", 0).error_code, 0);
    ASSERT_TRUE(mesh.T_equation.is_set());
    const size_t eq_messages = equation_of(mesh).messages.size();
    mesh.UpdateConfigurationValues(CONFIGCHANGE_NEWSTAGE);
    EXPECT_FALSE(mesh.T_equation.is_set());
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(test_module(mesh, i)->value_messages, std::vector<int>({CONFIGCHANGE_NEWSTAGE})) << i;
    EXPECT_EQ(equation_of(mesh).messages.size(), eq_messages);

    // no GPU twin on this machine: the switch reaches the equation and the modules only
    EXPECT_EQ(mesh.SetGPUState(true).error_code, 0);
    EXPECT_EQ(mesh.SetGPUState(false).error_code, 0);
    EXPECT_EQ(equation_of(mesh).gpu_states, std::vector<bool>({true, false}));
    EXPECT_EQ(mesh.pMeshBaseCUDA, nullptr);
    EXPECT_EQ(mesh.mesh_context(K::name), std::string(K::name) + "(m)");
}
