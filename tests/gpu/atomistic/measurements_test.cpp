// Measurements of an atomistic mesh whose moments live on the device: each equals the CPU
// mesh's form on the same moments to float rounding.

#include "atom_gpu_support.h"

#include <cfloat>

namespace atom_gpu_test {
namespace {

class AtomMeasurementsOnGpu : public AtomGpuTest {};

// two meshes with the same skyrmion, one on the device: charge, averages, extremes, histograms
TEST_F(AtomMeasurementsOnGpu, MeasurementsEqualTheCpuForms)
{
    const SZ3 n(80, 80, 1);
    const double h = 0.5 * nm;
    Atom_Mesh_Cubic* m[2];
    for (int k = 0; k < 2; k++) {
        m[k] = &add_mesh(n, h, DBL3(0, 0, 1), DBL3(0, 0, 2e5), 2.0, 0.2);
        m[k]->SetSkyrmion(-1, 1, Rect(DBL3(5 * nm, 5 * nm, 0), DBL3(35 * nm, 35 * nm, 0.5 * nm)));
        m[k]->SetBaseTemperature(50.0);
    }
    Atom_Mesh_Cubic& gpu = *m[0];
    Atom_Mesh_Cubic& cpu = *m[1];
    select(ODE_LLG, EVAL_RK4);
    const double dT = 1e-13;
    fix_step(dT);
    // one step on the CPU for both (the dM/dt averages need a step), then the first to the device
    ASSERT_TRUE(step());
    ASSERT_FALSE(ode.SetGPUState(true));
    ASSERT_FALSE(atom->SetGPUState(true));
    ASSERT_FALSE(gpu.SetGPUState(true));
    ASSERT_NE(gpu.paMeshCUDA, nullptr);

    const double q = gpu.GetTopologicalCharge(Rect());
    EXPECT_NEAR(std::fabs(q), 1.0, 1e-2);
    EXPECT_NEAR(q, cpu.GetTopologicalCharge(Rect()), 1e-5);
    // the density, computed on the device into the custom scalar array
    gpu.Compute_TopoChargeDensity();
    cpu.Compute_TopoChargeDensity();
    ASSERT_EQ(gpu.cust_sca.linear_size(), cpu.cust_sca.linear_size());
    for (std::size_t i = 0; i < cpu.cust_sca.linear_size(); i++) ASSERT_NEAR(gpu.cust_sca[i], cpu.cust_sca[i], 1e-6) << i;
    const Rect part(DBL3(2 * nm, 3 * nm, 0), DBL3(12 * nm, 18 * nm, 0.5 * nm));
    // a rectangle of uniform moments has no charge
    EXPECT_NEAR(gpu.GetTopologicalCharge(Rect(DBL3(), DBL3(4 * nm, 40 * nm, 0.5 * nm))), 0.0, 1e-6);
    auto near3 = [](const DBL3& a, const DBL3& b, double tol) {
        EXPECT_NEAR(a.x, b.x, tol);
        EXPECT_NEAR(a.y, b.y, tol);
        EXPECT_NEAR(a.z, b.z, tol);
    };
    near3(gpu.GetAverageMoment(part), cpu.GetAverageMoment(part), 1e-6);
    const DBL2 a = gpu.GetMomentZMinMax(part), b = cpu.GetMomentZMinMax(part);
    EXPECT_NEAR(a.x, b.x, 1e-6);
    EXPECT_NEAR(a.y, b.y, 1e-6);
    // dM/dt over the last step, from the equation's saved moments: to the rounding of the two
    // float moments whose difference it is
    const double rounding = 4 * FLT_EPSILON * 2.0 / dT;
    const DBL3 dmdt = cpu.Average_dmdt(Rect());
    ASSERT_GT(dmdt.norm(), 100 * rounding);
    near3(gpu.Average_dmdt(Rect()), dmdt, rounding);
    const DBL3 mxdmdt = cpu.Average_mxdmdt(Rect());
    near3(gpu.Average_mxdmdt(Rect()), mxdmdt, rounding);
    near3(gpu.Average_dmdt(part), cpu.Average_dmdt(part), rounding);
    const DBL3 th = cpu.GetThermodynamicAverageMagnetization(part);
    near3(gpu.GetThermodynamicAverageMagnetization(part), th, 1e-6 * th.norm());

    std::vector<double> xg, pg, xc, pc;
    double ming = 0, maxg = 0, minc = 0, maxc = 0;
    ASSERT_TRUE(gpu.Get_ThAvHistogram(xg, pg, 20, ming, maxg, INT3(2, 2, 1)));
    ASSERT_TRUE(cpu.Get_ThAvHistogram(xc, pc, 20, minc, maxc, INT3(2, 2, 1)));
    ASSERT_EQ(pg.size(), pc.size());
    for (std::size_t i = 0; i < pc.size(); i++) EXPECT_NEAR(pg[i], pc[i], 1e-6) << i;

    // at 0 K no moment carries a weight: (0, 0, 0), as on the CPU
    gpu.SetBaseTemperature(0.0);
    EXPECT_EQ(gpu.GetThermodynamicAverageMagnetization(Rect()), DBL3());

    // the displayed moments, sampled on the device at full and at half detail
    gpu.displayedPhysicalQuantity = MESHDISPLAY_MOMENT;
    for (double detail : {0.0, 2 * h}) {
        (void)gpu.FetchOnScreenPhysicalQuantity(detail, false);
        const VEC_VC<VAL3<float>>& shown = *gpu.paMeshCUDA->pdisplay_vec_vc;
        ASSERT_EQ(shown.n, detail == 0.0 ? n : SZ3(n.x / 2, n.y / 2, 1)) << detail;
        if (detail != 0.0) continue;
        for (std::size_t i = 0; i < shown.linear_size(); i++) {
            const VAL3<float> v = shown[i];
            ASSERT_LT((DBL3(v.x, v.y, v.z) - cpu.M1[i]).norm(), 1e-6) << i;
        }
    }
    const Any shown = gpu.GetAverageDisplayedMeshValue(Rect());
    near3(static_cast<DBL3>(shown), cpu.GetAverageMoment(Rect()), 1e-6);
}

} // namespace
} // namespace atom_gpu_test
