// Measurements taken on the GPU twin of a magnetic mesh equal those the CPU mesh takes from the
// same state: displayed-quantity averages and profiles (with the running average), the array
// averages, extrema and histograms, the topological charge and its density, the dm/dt averages.

#include "gpu_mesh_test_support.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "mesh_cells_support.h"
#include "meshes/AFMesh.h"
#include "meshes/AFMeshCUDA.h"
#include "meshes/DWFit.h"
#include "meshes/DWFitCUDA.h"
#include "meshes/FMesh.h"
#include "meshes/FMeshCUDA.h"
#include "meshes/Mesh_Shape.h"
#include "meshes/ModulesCUDA.h"

using namespace gpumeshtest;

namespace {

const Rect meas_film(DBL3(), DBL3(80e-9, 40e-9, 10e-9));

// a varied magnetisation with holes, and a field that differs from it
void prepare_state(FMesh& mesh)
{
    mesh.SetRandomMag(3);
    mesh.M.delrect(Rect(DBL3(20e-9, 10e-9, 0), DBL3(35e-9, 25e-9, 10e-9)));
    for (std::size_t i = 0; i < mesh.Heff.linear_size(); i++) mesh.Heff[i] = DBL3(1e3 * (i % 7), -2e3, 5e2 * (i % 3));
}

double tolerance(const DBL3& v) { return 2e-6 * std::fmax(v.norm(), 1.0); }

// Néel skyrmion of radius R and wall width w at centre c (in-plane positions), core down in a film magnetised up
void neel_skyrmion(VEC_VC<DBL3>& M, double Ms, DBL3 c, double R, double w)
{
    for (int k = 0; k < (int)M.n.z; k++)
        for (int j = 0; j < (int)M.n.y; j++)
            for (int i = 0; i < (int)M.n.x; i++) {
                const DBL3 p((i + 0.5) * M.h.x - c.x, (j + 0.5) * M.h.y - c.y, 0);
                const double r = std::sqrt(p.x * p.x + p.y * p.y);
                // theta from pi at the centre to 0 far away
                const double theta = 2.0 * std::atan2(std::sinh(R / w), std::sinh(r / w));
                const double phi = std::atan2(p.y, p.x);
                M[i + (j + k * (int)M.n.y) * (int)M.n.x] =
                    DBL3(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)) * Ms;
            }
}

} // namespace

// Each quantity of the displayed-quantity groups: the twin's average over a rectangle and over
// the whole mesh equals the CPU mesh's; with a module's field shown, Heff still averages the
// total field
TEST_F(GpuMeshTest, DisplayedQuantityAveragesEqualTheCpu)
{
    FMesh mesh(meas_film, cell, &owner);
    prepare_state(mesh);
    // a temperature array with holes of its own and varied values
    ASSERT_TRUE(mesh.Temp.assign(mesh.h, mesh.meshRect, 300.0));
    mesh.Temp.delrect(Rect(DBL3(50e-9, 0, 0), DBL3(60e-9, 20e-9, 10e-9)));
    for (std::size_t i = 0; i < mesh.Temp.linear_size(); i++)
        if (mesh.Temp.is_not_empty((int)i)) mesh.Temp[i] = 280.0 + double(i % 11);
    const Rect part(DBL3(5e-9, 5e-9, 0), DBL3(60e-9, 30e-9, 5e-9));
    const int vector_quantities[] = {MESHDISPLAY_MAGNETIZATION, MESHDISPLAY_MAGNETIZATION12, MESHDISPLAY_EFFECTIVEFIELD,
                                     MESHDISPLAY_EFFECTIVEFIELD12};
    const int scalar_quantities[] = {MESHDISPLAY_TEMPERATURE, MESHDISPLAY_MAGNETIZATION2, MESHDISPLAY_VOLTAGE, MESHDISPLAY_MOMENT};
    std::vector<DBL3> expected;
    std::vector<double> expected_sca;
    for (const Rect& r : {Rect(), part}) {
        for (int q : vector_quantities) {
            mesh.displayedPhysicalQuantity = q;
            expected.push_back(mesh.GetAverageDisplayedMeshValue(r).convert_to<DBL3>());
        }
        for (int q : scalar_quantities) {
            mesh.displayedPhysicalQuantity = q;
            expected_sca.push_back(mesh.GetAverageDisplayedMeshValue(r).convert_to<double>());
        }
    }
    ASSERT_GT(expected_sca[0], 280.0);
    ASSERT_EQ(mesh.SetGPUState(true).error_code, 0);
    // a module's field shown: the averages stay those of the total field
    mesh.Module_Heff_Display = MOD_EXCHANGE;
    std::size_t e = 0, es = 0;
    for (const Rect& r : {Rect(), part}) {
        for (int q : vector_quantities) {
            mesh.displayedPhysicalQuantity = q;
            const DBL3 v = mesh.GetAverageDisplayedMeshValue(r).convert_to<DBL3>();
            EXPECT_NEAR((v - expected[e]).norm(), 0.0, tolerance(expected[e])) << "quantity " << q << " case " << e;
            e++;
        }
        for (int q : scalar_quantities) {
            mesh.displayedPhysicalQuantity = q;
            EXPECT_NEAR(mesh.GetAverageDisplayedMeshValue(r).convert_to<double>(), expected_sca[es], 1e-5 * 300.0) << "quantity " << q;
            es++;
        }
    }
    // the array averages and extrema
    ASSERT_EQ(mesh.SetGPUState(false).error_code, 0);
    const DBL3 avg = mesh.GetAverageMagnetization(part);
    const DBL2 mm = mesh.GetMagnetizationMinMax(Rect()), mz = mesh.GetMagnetizationZMinMax(part);
    ASSERT_EQ(mesh.SetGPUState(true).error_code, 0);
    EXPECT_NEAR((mesh.GetAverageMagnetization(part) - avg).norm(), 0.0, tolerance(avg));
    const DBL2 gmm = mesh.GetMagnetizationMinMax(Rect()), gmz = mesh.GetMagnetizationZMinMax(part);
    EXPECT_NEAR(gmm.x, mm.x, 1e-6 * mm.y);
    EXPECT_NEAR(gmm.y, mm.y, 1e-6 * mm.y);
    EXPECT_NEAR(gmz.x, mz.x, 1e-6 * mm.y);
    EXPECT_NEAR(gmz.y, mz.y, 1e-6 * mm.y);
    ASSERT_EQ(mesh.SetGPUState(false).error_code, 0);
}

