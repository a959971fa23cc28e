// The Monte Carlo sweep of meshes under the multilayered super-mesh demag on the device: each
// mesh's first layer publishes the mesh's demag field where the device energy changes read it,
// so the sweeps and the thermodynamic averages run on the device (the CPU mesh's magnetisation
// is never written by them), and the acceptance and <M> of a stack of two films of macrospins in
// a perpendicular field follow the CPU's sampling, far from the field's Langevin value without
// the demag field.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gpu/supermesh/gpu_simulation_support.h"
#include "meshes/FMesh.h"
#include "meshes/FMeshCUDA.h"
#include "modules/Zeeman.h"
#include "supermesh/SDemag.h"
#include "supermesh/SDemag_Demag.h"

using namespace gpu_simulation_test;

namespace sdemag_montecarlo_test {

constexpr double T = 300.0, H = 3e5, CONE = 30.0;
const DBL3 CELL(5 * nm);

// a sampled quantity: mean and standard error of the means of equal batches of samples
struct Estimate {
    double mean = 0.0, error = 0.0;
};
Estimate estimate(const std::vector<double>& samples, int batches)
{
    const std::size_t per = samples.size() / batches;
    std::vector<double> means(batches, 0.0);
    for (int b = 0; b < batches; b++) {
        for (std::size_t i = 0; i < per; i++) means[b] += samples[b * per + i];
        means[b] /= (double)per;
    }
    Estimate e;
    for (double m : means) e.mean += m / batches;
    double var = 0.0;
    for (double m : means) var += (m - e.mean) * (m - e.mean);
    e.error = std::sqrt(var / (batches - 1) / batches);
    return e;
}

class SDemagMonteCarloGpu : public GpuSimulation {
protected:
    const std::vector<std::string> films{"lower", "upper"};

    FMesh& film(const std::string& name) { return *dynamic_cast<FMesh*>(sim->SMesh[name]); }

    // two films of 8 x 8 cells of 5 nm, 5 nm apart, with the applied field alone (no exchange:
    // macrospins coupled by their demag field), under the multilayered super-mesh demag and a
    // Monte Carlo stage, the cone fixed, magnetised near the direction they settle around
    void build()
    {
        make_simulation();
        add_mesh("lower", MESHTYPE_FERROMAGNETIC, Rect(DBL3(0, 0, 0), DBL3(40, 40, 5) * nm), CELL);
        add_mesh("upper", MESHTYPE_FERROMAGNETIC, Rect(DBL3(0, 0, 10) * nm, DBL3(40, 40, 15) * nm), CELL);
        ASSERT_FALSE(sim->SMesh.DelMesh("permalloy"));
        for (const std::string& name : films) {
            FMesh& m = film(name);
            for (int id = 1; id < MOD_NUM; id++)
                if (id != MOD_ZEEMAN && m.IsModuleSet(id)) {
                    ASSERT_FALSE(sim->SMesh.DelModule(name, id)) << name << " module " << id;
                }
            m.susrel.value_at_0K = m.susrel.current_value = 1e-4;
            m.SetCurieTemperature(1000.0, false);
            m.SetBaseTemperature(T);
            m.M.setnonempty(DBL3(0.8, 0.0, 0.6) * Ms_permalloy);
            m.mc_cone_angledeg = CONE;
        }
        // along z (polar angle 0)
        ASSERT_EQ(code_of("setfield 3e5 0 0"), 0);
        for (const std::string& name : films) {
            auto* zeeman = dynamic_cast<Zeeman*>(film(name).GetModule(MOD_ZEEMAN));
            ASSERT_NE(zeeman, nullptr) << name;
            ASSERT_LT((zeeman->GetField() - DBL3(0, 0, H)).norm(), 1e-9 * H) << name;
        }
        ASSERT_FALSE(sim->SMesh.AddModule("supermesh", MOD_SDEMAG));
        ASSERT_TRUE(dynamic_cast<SDemag*>(sim->SMesh.FindSuperMeshModule(MOD_SDEMAG))->use_multilayered_convolution);
        ASSERT_EQ(code_of("setstage MonteCarlo"), 0);
        sim->SMesh.cone_angle_minmax = DBL2(CONE, CONE);
    }

    struct Sampling {
        std::vector<double> mz, acceptance;
    };

