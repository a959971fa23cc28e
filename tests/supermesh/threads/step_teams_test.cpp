// The thread teams a time step starts, and how the program's threads wait.
//
// A mesh below the cell count where threads pay (core/CellThreads.h) must step on the calling
// thread alone: every parallel region of its step (the modules, the demag convolution and its
// transforms, the step engine's passes, the reductions) asks for a team of one. Each region
// enters libgomp through GOMP_parallel with the team size it asks for; this program defines
// GOMP_parallel itself, counts the regions that ask for more than one thread and hands every call
// on to libgomp's.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <omp.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/CellThreads.h"
#include "core/ThreadWaiting.h"
#include "demag/DemagModules.h"
#include "meshes/Mesh.h"
#include "modules/LocalModules.h"
#include "solvers/ODEDefs.h"
#include "supermesh/SuperMesh.h"

namespace {

std::atomic<long> team_regions{0};

} // namespace

extern "C" void GOMP_parallel(void (*fn)(void*), void* data, unsigned num_threads, unsigned flags)
{
    using Entry = void (*)(void (*)(void*), void*, unsigned, unsigned);
    static const Entry runtime = reinterpret_cast<Entry>(dlsym(RTLD_NEXT, "GOMP_parallel"));
    // 0 asks for the team in force
    if (num_threads != 1) team_regions++;
    runtime(fn, data, num_threads, flags);
}

namespace {

// regions asking for a team during 20 RKF45 steps of a mesh of the given cells of 5 nm (demag,
// exchange, applied field) on 4 threads, after 5 steps that settle the sizes
long team_regions_of_steps(const INT3& cells)
{
    register_standard_mesh_kinds();
    register_local_modules();
    register_demag_modules();
    omp_set_num_threads(4);
    auto sm = std::make_unique<SuperMesh>();
    EXPECT_FALSE(sm->AddMesh("film", MESHTYPE_FERROMAGNETIC, Rect(DBL3(), DBL3(cells.x, cells.y, cells.z) * 5e-9)));
    EXPECT_FALSE(sm->DelMesh("permalloy"));
    EXPECT_FALSE(sm->pMesh[0]->SetMeshCellsize(DBL3(5e-9)));
    for (int id : {MOD_ZEEMAN, MOD_DEMAG, MOD_EXCHANGE})
        if (!sm->pMesh[0]->IsModuleSet(id)) {
            EXPECT_FALSE(sm->AddModule("film", id));
        }
    EXPECT_FALSE(sm->SetODE(ODE_LLG, EVAL_RKF45));
    EXPECT_FALSE(sm->SetMagAngle("film", 45.0, 30.0));
    EXPECT_FALSE(sm->SetField("film", DBL3(0, 0, 1e5)));
    EXPECT_FALSE(sm->InitializeAllModules());
    sm->SetTimeStep(1e-13);
    for (int i = 0; i < 5; i++) sm->AdvanceTime();
    const long before = team_regions.load();
    for (int i = 0; i < 20; i++) sm->AdvanceTime();
    const long teams = team_regions.load() - before;
    omp_set_num_threads(default_thread_count());
    return teams;
}

TEST(StepTeams, ASmallMeshStepsOnTheCallingThreadAndALargeOneUsesTheTeam)
{
    // the program's default mesh, 16 x 16 x 2 = 512 cells (its padded demag grid has 4096), and
    // a mesh of 2048 cells stay on the calling thread; one of 4096 cells takes the team
    EXPECT_EQ(team_regions_of_steps(INT3(16, 16, 2)), 0);
    EXPECT_EQ(team_regions_of_steps(INT3(32, 32, 2)), 0);
    EXPECT_GT(team_regions_of_steps(INT3(64, 32, 2)), 20);
}

// sets (or, with null, removes) an environment variable for the life of the object
class EnvironmentValue {
public:
    EnvironmentValue(const char* name, const char* value) : name(name)
    {
        if (const char* old = std::getenv(name)) saved = std::make_unique<std::string>(old);
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvironmentValue()
    {
        if (saved)
            setenv(name, saved->c_str(), 1);
        else
            unsetenv(name);
    }

private:
    const char* name;
    std::unique_ptr<std::string> saved;
};

TEST(ThreadWaiting, TheRuntimeSeesTheSpinOfTheProcessorsUnlessTheUserChoseHowThreadsWait)
{
    const struct {
        const char* wait_policy;
        const char* spin_count;
        const char* shared_answer;
        const char* free_answer;
    } cases[] = {
        {nullptr, nullptr, SHORT_SPIN_COUNT, LONG_SPIN_COUNT},
        {"passive", nullptr, nullptr, nullptr},
        {"active", nullptr, nullptr, nullptr},
        {"", nullptr, nullptr, nullptr},
        {nullptr, "250", "250", "250"},
        {"passive", "7", "7", "7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.wait_policy ? c.wait_policy : "(unset)") + " / " + (c.spin_count ? c.spin_count : "(unset)"));
        for (const bool shared : {true, false}) {
            const char* answer = spin_count_answer(c.wait_policy, c.spin_count, shared);
            const char* expected = shared ? c.shared_answer : c.free_answer;
            if (expected)
                EXPECT_STREQ(answer, expected);
            else
                EXPECT_EQ(answer, nullptr);
        }
        const EnvironmentValue policy("OMP_WAIT_POLICY", c.wait_policy), spin("GOMP_SPINCOUNT", c.spin_count);
        // the program's getenv, which the OpenMP runtime's calls bind to: one of the two answers
        // (which one, the processors decided at the first question)
        const char* seen = std::getenv("GOMP_SPINCOUNT");
        if (c.shared_answer)
            EXPECT_TRUE(std::strcmp(seen, c.shared_answer) == 0 || std::strcmp(seen, c.free_answer) == 0) << seen;
        else
            EXPECT_EQ(seen, nullptr);
        // every other variable reads as it is
        EXPECT_EQ(std::getenv("OMP_WAIT_POLICY") == nullptr, c.wait_policy == nullptr);
    }
    // the environment itself holds no spin count the user did not set
    const EnvironmentValue policy("OMP_WAIT_POLICY", nullptr), spin("GOMP_SPINCOUNT", nullptr);
    for (char** e = environ; *e; e++) EXPECT_NE(std::strncmp(*e, "GOMP_SPINCOUNT=", 15), 0);
}

} // namespace