// An average over a list of shapes taken while the mesh runs on the GPU is the shapes' average,
// as on the CPU (not the rectangle's)
TEST_F(GpuMeshTest, AnAverageOverShapesOnTheGpuAveragesTheShapes)
{
    FMesh mesh(meas_film, cell, &owner);
    prepare_state(mesh);
    mesh.displayedPhysicalQuantity = MESHDISPLAY_MAGNETIZATION;
    const std::vector<ShapeSpec> shapes{
        ShapeSpec(SHAPEKIND_RECT, DBL3(20e-9, 20e-9, 10e-9), DBL3(60e-9, 20e-9, 5e-9), DBL3(), INT3(1, 1, 1), DBL3(), SHAPEMETHOD_ADD)};
    const DBL3 expected = mesh.GetAverageDisplayedMeshValue(Rect(), shapes).convert_to<DBL3>();
    const DBL3 whole = mesh.GetAverageDisplayedMeshValue(Rect()).convert_to<DBL3>();
    ASSERT_GT((expected - whole).norm(), 1e-3 * mesh.Ms.current_value);
    ASSERT_EQ(mesh.SetGPUState(true).error_code, 0);
    // the twin's state, changed on the device, is what the shapes average
    cuVEC_VC<cuReal3>::scale_values(mesh.pMeshCUDA->M.dev(), 0.5f);
    const DBL3 v = mesh.GetAverageDisplayedMeshValue(Rect(), shapes).convert_to<DBL3>();
    EXPECT_NEAR((v - expected * 0.5).norm(), 0.0, tolerance(expected));
    ASSERT_EQ(mesh.SetGPUState(false).error_code, 0);
}

namespace {

// a module twin that only holds display arrays
class DisplayOnlyTwin : public ModulesCUDA {
public:
    ErrorRecord Initialize() override { return ErrorRecord(); }
    void Uninitialize() override { initialized = false; }
    ErrorRecord UpdateConfiguration(int) override { return ErrorRecord(); }
    void UpdateConfigurationValues(int) override {}
    void UpdateField() override {}
};

} // namespace

