// The dm/dt average the mesh twins measure on the device, for every evaluation method that
// follows the equation of motion in time: a macrospin precessing and relaxing about a field,
// whose path is known exactly, stepped with a step other than the method's own, so that a divisor
// taken from any other step shows.

#include <cmath>
#include <string>

#include "gpu/supermesh/gpu_simulation_support.h"
#include "solvers/ODEDefs.h"

using namespace gpu_simulation_test;

namespace dmdt_average_gpu_test {

constexpr double field = 1e5, damping = 0.1, theta0 = 1.0, step = 2e-14;
constexpr int steps = 20;

// the direction of the macrospin at time t under the Landau-Lifshitz-Gilbert equation in the
// field (0, 0, field): it precesses at gamma H / (1 + alpha^2) and tan(theta / 2) decays at alpha
// times that rate
DBL3 exact_direction(double t)
{
    const double rate = ode_constants::GAMMA * field / (1.0 + damping * damping);
    const double theta = 2.0 * std::atan(std::tan(theta0 / 2.0) * std::exp(-damping * rate * t));
    const double phi = rate * t;
    return DBL3(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
}

class GpuDmdtAverage : public GpuSimulation {
protected:
    // one 5 nm cell, damped, in a field along z, with its moment tilted by theta0 towards x
    void macrospin(const std::string& method)
    {
        make_simulation();
        ASSERT_FALSE(sim->SMesh.SetMeshRect("permalloy", Rect(DBL3(), DBL3(5 * nm)), {}));
        ASSERT_FALSE(sim->SMesh["permalloy"]->SetMeshCellsize(DBL3(5 * nm)));
        without_demag("permalloy");
        for (const std::string& line : {std::string("setparam permalloy damping ") + std::to_string(damping),
                                        std::string("setfield ") + std::to_string(field) + " 0 0", "setode LLG " + method,
                                        std::string("setdt 2e-14"), std::string("astepctrl 0.01 1.0 2e-14 2e-14")})
            ASSERT_EQ(code_of(line), 0) << line;
        mesh("permalloy").M[0] = DBL3(std::sin(theta0), 0.0, std::cos(theta0)) * Ms_permalloy;
        ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    }
};

// The average is (M - M at the start of the last step) / the last step / |M|: the exact path's
// secant over that step, within the single-precision rounding of a moment's change in one step.
TEST_F(GpuDmdtAverage, EveryMethodDividesByTheStepItTook)
{
    for (const char* method : {"Euler", "TEuler", "AHeun", "RK4", "ABM", "RK23", "RKF45", "RKCK45", "RKDP54", "RKF56"}) {
        macrospin(method);
        if (HasFatalFailure()) return;
        run(true, steps);
        if (HasFatalFailure()) return;
        const double t = sim->SMesh.GetTime();
        ASSERT_NEAR(t, steps * step, 1e-6 * steps * step) << method;
        const DBL3 exact = (exact_direction(t) - exact_direction(t - step)) / step;
        const DBL3 measured = mesh("permalloy").Average_dmdt(Rect());
        EXPECT_LT((measured - exact).norm(), 1e-2 * exact.norm())
            << method << ": measured " << measured.x << " " << measured.y << " " << measured.z << ", exact " << exact.x << " "
            << exact.y << " " << exact.z;
        ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    }
}

} // namespace dmdt_average_gpu_test
