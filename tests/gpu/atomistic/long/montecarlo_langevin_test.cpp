// Classic Monte Carlo sweeps on the (emulated) device sample the Langevin law of independent
// moments in a field: ⟨m·ĥ⟩/mu_s = coth x − 1/x with x = μ0 μB mu_s H / (kB T).

#include <gtest/gtest.h>

#include <cmath>

#include "atomistic/Atom_Modules.h"
#include "gpu/atomistic/atom_gpu_support.h"
#include "gpu/meshes/gpu_mesh_test_support.h"
#include "modules/ZeemanBase.h"

namespace atom_mc_langevin_test {

using AtomMonteCarloEnsemble = atom_gpu_test::AtomGpuTest;

// the mean projection of a classical moment on the field
double langevin(double x) { return 1.0 / std::tanh(x) - 1.0 / x; }

TEST_F(AtomMonteCarloEnsemble, MomentsInAFieldFollowTheLangevinLaw)
{
    register_atomistic_modules();
    const double T = 10.0, mu_s = 2.0, muB_mu0 = 1.16540642720034e-29;
    const int sweeps = 400, skipped = 80;
    for (const double x : {0.7496, 3.0}) {
        SCOPED_TRACE(x);
        gpu_off();
        meshes.clear();
        Atom_Mesh_Cubic& m = add_mesh(SZ3(16, 16, 8), 0.3e-9, DBL3(1, 0, 0), DBL3(), mu_s);
        ASSERT_FALSE(m.AddModule(MOD_ZEEMAN));
        // the field along an oblique direction: the frames of the moves are not special
        const DBL3 h = DBL3(1, -2, 2).normalized();
        dynamic_cast<ZeemanBase*>(m.GetModule(MOD_ZEEMAN))->SetField(h * (x * atom_gpu_test::KB * T / (muB_mu0 * mu_s)));
        m.SetBaseTemperature(T);
        ASSERT_FALSE(gpu_on());
        double sum = 0.0;
        long long samples = 0;
        for (int s = 0; s < sweeps; s++) {
            m.Iterate_MonteCarlo_CUDA(0.5);
            if (s < skipped) continue;
            const VEC_VC<DBL3> M = gpumeshtest::gpu_copy(m.paMeshCUDA->M1);
            for (std::size_t i = 0; i < M.linear_size(); i++) sum += (M[i] * h) / mu_s;
            samples += static_cast<long long>(M.linear_size());
        }
        // The draws are seeded from the clock: over 400 repeats the mean spread by 0.0011 at
        // either x (the sweeps of a sampling are correlated). The bound of 0.007 is 6.1 of those
        // spreads (taking it as 0.00115), passed with a chance of 1.2e-9, 2.4e-9 for the two x;
        // a field or temperature off by a factor of 2 moves the mean by 0.1 or more.
        EXPECT_NEAR(sum / samples, langevin(x), 0.007);
    }
}

} // namespace atom_mc_langevin_test