// The shown module's energy density: its average over a rectangle and over shapes, and its
// profile, come from the module's twin while the mesh runs on the GPU, as the CPU takes them
// from the module's own array
TEST_F(GpuMeshTest, TheShownModulesEnergyIsMeasuredFromItsTwin)
{
    FMesh mesh(meas_film, cell, &owner);
    module_config().want_energy_display = true;
    ASSERT_EQ(mesh.AddModule(MOD_DMEXCHANGE).error_code, 0);
    mesh.InitializeAllModules();
    Modules* module = mesh.GetModule(MOD_DMEXCHANGE);
    ASSERT_TRUE(module && module->Module_energy.linear_size());
    for (std::size_t i = 0; i < module->Module_energy.linear_size(); i++) module->Module_energy[i] = i % 9 ? 1e3 * double(1 + i % 7) : 0.0;
    mesh.Module_Energy_Display = MOD_DMEXCHANGE;
    mesh.displayedPhysicalQuantity = MESHDISPLAY_ENERGY;
    const Rect part(DBL3(5e-9, 5e-9, 0), DBL3(60e-9, 30e-9, 5e-9));
    const std::vector<ShapeSpec> shapes{
        ShapeSpec(SHAPEKIND_RECT, DBL3(20e-9, 20e-9, 10e-9), DBL3(60e-9, 20e-9, 5e-9), DBL3(), INT3(1, 1, 1), DBL3(), SHAPEMETHOD_ADD)};
    const double whole = mesh.GetAverageDisplayedMeshValue(Rect()).convert_to<double>();
    const double in_part = mesh.GetAverageDisplayedMeshValue(part).convert_to<double>();
    const double in_shapes = mesh.GetAverageDisplayedMeshValue(Rect(), shapes).convert_to<double>();
    std::vector<DBL3>* pv = nullptr;
    std::vector<double>* ps = nullptr;
    DBL3 st(0.0);
    const DBL3 start(1e-9, 12e-9, 2e-9), end(79e-9, 12e-9, 2e-9);
    mesh.GetPhysicalQuantityProfile(start, end, 5e-9, st, pv, ps, false, false);
    ASSERT_NE(ps, nullptr);
    const std::vector<double> cpu_profile = *ps;

    ASSERT_EQ(mesh.SetGPUState(true).error_code, 0);
    DisplayOnlyTwin twin;
    ASSERT_EQ(twin.UpdateModuleDisplayArrays(cuReal3(mesh.h), cuRect(mesh.meshRect), false, true, false).error_code, 0);
    ASSERT_TRUE(cuVEC<float>::copy_from_cpu(twin.Module_energy.dev(), module->Module_energy));
    module->pModuleCUDA = &twin;
    // the CPU array no longer holds the live values
    for (std::size_t i = 0; i < module->Module_energy.linear_size(); i++) module->Module_energy[i] = -1.0;
    EXPECT_NEAR(mesh.GetAverageDisplayedMeshValue(Rect()).convert_to<double>(), whole, 1e-6 * whole);
    EXPECT_NEAR(mesh.GetAverageDisplayedMeshValue(part).convert_to<double>(), in_part, 1e-6 * whole);
    EXPECT_NEAR(mesh.GetAverageDisplayedMeshValue(Rect(), shapes).convert_to<double>(), in_shapes, 1e-6 * whole);
    pv = nullptr;
    ps = nullptr;
    st = DBL3(0.0);
    mesh.GetPhysicalQuantityProfile(start, end, 5e-9, st, pv, ps, false, false);
    EXPECT_EQ(pv, nullptr);
    ASSERT_NE(ps, nullptr);
    ASSERT_EQ(ps->size(), cpu_profile.size());
    for (std::size_t i = 0; i < cpu_profile.size(); i++) EXPECT_NEAR((*ps)[i], cpu_profile[i], 1e-6 * whole) << i;
    module->pModuleCUDA = nullptr;
    ASSERT_EQ(mesh.SetGPUState(false).error_code, 0);
}

// Profiles: one point for start = end; each profile equals the CPU's; three identical averaged
// profiles read back give that profile and the next averaging call starts again; a change of
// step restarts with the new count; switching off hands the running average to the CPU mesh
TEST_F(GpuMeshTest, ProfilesAndTheirRunningAverageEqualTheCpu)
{
    FMesh mesh(meas_film, cell, &owner);
    prepare_state(mesh);
    mesh.displayedPhysicalQuantity = MESHDISPLAY_MAGNETIZATION;
    const DBL3 start(2.2e-9, 12.3e-9, 2.5e-9), end(77.9e-9, 31.7e-9, 2.5e-9), stencil(5e-9, 10e-9, 4e-9);
    std::vector<DBL3>* pv = nullptr;
    std::vector<double>* ps = nullptr;
    DBL3 st = stencil;
    mesh.GetPhysicalQuantityProfile(start, end, 4e-9, st, pv, ps, false, false);
    ASSERT_NE(pv, nullptr);
    const std::vector<DBL3> cpu = *pv;
    // a stencil of more cells than the profile has points (one reduction per point on the GPU)
    // whose box touches three cells along y
    const DBL3 wide(5e-9, 10e-9, 5e-9);
    DBL3 st1 = wide;
    pv = nullptr;
    mesh.GetPhysicalQuantityProfile(start, start, 4e-9, st1, pv, ps, false, false);
    ASSERT_NE(pv, nullptr);
    const DBL3 cpu_point = (*pv)[0];

    ASSERT_EQ(mesh.SetGPUState(true).error_code, 0);
    auto profile = [&](DBL3 s, DBL3 e, double step, bool avg, bool read, DBL3 stc = DBL3()) {
        pv = nullptr;
        ps = nullptr;
        if (stc.is_null()) stc = stencil;
        mesh.GetPhysicalQuantityProfile(s, e, step, stc, pv, ps, avg, read);
    };
    profile(start, start, 4e-9, false, false, wide);
    ASSERT_NE(pv, nullptr);
    EXPECT_EQ(ps, nullptr);
    ASSERT_EQ(pv->size(), 1u);
    EXPECT_NEAR(((*pv)[0] - cpu_point).norm(), 0.0, tolerance(cpu_point));

    profile(start, end, 4e-9, false, false);
    ASSERT_NE(pv, nullptr);
    ASSERT_EQ(pv->size(), cpu.size());
    for (std::size_t i = 0; i < cpu.size(); i++) EXPECT_NEAR(((*pv)[i] - cpu[i]).norm(), 0.0, tolerance(cpu[i])) << i;

    // a different profile first, then after a read three identical ones
    for (int round = 0; round < 2; round++) {
        profile(start, end, 4e-9, false, true);
        for (int i = 0; i < 3; i++) {
            profile(start, end, 4e-9, true, false);
            EXPECT_EQ(pv, nullptr);
        }
        EXPECT_EQ(mesh.profile_average_count, 3);
        profile(start, end, 4e-9, false, true);
        ASSERT_NE(pv, nullptr);
        ASSERT_EQ(pv->size(), cpu.size());
        for (std::size_t i = 0; i < cpu.size(); i++) EXPECT_NEAR(((*pv)[i] - cpu[i]).norm(), 0.0, tolerance(cpu[i])) << i;
        EXPECT_EQ(mesh.profile_average_count, 0);
    }
    // a new step: the average restarts with the new count
    profile(start, end, 4e-9, true, false);
    profile(start, end, 8e-9, true, false);
    EXPECT_EQ(mesh.profile_average_count, 1);
    EXPECT_EQ(mesh.pMeshCUDA->cu_profile_average_vec.size(), cuVEC<cuReal3>::profile_point_count(cuReal3(start), cuReal3(end), 8e-9f));
    ASSERT_EQ(mesh.SetGPUState(false).error_code, 0);
    EXPECT_EQ(mesh.profile_average_vec.size(), cuVEC<cuReal3>::profile_point_count(cuReal3(start), cuReal3(end), 8e-9f));
}