    // sweeps as a Monte Carlo stage runs them (a sweep of every mesh, then the fields), the first
    // `settle` of them to forget the start; then per sweep the measured acceptance of the meshes
    // and the thermodynamic average of m_z over both films
    Sampling sample(bool gpu, int settle, int sweeps)
    {
        Sampling s;
        EXPECT_FALSE(gpu ? sim->SMesh.InitializeAllModules_CUDA() : sim->SMesh.InitializeAllModules());
        // the stage has the fields computed after every sweep
        EXPECT_TRUE(sim->SMesh.Get_MonteCarlo_ComputeFields());
        if (gpu) sim->SMesh.ComputeFieldsCUDA();
        else sim->SMesh.ComputeFields();
        for (int k = 0; k < settle + sweeps; k++) {
            // an acceptance target outside [0, 1]: the device measures the rate at every sweep
            if (gpu) {
                sim->SMesh.Iterate_MonteCarloCUDA(5.0);
                sim->SMesh.ComputeFieldsCUDA();
            }
            else {
                sim->SMesh.Iterate_MonteCarlo(5.0);
                sim->SMesh.ComputeFields();
            }
            if (k < settle) continue;
            double mz = 0.0, acceptance = 0.0;
            for (const std::string& name : films) {
                mz += film(name).GetThermodynamicAverageMagnetization(Rect()).z / Ms_permalloy / films.size();
                acceptance += film(name).mc_acceptance_rate / films.size();
            }
            s.mz.push_back(mz);
            s.acceptance.push_back(acceptance);
        }
        return s;
    }
};

TEST_F(SDemagMonteCarloGpu, SweepsRunOnTheDeviceAndSampleAsTheCpu)
{
    const int settle = 40, sweeps = 150, batches = 10;
    build();
    const Sampling cpu = sample(false, settle, sweeps);

    build();
    std::vector<VEC_VC<DBL3>> start;
    for (const std::string& name : films) start.push_back(film(name).M);
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    for (const std::string& name : films) {
        // the layer holding the mesh's field publishes it
        const std::vector<SDemag_Demag*> layers = SDemag::layers_of(&film(name));
        ASSERT_EQ(layers.size(), 1u);
        ASSERT_TRUE(static_cast<FMeshCUDA*>(film(name).pMeshCUDA)->MonteCarloOnDevice()) << name;
    }
    const Sampling gpu = sample(true, settle, sweeps);
    for (const std::string& name : films) {
        ASSERT_NE(get_gpu_value(film(name).pMeshCUDA->managed_mesh.dev().member(&ManagedMeshCUDA::pDemag_Heff)), nullptr) << name;
    }
    // the device moved the moments; the sweeps never copied them back into the CPU mesh
    double moved = 0.0;
    for (std::size_t k = 0; k < films.size(); k++) {
        const VEC_VC<DBL3>& M = film(films[k]).M;
        ASSERT_EQ(M.linear_size(), start[k].linear_size());
        for (std::size_t i = 0; i < M.linear_size(); i++) ASSERT_EQ(M[i], start[k][i]) << films[k] << " cell " << i;
        VEC_VC<DBL3> device_M;
        ASSERT_TRUE(cuVEC_VC<cuReal3>::copy_all_to_cpu(film(films[k]).pMeshCUDA->M.dev(), device_M));
        ASSERT_EQ(device_M.linear_size(), M.linear_size());
        for (std::size_t i = 0; i < M.linear_size(); i++) moved += (device_M[i] - M[i]).norm() / Ms_permalloy;
    }
    EXPECT_GT(moved, 10.0);
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));

    // the draws differ (seeded from the clock): the two samplings agree within five of their
    // standard errors, no closer than a floor. The batches of correlated sweeps understate the
    // error, so the floor alone bounds the false alarms: over 225 repeats the mean <m_z> of a
    // sampling spread by 0.018 from run to run where its batches gave 0.013, and the two
    // samplings differed by 0.026 rms, the mean acceptance rates by 0.0054 rms (about 0.63
    // each). The floors are 6 of those spreads (0.16 for <m_z>, 0.035 for the rate, taking the
    // spreads as 0.027 and 0.0058): they are passed with chances of 3e-9 and 1.6e-9, 5e-9 for
    // the two. A device sweep without the demag field is 0.3 off in <m_z>.
    const Estimate mz_cpu = estimate(cpu.mz, batches), mz_gpu = estimate(gpu.mz, batches);
    const Estimate acc_cpu = estimate(cpu.acceptance, batches), acc_gpu = estimate(gpu.acceptance, batches);
    const double mz_tol = std::max(5.0 * std::hypot(mz_cpu.error, mz_gpu.error), 0.16);
    const double acc_tol = std::max(5.0 * std::hypot(acc_cpu.error, acc_gpu.error), 0.035);
    EXPECT_NEAR(mz_gpu.mean, mz_cpu.mean, mz_tol) << "CPU " << mz_cpu.mean << " +- " << mz_cpu.error;
    EXPECT_NEAR(acc_gpu.mean, acc_cpu.mean, acc_tol) << "CPU " << acc_cpu.mean << " +- " << acc_cpu.error;
    EXPECT_GT(acc_cpu.mean, 0.05);
    EXPECT_LT(acc_cpu.mean, 0.95);

    // the demag field matters: without it a macrospin's <m_z> is the Langevin function of the
    // field, about 0.3 above both samplings (half of that is five of their usual batch errors,
    // which a slow run under a race checker can make larger, so the margin is fixed); each
    // sampling's <m_z> spreads by 0.018, so 0.3 - 0.15 is 8 of those spreads (a false alarm
    // with a chance below 1e-15)
    const double x = 4e-7 * M_PI * Ms_permalloy * CELL.x * CELL.y * CELL.z * H / (1.3806488e-23 * T);
    const double langevin = 1.0 / std::tanh(x) - 1.0 / x;
    EXPECT_GT(langevin - mz_cpu.mean, 0.15) << "Langevin " << langevin;
    EXPECT_GT(langevin - mz_gpu.mean, 0.15) << "Langevin " << langevin;
}

} // namespace sdemag_montecarlo_test
