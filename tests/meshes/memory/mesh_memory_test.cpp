// The memory check of a mesh's arrays: which grid a refusal names, what a change that does not
// grow costs, and the limits of the process (ulimit -v, prlimit --as) as a bound of what can be
// had besides the machine's available memory.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "meshes/MeshDefs.h"
#include "meshes/MeshMemory.h"

namespace mesh_memory_test {

// a grid no machine these tests run on holds: 10^10 cells
const SZ3 HUGE_GRID(10000, 10000, 100);
const SZ3 SMALL_GRID(16, 16, 2);

MeshArrayPlan small_plan(int meshType)
{
    MeshArrayPlan plan;
    plan.meshType = meshType;
    plan.n = plan.n_e = plan.n_t = plan.n_m = SMALL_GRID;
    return plan;
}

// the virtual size of this process (bytes), from /proc/self/statm
double virtual_bytes()
{
    std::ifstream statm("/proc/self/statm");
    double pages = 0.0;
    statm >> pages;
    return pages * static_cast<double>(sysconf(_SC_PAGESIZE));
}

} // namespace mesh_memory_test

using namespace mesh_memory_test;

// A grid that grows past what the machine has is refused (code 5, not critical) naming the mesh
// and that grid with its cells; the others stay out of the message.
TEST(MeshMemoryTest, ARefusalNamesTheGridThatGrows)
{
    const struct Case {
        const char* grid;
        int meshType;
        void (*grow)(MeshArrayPlan&);
    } cases[] = {
        {"magnetic", MESHTYPE_FERROMAGNETIC, [](MeshArrayPlan& p) { p.n = HUGE_GRID; }},
        {"magnetic", MESHTYPE_ANTIFERROMAGNETIC, [](MeshArrayPlan& p) { p.n = HUGE_GRID; }},
        {"moment", MESHTYPE_ATOMCUBIC, [](MeshArrayPlan& p) { p.n = HUGE_GRID; }},
        {"electric", MESHTYPE_METAL, [](MeshArrayPlan& p) { p.transport = true, p.n_e = HUGE_GRID; }},
        {"thermal", MESHTYPE_INSULATOR, [](MeshArrayPlan& p) { p.heat = true, p.n_t = HUGE_GRID; }},
        {"mechanical", MESHTYPE_FERROMAGNETIC, [](MeshArrayPlan& p) { p.melastic = true, p.n_m = HUGE_GRID; }},
        {"demagnetising", MESHTYPE_ATOMCUBIC, [](MeshArrayPlan& p) { p.demag = true, p.n_dm = HUGE_GRID; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grid);
        MeshArrayPlan now = small_plan(c.meshType);
        now.demag = c.meshType == MESHTYPE_FERROMAGNETIC;
        MeshArrayPlan planned = now;
        c.grow(planned);
        const ErrorRecord refused = check_mesh_memory("m1", planned, now);
        EXPECT_EQ(refused.error_code, ERRCODE_OUTOFMEMORY);
        const std::string info = refused.info();
        EXPECT_NE(info.find("mesh m1 : 10000000000 cells (10000 x 10000 x 100) of its " + std::string(c.grid) + " grid, at least "),
                  std::string::npos)
            << info;
        EXPECT_NE(info.find("GB for the whole mesh; available "), std::string::npos) << info;
        // a new mesh of the plan, with nothing to release, is refused alike
        EXPECT_EQ(check_mesh_memory("m1", planned).error_code, ERRCODE_OUTOFMEMORY);
    }
}

// A change that adds no bytes is never refused, however large the mesh already is: its arrays
// exist. A grid that a module without its arrays does not use costs nothing.
TEST(MeshMemoryTest, OnlyArraysThatGrowAreWeighed)
{
    MeshArrayPlan huge = small_plan(MESHTYPE_METAL);
    huge.heat = true;
    huge.n_t = HUGE_GRID;
    EXPECT_FALSE(check_mesh_memory("m1", huge, huge));

    MeshArrayPlan smaller = huge;
    smaller.n_t = SZ3(10000, 10000, 50);
    EXPECT_FALSE(check_mesh_memory("m1", smaller, huge));

    MeshArrayPlan unused = small_plan(MESHTYPE_METAL);
    unused.n_e = unused.n_t = unused.n_m = HUGE_GRID;
    EXPECT_EQ(mesh_array_bytes(unused), mesh_array_bytes(small_plan(MESHTYPE_METAL)));
    EXPECT_FALSE(check_mesh_memory("m1", unused, small_plan(MESHTYPE_METAL)));

    // the lattice temperature and the spin accumulation add to their grids' arrays
    MeshArrayPlan one = small_plan(MESHTYPE_METAL), two = one;
    one.heat = two.heat = two.lattice_temperature = true;
    EXPECT_GT(mesh_array_breakdown(two).thermal, mesh_array_breakdown(one).thermal);
    MeshArrayPlan charge = small_plan(MESHTYPE_METAL), spin = charge;
    charge.transport = spin.transport = spin.spin_accumulation = true;
    EXPECT_GT(mesh_array_breakdown(spin).electric, mesh_array_breakdown(charge).electric);
}

// Under an address-space limit the process can map no more than the limit leaves, whatever the
// machine has available: a mesh beyond it is refused at once, naming the limit, while one within
// it passes. Run in a child process, whose limit ends with it.
TEST(MeshMemoryTest, TheAddressSpaceLimitBoundsWhatCanBeHad)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr double left = 256e6;
        rlimit limit{};
        if (getrlimit(RLIMIT_AS, &limit) != 0) _exit(10);
        limit.rlim_cur = static_cast<rlim_t>(virtual_bytes() + left);
        if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max) _exit(0);
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(11);
        const double affordable = affordable_bytes();
        if (!(affordable >= 0.0 && affordable <= left)) _exit(12);
        // 4 million ferromagnetic cells take about 400 MB; 40 thousand about 4 MB
        MeshArrayPlan big = small_plan(MESHTYPE_FERROMAGNETIC), small = big;
        big.n = SZ3(200, 200, 100);
        small.n = SZ3(40, 40, 25);
        const ErrorRecord refused = check_mesh_memory("m1", big);
        if (refused.error_code != ERRCODE_OUTOFMEMORY) _exit(13);
        if (refused.info().find("under the process's memory limit") == std::string::npos) _exit(14);
        if (check_mesh_memory("m1", small).error_code) _exit(15);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