// A quantity without a GPU array of its own (a custom scalar) is profiled on the CPU and sets
// only the scalar pointer; the energy of a module without field leaves both pointers alone
TEST_F(GpuMeshTest, AScalarProfileSetsOnlyTheScalarPointer)
{
    FMesh mesh(meas_film, cell, &owner);
    ASSERT_TRUE(mesh.cust_sca.assign(mesh.h, mesh.meshRect, 2.5));
    mesh.displayedPhysicalQuantity = MESHDISPLAY_CUSTOM_SCA;
    ASSERT_EQ(mesh.SetGPUState(true).error_code, 0);
    std::vector<DBL3>* pv = nullptr;
    std::vector<double>* ps = nullptr;
    DBL3 st(0.0);
    mesh.GetPhysicalQuantityProfile(DBL3(1e-9, 1e-9, 1e-9), DBL3(70e-9, 1e-9, 1e-9), 5e-9, st, pv, ps, false, false);
    ASSERT_NE(ps, nullptr);
    EXPECT_EQ(pv, nullptr);
    ASSERT_FALSE(ps->empty());
    EXPECT_DOUBLE_EQ((*ps)[0], 2.5);
    ASSERT_EQ(mesh.SetGPUState(false).error_code, 0);
}

// Topological charge: 0 and zero density for a uniform meas_film; a Néel skyrmion away from the
// centre gives -1 within 1e-3, equal to the CPU's, and its density equals the CPU density
TEST_F(GpuMeshTest, TopologicalChargeAndDensityEqualTheCpu)
{
    const Rect layer(DBL3(), DBL3(240e-9, 240e-9, 1e-9));
    FMesh mesh(layer, DBL3(1e-9), &owner);
    const double Ms = mesh.Ms.current_value;
    mesh.SetMagAngle(0, 0, Rect());
    ASSERT_EQ(mesh.SetGPUState(true).error_code, 0);
    EXPECT_EQ(mesh.GetTopologicalCharge(Rect()), 0.0);
    mesh.Compute_TopoChargeDensity();
    for (std::size_t i = 0; i < mesh.cust_sca.linear_size(); i++) ASSERT_EQ(mesh.cust_sca[i], 0.0) << i;
    ASSERT_EQ(mesh.SetGPUState(false).error_code, 0);

    // the wall width spans enough cells for the discrete charge to reach 1 within 1e-3
    for (const DBL3 centre : {DBL3(120e-9, 120e-9, 0), DBL3(117.3e-9, 123.6e-9, 0)}) {
        neel_skyrmion(mesh.M, Ms, centre, 36e-9, 18e-9);
        const double cpu_q = mesh.GetTopologicalCharge(Rect());
        const Rect quarter(DBL3(), DBL3(120e-9, 120e-9, 1e-9));
        const double cpu_part = mesh.GetTopologicalCharge(quarter);
        mesh.Compute_TopoChargeDensity();
        const VEC<double> cpu_density = mesh.cust_sca;
        ASSERT_EQ(mesh.SetGPUState(true).error_code, 0);
        const double q = mesh.GetTopologicalCharge(Rect());
        EXPECT_NEAR(std::fabs(q), 1.0, 1e-3) << "CPU " << cpu_q;
        EXPECT_NEAR(q, cpu_q, 1e-5);
        EXPECT_NEAR(mesh.GetTopologicalCharge(quarter), cpu_part, 1e-5);
        mesh.cust_sca.clear();
        mesh.Compute_TopoChargeDensity();
        ASSERT_EQ(mesh.cust_sca.linear_size(), cpu_density.linear_size());
        double scale = 0.0;
        for (std::size_t i = 0; i < cpu_density.linear_size(); i++) scale = std::fmax(scale, std::fabs(cpu_density[i]));
        for (std::size_t i = 0; i < cpu_density.linear_size(); i++)
            ASSERT_NEAR(mesh.cust_sca[i], cpu_density[i], 1e-5 * scale) << i;
        ASSERT_EQ(mesh.SetGPUState(false).error_code, 0);
    }
}

