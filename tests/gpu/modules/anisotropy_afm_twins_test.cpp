// The four anisotropy twins against their CPU modules on an antiferromagnetic mesh: both
// sub-lattices' fields added to Heff and Heff2, the energy and the four display arrays (only on
// the sub-step that completes a time step), the module torque, the tensorial terms of each
// sub-lattice; and a twin without the two-sub-lattice form refused on such a mesh.

#include "afm_module_twin_support.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ErrorReporter.h"
#include "meshes/FMesh.h"
#include "meshes/MeshDefs.h"
#include "modules/Anisotropy_Biaxial.h"
#include "modules/Anisotropy_Cubic.h"
#include "modules/Anisotropy_Tensorial.h"
#include "modules/Anisotropy_Uniaxial.h"
#include "modules/LocalModuleCUDA.h"
#include "modules/LocalModuleData.h"

namespace anisotropy_afm_twins_test {

using namespace afm_module_twin;

struct Kind {
    const char* name;
    int id;
    std::function<Modules*(Mesh*)> make;
};

const Kind kinds[] = {
    {"uniaxial", MOD_ANIUNI, [](Mesh* m) -> Modules* { return new Anisotropy_Uniaxial(m); }},
    {"biaxial", MOD_ANIBI, [](Mesh* m) -> Modules* { return new Anisotropy_Biaxial(m); }},
    {"cubic", MOD_ANICUBI, [](Mesh* m) -> Modules* { return new Anisotropy_Cubic(m); }},
    {"tensorial", MOD_ANITENS, [](Mesh* m) -> Modules* { return new Anisotropy_Tensorial(m); }},
};

// Terms of orders 0 to 6 for sub-lattice A, and another list for B: a kernel that took the
// wrong list for either sub-lattice gives another field.
const std::vector<DBL4> terms_A = {DBL4(-1, 2, 0, 0), DBL4(0.5, 1, 1, 2), DBL4(2, 2, 2, 0),  DBL4(3e3, 1, 0, 0),
                                   DBL4(1.5, 2, 2, 2), DBL4(0.7, 0, 0, 1), DBL4(4e2, 0, 0, 0)};
const std::vector<DBL4> terms_B = {DBL4(1, 0, 2, 0), DBL4(-0.8, 2, 1, 1), DBL4(-2e3, 0, 1, 0), DBL4(0.6, 4, 0, 2)};

using GpuAnisotropyAFM = GpuAFMModuleTest;

TEST_F(GpuAnisotropyAFM, TwinsGiveTheCpuFieldsEnergyAndDisplayArraysOfBothSublattices)
{
    make_mesh();
    mesh->Kt = terms_A;
    mesh->Kt2 = terms_B;
    for (const Kind& kind : kinds) {
        std::unique_ptr<Modules> module(kind.make(mesh.get()));
        show(kind.id);
        const AFMModuleResult cpu = cpu_result(*module);
        // the sub-lattices differ, so a twin that gave B the field of A would fail
        ASSERT_GT(largest(cpu.Module_Heff2), 0.0) << kind.name;
        const DBL3 cpu_torque = module->GetTorque(Rect());
        ASSERT_GT(cpu_torque.norm(), 0.0) << kind.name;

        to_gpu(*module, kind.name);
        expect_twin_equals_cpu(*module, cpu, kind.name);
        // the torque of sub-lattice A's own field on the twin's M, as the CPU module gives it
        const DBL3 gpu_torque = module->GetTorque(Rect());
        EXPECT_NEAR((gpu_torque - cpu_torque).norm(), 0.0, 1e-5 * cpu_torque.norm()) << kind.name;
        to_cpu(*module);
    }
}

// Equal sub-lattices (the same Ms, constants and terms) with M2 = -M: every term here is of even
// order, so the two fields are opposite, the two energy densities equal, and the energy is the
// mean density of one sub-lattice.
TEST_F(GpuAnisotropyAFM, EqualAntiparallelSublatticesShareOneEnergy)
{
    make_mesh();
    mesh->Ms_AFM.clear_t_scaling();
    mesh->Ms_AFM.clear_s_scaling();
    mesh->K1_AFM.clear_t_scaling();
    mesh->K1_AFM.clear_s_scaling();
    mesh->K2_AFM.clear_t_scaling();
    mesh->K3_AFM.clear_s_scaling();
    for (auto* p : {&mesh->Ms_AFM, &mesh->K1_AFM, &mesh->K2_AFM, &mesh->K3_AFM}) {
        const double a = p->value_at_0K.x;
        p->value_at_0K = p->current_value = DBL2(a, a);
    }
    for (std::size_t i = 0; i < mesh->M.linear_size(); i++) mesh->M2[i] = -mesh->M[i];
    // even orders only: each term is unchanged under M -> -M
    mesh->Kt = mesh->Kt2 = {DBL4(-1, 2, 0, 0), DBL4(2, 2, 2, 0), DBL4(1.5, 2, 2, 2), DBL4(0.4, 0, 4, 0)};
    for (const Kind& kind : kinds) {
        std::unique_ptr<Modules> module(kind.make(mesh.get()));
        show(kind.id);
        to_gpu(*module, kind.name);
        ModulesCUDA& twin = *module->pModuleCUDA;
        ASSERT_EQ(twin.Initialize().error_code, 0) << kind.name;
        gpu_update(twin, true);
        const VEC<DBL3> HA = gpu_copy(twin.Module_Heff), HB = gpu_copy(twin.Module_Heff2);
        const VEC<double> eA = gpu_copy(twin.Module_energy), eB = gpu_copy(twin.Module_energy2);
        const double scale = largest(HA), escale = largest(eA);
        ASSERT_GT(scale, 0.0) << kind.name;
        double sum = 0.0;
        int bad = 0;
        for (std::size_t i = 0; i < HA.linear_size(); i++) {
            if ((HA[i] + HB[i]).norm() > 1e-6 * scale || std::fabs(eA[i] - eB[i]) > 1e-6 * escale) bad++;
            sum += eA[i];
        }
        EXPECT_EQ(bad, 0) << kind.name;
        EXPECT_NEAR(module->GetEnergy(), sum / mesh->M.get_nonempty_cells(), 1e-5 * escale) << kind.name;
        to_cpu(*module);
    }
}

// The tensorial twin copies Kt and Kt2 to its two arrays; a sub-lattice without terms gets no
// field while the other keeps its own.
TEST_F(GpuAnisotropyAFM, TensorialTermsOfEachSublatticeReachTheTwin)
{
    make_mesh();
    mesh->Kt = terms_A;
    mesh->Kt2 = {};
    Anisotropy_Tensorial module(mesh.get());
    show(MOD_ANITENS);
    const AFMModuleResult cpu = cpu_result(module);
    expect_close(Heff2_before, cpu.Heff2, "no terms of B on the CPU");

    to_gpu(module, "tensorial");
    using V = cuVEC<cuVAL4<float>>;
    ASSERT_EQ(module.pModuleCUDA->Initialize().error_code, 0);
    EXPECT_EQ(get_gpu_value(mesh->pMeshCUDA->Kt.dev().member(&V::n)).dim(), terms_A.size());
    EXPECT_EQ(get_gpu_value(mesh->pMeshCUDA->Kt2.dev().member(&V::n)).dim(), 0u);
    expect_twin_equals_cpu(module, cpu, "terms of A only");
    to_cpu(module);
}

// A twin whose kernels have only the ferromagnetic form: refused on the antiferromagnetic
// mesh's twin, with an error that is not of the critical kind (which would reload the last file),
// and accepted on a ferromagnetic one.
class FerromagneticOnlyTwin : public LocalModuleCUDA {
public:
    explicit FerromagneticOnlyTwin(MeshCUDA* pMeshCUDA)
        : LocalModuleCUDA(pMeshCUDA, "FerromagneticOnlyTwin", MOD_ANIUNI, DATA_E_ANIS, SublatticeForms::ferromagnetic_only)
    {}
    void UpdateField() override {}
};

TEST_F(GpuAnisotropyAFM, ATwinWithoutTheTwoSublatticeFormIsRefused)
{
    make_mesh();
    ASSERT_EQ(mesh->SetGPUState(true).error_code, 0);
    {
        FerromagneticOnlyTwin twin(mesh->pMeshCUDA);
        EXPECT_NE(twin.error_on_create.error_code, 0);
        EXPECT_NE(ErrorReporter::error_kind(twin.error_on_create.error_code), ERRKIND_CRITICAL);
        EXPECT_NE(twin.error_on_create.info().find("aniuni: no GPU form yet"), std::string::npos) << twin.error_on_create.info();
    }
    // through the module: no twin kept, so the module stays on the CPU with the refusal
    Anisotropy_Uniaxial module(mesh.get());
    const ErrorRecord refused = module.make_twin<FerromagneticOnlyTwin>(ErrorRecord(std::string("test")), mesh->pMeshCUDA);
    EXPECT_NE(refused.error_code, 0);
    EXPECT_EQ(module.pModuleCUDA, nullptr);

    gpumoduletest::StepOwner fm_owner;
    FMesh fm(Rect(DBL3(), DBL3(20e-9, 10e-9, 5e-9)), DBL3(5e-9), &fm_owner);
    ASSERT_EQ(fm.SetGPUState(true).error_code, 0);
    {
        FerromagneticOnlyTwin twin(fm.pMeshCUDA);
        EXPECT_EQ(twin.error_on_create.error_code, 0);
    }
    ASSERT_EQ(fm.SetGPUState(false).error_code, 0);
}

} // namespace anisotropy_afm_twins_test
