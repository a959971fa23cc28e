// An ensemble of independent moments under sLLG in a field relaxes to the Langevin law:
// <m_z> = coth(x) - 1/x, x = mu_s muB mu0 H / (kB T).

#include <cmath>

#include "../atom_solver_support.h"

using namespace atomtest;

TEST_F(AtomSolverTest, IndependentMomentsFollowTheLangevinLaw)
{
    const double mu = 2.0, H = 1e7, mu0 = 1.256637061435916e-06;
    struct Case {
        int method;
        double T;
    };
    const Case cases[] = {{EVAL_TEULER, 10.0}, {EVAL_RK4, 10.0}, {EVAL_TEULER, 40.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        equations.clear();
        meshes.clear();
        add_mesh(SZ3(32, 32, 4), 0.3e-9, DBL3(1, 0, 0), DBL3(0, 0, H), mu, 1.0);
        meshes[0]->base_temperature = c.T;
        select(ODE_SLLG, c.method);
        ode.Reset();
        ode.dT = 1e-14;
        const double x = mu * MUB * mu0 * H / (KB * c.T), langevin = 1 / std::tanh(x) - 1 / x;

        // relaxation time 1 / (alpha gamma H / (1 + alpha^2)) ~ 1 ps: 20 ps to settle, 50 ps averaged
        for (int k = 0; k < 2000; k++) ASSERT_TRUE(step());
        const Atom_Mesh_Cubic& m = *meshes[0];
        const int n = static_cast<int>(m.M1.linear_size());
        double sum = 0.0;
        long samples = 0;
        for (int k = 0; k < 5000; k++) {
            ASSERT_TRUE(step());
            if (k % 10) continue;
            for (int i = 0; i < n; i++) sum += m.M1[i].z / mu;
            samples += n;
        }
        EXPECT_NEAR(sum / samples, langevin, 0.01) << "x = " << x;
    }
}