// Histograms of |M| and of the angle to a direction equal the CPU mesh's
TEST_F(GpuMeshTest, MagnetisationHistogramsEqualTheCpu)
{
    FMesh mesh(meas_film, cell, &owner);
    prepare_state(mesh);
    for (std::size_t i = 0; i < mesh.M.linear_size(); i++)
        if (mesh.M.is_not_empty((int)i)) mesh.M[i] *= 0.5 + 0.5 * double(i % 5) / 4.0;
    std::vector<double> x, p, gx, gp;
    double min = 0, max = 0, gmin = 0, gmax = 0;
    ASSERT_TRUE(mesh.Get_Histogram(x, p, 20, min, max, INT3(2, 2, 1)));
    std::vector<double> ax, ap, gax, gap;
    double amin = 0, amax = 0, gamin = 0, gamax = 0;
    ASSERT_TRUE(mesh.Get_AngHistogram(ax, ap, 10, amin, amax, INT3(1), DBL3(0, 0, 1)));
    ASSERT_EQ(mesh.SetGPUState(true).error_code, 0);
    ASSERT_TRUE(mesh.Get_Histogram(gx, gp, 20, gmin, gmax, INT3(2, 2, 1)));
    ASSERT_TRUE(mesh.Get_AngHistogram(gax, gap, 10, gamin, gamax, INT3(1), DBL3(0, 0, 1)));
    ASSERT_EQ(mesh.SetGPUState(false).error_code, 0);
    EXPECT_NEAR(gmax, max, 1e-6 * max);
    EXPECT_NEAR(gamax, amax, 1e-5);
    ASSERT_EQ(gp.size(), p.size());
    ASSERT_EQ(gap.size(), ap.size());
    for (std::size_t i = 0; i < p.size(); i++) {
        EXPECT_NEAR(gx[i], x[i], 1e-6 * max) << i;
        EXPECT_NEAR(gp[i], p[i], 1e-6) << i;
    }
    for (std::size_t i = 0; i < ap.size(); i++) EXPECT_NEAR(gap[i], ap[i], 1e-6) << i;
}

namespace {

// a stand-in for the equation twin's record: its saved magnetisation and last step
struct SavedStep {
    cu_obj<cuVEC<cuReal3>> sM1, sM1_2;
    cu_obj<float> dT_last;
    template <typename Record>
    void publish(cu_obj<Record>& record, const VEC<DBL3>& saved, const VEC<DBL3>* saved2, float dT)
    {
        ASSERT_TRUE(cuVEC<cuReal3>::set_from_cpu(sM1.dev(), saved));
        ASSERT_EQ(set_gpu_value(dT_last.dev(), dT), cudaSuccess);
        set_gpu_value(record.dev().member(&Record::psM1), sM1.dev().device_address());
        set_gpu_value(record.dev().member(&Record::pdT_last), dT_last.dev().device_address());
        if constexpr (requires { &Record::psM1_2; }) {
            if (saved2) {
                ASSERT_TRUE(cuVEC<cuReal3>::set_from_cpu(sM1_2.dev(), *saved2));
            }
            set_gpu_value(record.dev().member(&Record::psM1_2), saved2 ? sM1_2.dev().device_address() : static_cast<cuVEC<cuReal3>*>(nullptr));
        }
    }
};

// (M - saved) / dT / |M| (or m x that) averaged over the non-empty cells of a box
DBL3 expected_dmdt(const VEC_VC<DBL3>& M, const VEC<DBL3>& saved, double dT, const Box& box, bool cross)
{
    DBL3 sum;
    int count = 0;
    for (int k = box.s.z; k < box.e.z; k++)
        for (int j = box.s.y; j < box.e.y; j++)
            for (int i = box.s.x; i < box.e.x; i++) {
                const int idx = i + (j + k * (int)M.n.y) * (int)M.n.x;
                if (!M.is_not_empty(idx)) continue;
                const double norm = M[idx].norm();
                const DBL3 d = (M[idx] - saved[idx]) / dT / norm;
                sum += cross ? (M[idx] / norm) ^ d : d;
                count++;
            }
    return count ? sum / count : DBL3();
}

} // namespace

// dm/dt averages from the saved magnetisation of the last step, for both sub-lattices of an
// antiferromagnetic mesh and for a ferromagnetic one; a box holding one empty cell, or no
// equation twin, gives (0, 0, 0)
TEST_F(GpuMeshTest, DmdtAveragesFromTheSavedStep)
{
    FMesh mesh(meas_film, cell, &owner);
    prepare_state(mesh);
    VEC<DBL3> saved(mesh.h, mesh.meshRect);
    for (std::size_t i = 0; i < saved.linear_size(); i++) saved[i] = mesh.M[i] * 0.98 + DBL3(1e3, -2e3, 5e2);
    const double dT = 1e-13;
    const Rect part(DBL3(5e-9, 5e-9, 0), DBL3(60e-9, 30e-9, 5e-9));
    const Box box = mesh.M.box_from_rect_max(part);
    ASSERT_EQ(mesh.SetGPUState(true).error_code, 0);
    FMeshCUDA& twin = *dynamic_cast<FMeshCUDA*>(mesh.pMeshCUDA);
    EXPECT_EQ(mesh.Average_dmdt(Rect()), DBL3());
    {
        cu_obj<ManagedDiffEqFMCUDA> record;
        SavedStep step;
        step.publish(record, saved, nullptr, static_cast<float>(dT));
        twin.diffeq_record = record.dev();
        for (bool cross : {false, true}) {
            const DBL3 e = expected_dmdt(mesh.M, saved, dT, box, cross);
            const DBL3 g = cross ? mesh.Average_mxdmdt(part) : mesh.Average_dmdt(part);
            EXPECT_NEAR((g - e).norm(), 0.0, 1e-4 * e.norm()) << cross;
        }
        // the empty cell of the hole
        const Rect hole_cell(DBL3(26e-9, 16e-9, 1e-9), DBL3(29e-9, 19e-9, 4e-9));
        EXPECT_EQ(mesh.Average_dmdt(hole_cell), DBL3());
        EXPECT_EQ(mesh.Average_mxdmdt(hole_cell), DBL3());
        twin.diffeq_record = cu_ptr<ManagedDiffEqFMCUDA>();
    }
    ASSERT_EQ(mesh.SetGPUState(false).error_code, 0);

    AFMesh af(meas_film, cell, &owner);
    af.SetRandomMag(4);
    VEC<DBL3> saved2(af.h, af.meshRect);
    for (std::size_t i = 0; i < saved.linear_size(); i++) {
        saved[i] = af.M[i] * 0.99 + DBL3(-1e3, 2e3, 0);
        saved2[i] = af.M2[i] * 1.01 + DBL3(0, 1e3, -3e3);
    }
    ASSERT_EQ(af.SetGPUState(true).error_code, 0);
    AFMeshCUDA& aftwin = *dynamic_cast<AFMeshCUDA*>(af.pMeshCUDA);
    {
        cu_obj<ManagedDiffEqAFMCUDA> record;
        SavedStep step;
        step.publish(record, saved, &saved2, static_cast<float>(dT));
        aftwin.diffeq_record = record.dev();
        for (bool cross : {false, true}) {
            const DBL3 e = expected_dmdt(af.M, saved, dT, box, cross), e2 = expected_dmdt(af.M2, saved2, dT, box, cross);
            const DBL3 g = cross ? af.Average_mxdmdt(part) : af.Average_dmdt(part);
            const DBL3 g2 = cross ? af.Average_mxdmdt2(part) : af.Average_dmdt2(part);
            EXPECT_NEAR((g - e).norm(), 0.0, 1e-4 * e.norm()) << cross;
            EXPECT_NEAR((g2 - e2).norm(), 0.0, 1e-4 * e2.norm()) << cross;
        }
        aftwin.diffeq_record = cu_ptr<ManagedDiffEqAFMCUDA>();
    }
    ASSERT_EQ(af.SetGPUState(false).error_code, 0);
}

namespace {

// the GPU fit of a profile of (position, value) points
DBL2 gpu_fit(DWRunTimeFit& fit, const std::vector<DBL2>& profile)
{
    DWRunTimeFitCUDA* gpu = fit.gpu_part();
    EXPECT_NE(gpu, nullptr);
    if (!gpu) return DBL2();
    cu_arr<cuVAL2<float>>& target = gpu->resize_profile(profile.size());
    EXPECT_EQ(target.size(), profile.size());
    std::vector<cuVAL2<float>> values(profile.size());
    for (std::size_t i = 0; i < profile.size(); i++) values[i] = cuVAL2<float>(VAL2<float>((float)profile[i].x, (float)profile[i].y));
    EXPECT_EQ(cudaMemcpy(target.data().device_address(), values.data(), values.size() * sizeof(cuVAL2<float>), cudaMemcpyHostToDevice),
              cudaSuccess);
    const std::optional<DBL2> result = gpu->FitDomainWall((float)(profile.back().x - profile.front().x));
    EXPECT_TRUE(result.has_value());
    return result.value_or(DBL2());
}

std::vector<DBL2> wall_profile(double x0, double D, int points, double spacing)
{
    std::vector<DBL2> p;
    for (int i = 0; i < points; i++) p.push_back(DBL2(i * spacing, -std::tanh(3.14159265358979 * (i * spacing - x0) / D)));
    return p;
}

} // namespace

// The GPU wall fit: an ideal wall gives its centre within a cell and its width within 3 %, as
// the CPU fit; a flat profile and too short a profile give (0, 0); a noisy profile crossing the
// mid value three times gives the mean of the three crossings, as on the CPU
TEST_F(GpuMeshTest, DomainWallFitOnTheGpuEqualsTheCpuFit)
{
    DWRunTimeFit cpu, fit;
    // in nm, as floats hold them well; the fit is linear in the positions' unit
    const std::vector<DBL2> wall = wall_profile(50.0, 10.0, 101, 1.0);
    const DBL2 c = cpu.FitDomainWall(wall), g = gpu_fit(fit, wall);
    EXPECT_NEAR(g.x, 50.0, 1.0);
    EXPECT_NEAR(g.y, 10.0, 0.3);
    EXPECT_NEAR(g.x, c.x, 1e-3);
    EXPECT_NEAR(g.y, c.y, 1e-3 * c.y);
    // a steep wall whose points all lie beyond |C| = 0.9
    const std::vector<DBL2> steep = wall_profile(50.3, 1.5, 101, 1.0);
    const DBL2 cs = cpu.FitDomainWall(steep), gs = gpu_fit(fit, steep);
    EXPECT_GT(cs.y, 0.0);
    EXPECT_NEAR(gs.x, cs.x, 1e-3);
    EXPECT_NEAR(gs.y, cs.y, 1e-3 * cs.y);

    std::vector<DBL2> flat(40);
    for (int i = 0; i < 40; i++) flat[i] = DBL2(i, 0.7);
    EXPECT_EQ(gpu_fit(fit, flat), DBL2());
    EXPECT_EQ(gpu_fit(fit, std::vector<DBL2>(wall.begin(), wall.begin() + 4)), DBL2());

    // a plateau-to-plateau profile with a bump that makes the smoothed values cross three times
    std::vector<DBL2> noisy = wall_profile(50.0, 6.0, 101, 1.0);
    for (int i = 52; i < 60; i++) noisy[i].y = 0.6;
    const DBL2 cn = cpu.FitDomainWall(noisy), gn = gpu_fit(fit, noisy);
    ASSERT_NE(cn, DBL2());
    EXPECT_NEAR(gn.x, cn.x, 1e-3);
    EXPECT_NEAR(gn.y, cn.y, 1e-3 * cn.y);
}

// dwpos of a mesh on the GPU equals that of the CPU mesh; with one of the reading's device
// allocations failing (each in turn, the fit's device memory made anew), that reading and the next
// equal it as well
TEST_F(GpuMeshTest, WallPositionOfAMeshOnTheGpuEqualsTheCpu)
{
    const Rect strip(DBL3(), DBL3(200e-9, 20e-9, 5e-9));
    FMesh mesh(strip, cell, &owner);
    const double Ms = mesh.Ms.current_value;
    for (std::size_t i = 0; i < mesh.M.linear_size(); i++) {
        const double x = mesh.M.cellidx_to_position((int)i).x;
        const double t = std::tanh(3.14159265358979 * (x - 93e-9) / 20e-9);
        mesh.M[i] = DBL3(-t, std::sqrt(1 - t * t), 0) * Ms;
    }
    const DBL2 cpu = mesh.Get_dwpos_x(Rect());
    ASSERT_NE(cpu, DBL2());
    ASSERT_EQ(mesh.SetGPUState(true).error_code, 0);
    const unsigned long long start = emu_allocation_count();
    const DBL2 gpu = mesh.Get_dwpos_x(Rect());
    const unsigned long long made = emu_allocation_count() - start;
    EXPECT_NEAR(gpu.x, cpu.x, 1e-2 * cell.x);
    EXPECT_NEAR(gpu.y, cpu.y, 1e-3 * cpu.y);
    if (gpu_emulated) {
        EXPECT_GT(made, 0u);
    }
    for (unsigned long long k = 1; k <= made; k++) {
        const std::string when = "allocation " + std::to_string(k) + " of " + std::to_string(made);
        // the device memory of the fit freed with the twin
        ASSERT_EQ(mesh.SetGPUState(false).error_code, 0);
        ASSERT_EQ(mesh.SetGPUState(true).error_code, 0);
        emu_fail_allocation(static_cast<int>(k));
        const DBL2 failed = mesh.Get_dwpos_x(Rect());
        emu_fail_allocation(0);
        EXPECT_FALSE(gpu_fault()) << when;
        const DBL2 next = mesh.Get_dwpos_x(Rect());
        for (const DBL2& r : {failed, next}) {
            EXPECT_NEAR(r.x, cpu.x, 1e-2 * cell.x) << when;
            EXPECT_NEAR(r.y, cpu.y, 1e-3 * cpu.y) << when;
        }
    }
    ASSERT_EQ(mesh.SetGPUState(false).error_code, 0);
}

// Skyrmion tracking on the GPU: the position and the shift of a skyrmion that moves between
// evaluations follow the CPU tracks, also across a periodic edge
TEST_F(GpuMeshTest, SkyrmionTrackingOnTheGpuFollowsTheCpu)
{
    const Rect layer(DBL3(), DBL3(160e-9, 160e-9, 2e-9));
    FMesh mesh(layer, DBL3(2e-9), &owner);
    const double Ms = mesh.Ms.current_value;
    const Rect track(DBL3(40e-9, 40e-9, 0), DBL3(120e-9, 120e-9, 2e-9));
    const std::vector<DBL3> path{DBL3(81.3e-9, 78.7e-9, 0), DBL3(84.9e-9, 77.1e-9, 0), DBL3(89.6e-9, 74.2e-9, 0)};
    auto reset_tracks = [&] {
        mesh.skyShift.skyTrack_Id.clear();
        mesh.skyShift.skyTrack_Shift.clear();
        mesh.skyShift.skyTrack_ShiftLast.clear();
        mesh.skyShift.skyTrack_rect.clear();
    };
    std::vector<DBL4> positions;
    std::vector<DBL2> shifts;
    for (const DBL3& c : path) {
        neel_skyrmion(mesh.M, Ms, c, 10e-9, 3e-9);
        positions.push_back(mesh.GetSkyrmionPosition(track));
        shifts.push_back(mesh.GetSkyrmionShift(track));
    }
    EXPECT_NEAR(positions.back().x, path.back().x, 2e-9);
    reset_tracks();
    for (std::size_t i = 0; i < path.size(); i++) {
        neel_skyrmion(mesh.M, Ms, path[i], 10e-9, 3e-9);
        ASSERT_EQ(mesh.SetGPUState(true).error_code, 0);
        const DBL4 p = mesh.GetSkyrmionPosition(track);
        const DBL2 s = mesh.GetSkyrmionShift(track);
        ASSERT_EQ(mesh.SetGPUState(false).error_code, 0);
        EXPECT_NEAR(p.x, positions[i].x, 1e-3 * 2e-9) << i;
        EXPECT_NEAR(p.y, positions[i].y, 1e-3 * 2e-9) << i;
        EXPECT_NEAR(p.z, positions[i].z, 1e-3 * 2e-9) << i;
        EXPECT_NEAR(p.t, positions[i].t, 1e-3 * 2e-9) << i;
        EXPECT_NEAR((s - shifts[i]).norm(), 0.0, 1e-15) << i;
    }

    // a skyrmion on the x edge of the mesh, tracked by a rectangle across it
    reset_tracks();
    mesh.M.set_pbc(1, 0, 0);
    std::vector<DBL3> edge_path{DBL3(3e-9, 80e-9, 0), DBL3(-2e-9, 80e-9, 0)};
    const Rect edge_track(DBL3(0, 50e-9, 0), DBL3(40e-9, 110e-9, 2e-9));
    auto wrapped_skyrmion = [&](const DBL3& c) {
        // the sum of the skyrmion and its periodic image, core down
        neel_skyrmion(mesh.M, Ms, c, 8e-9, 3e-9);
        VEC_VC<DBL3> image = mesh.M;
        neel_skyrmion(image, Ms, c + DBL3(160e-9, 0, 0), 8e-9, 3e-9);
        for (std::size_t i = 0; i < mesh.M.linear_size(); i++)
            if (image[i].z < mesh.M[i].z) mesh.M[i] = image[i];
    };
    positions.clear();
    for (const DBL3& c : edge_path) {
        wrapped_skyrmion(c);
        positions.push_back(mesh.GetSkyrmionPosition(edge_track));
    }
    ASSERT_NE(positions.back(), DBL4());
    reset_tracks();
    for (std::size_t i = 0; i < edge_path.size(); i++) {
        wrapped_skyrmion(edge_path[i]);
        ASSERT_EQ(mesh.SetGPUState(true).error_code, 0);
        const DBL4 p = mesh.GetSkyrmionPosition(edge_track);
        ASSERT_EQ(mesh.SetGPUState(false).error_code, 0);
        EXPECT_NEAR(p.x, positions[i].x, 1e-3 * 2e-9) << i;
        EXPECT_NEAR(p.y, positions[i].y, 1e-3 * 2e-9) << i;
    }
}
