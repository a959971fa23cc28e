// Grids whose arrays cannot be had, on any machine these tests run on, whichever solver owns
// them: refused before anything is allocated (out of memory, not critical), the mesh and the
// grid named, nothing reloaded and the saved state unchanged. The recovery after a critical error
// waits until the command that met it has returned, and the macrocells of the histograms stay
// within the mesh.

#include "mesh_command_support.h"

#include "address_space_limit.h"

#include <malloc.h>
#include <omp.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <fstream>
#include <iterator>

using namespace meshcmdtest;

namespace grid_memory_test {

// the resident memory of this process (kB), from /proc/self/status
long resident_kb()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

class GridMemoryTest : public MeshCommandTest {
protected:
    // a new simulation in a new folder, for the next case
    void fresh()
    {
        TearDown();
        SetUp();
    }
    // The bytes of the state saved now, from the working folder on: the display's view before
    // it (camera, focus) is set whenever the display first draws, whatever the commands did.
    std::string saved_state()
    {
        const Strings reply = script("*savesim state");
        EXPECT_TRUE(reply.empty() || reply[0].rfind("ERROR", 0) != 0) << reply[0];
        std::ifstream file(dir / "state.tvm", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const size_t state = bytes.find("\ndirectory\n");
        EXPECT_NE(state, std::string::npos);
        return state == std::string::npos ? bytes : bytes.substr(state);
    }
};

// An operation that fails the way a failed allocation does: critical.
struct CriticalOperation {
    ErrorRecord fail() { return ErrorRecord("CriticalOperation").set_error(ERRCODE_OUTOFMEMORY_CRIT); }
};

} // namespace grid_memory_test

using namespace grid_memory_test;

TEST_F(GridMemoryTest, EveryGridOfAMeshIsWeighedBeforeItsArraysAreSized)
{
    const struct Case {
        const char* what;
        Strings setup;
        std::string refused, mesh, grid;
    } cases[] = {
        // 3200 x 3200 x 400 cells at the smallest cell size
        {"the thermal grid of a heat module", {"addmodule permalloy heat"}, "tcellsize permalloy 2.5e-11", "permalloy", "thermal"},
        {"a heat module on a fine thermal grid", {"tcellsize permalloy 2.5e-11"}, "addmodule permalloy heat", "permalloy",
         "thermal"},
        {"the electric grid of a transport module", {"addmodule permalloy transport"}, "ecellsize permalloy 2.5e-11", "permalloy",
         "electric"},
        {"a transport module on a fine electric grid", {"ecellsize permalloy 2.5e-11"}, "addmodule permalloy transport",
         "permalloy", "electric"},
        {"the mechanical grid of the magneto-elastic module", {"addmodule permalloy melastic"}, "mcellsize permalloy 2.5e-11",
         "permalloy", "mechanical"},
        // 2048 x 2048 x 512 moments, the most a new mesh or a rectangle is given
        {"a new atomistic mesh", {}, "addameshcubic atom 0 0 0 1e-6 1e-6 1e-6", "atom", "moment"},
        {"an atomistic mesh in place of the others", {}, "setameshcubic atom 0 0 0 1e-6 1e-6 1e-6", "atom", "moment"},
        {"the moments of an atomistic mesh", {"addameshcubic atom 1e-7 0 0 1.02e-7 2e-9 2e-9"},
         "meshrect atom 1e-7 0 0 1.1e-6 1e-6 1e-6", "atom", "moment"},
        // an atomistic mesh of coarse moments over 1 um x 1 um x 10 nm: 40000 x 40000 x 400 thermal cells
        {"the thermal grid of an atomistic mesh",
         {"addameshcubic atom 1e-7 0 0 1.1e-7 1e-8 1e-8", "cellsize atom 1e-8", "tcellsize atom 1e-8",
          "meshrect atom 1e-7 0 0 1.1e-6 1e-6 1e-8", "addmodule atom heat"},
         "tcellsize atom 2.5e-11", "atom", "thermal"},
        {"a heat module on an atomistic mesh's fine thermal grid",
         {"addameshcubic atom 1e-7 0 0 1.1e-7 1e-8 1e-8", "cellsize atom 1e-8", "meshrect atom 1e-7 0 0 1.1e-6 1e-6 1e-8",
          "tcellsize atom 2.5e-11"},
         "addmodule atom heat", "atom", "thermal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        for (const std::string& line : c.setup) {
            const Strings reply = script("*" + line);
            ASSERT_TRUE(reply.empty() || reply[0].rfind("ERROR", 0) != 0) << line << ": " << reply[0];
        }
        // (the first save names its file in the state)
        saved_state();
        const std::string before = saved_state();
        const Strings meshes = mesh_names();
        const long resident = resident_kb();

        const Strings reply = script("*" + c.refused);
        ASSERT_EQ(reply.size(), 1u);
        EXPECT_EQ(reply[0].rfind(message_of(ERRCODE_OUTOFMEMORY), 0), 0u) << reply[0];
        EXPECT_NE(reply[0].find("mesh " + c.mesh + " : "), std::string::npos) << reply[0];
        EXPECT_NE(reply[0].find("of its " + c.grid + " grid, at least "), std::string::npos) << reply[0];
        // nothing was allocated, nothing reloaded, nothing changed
        EXPECT_LT(resident_kb() - resident, 200 * 1024);
        EXPECT_EQ(out.str().find("Loading simulation"), std::string::npos) << out.str();
        EXPECT_EQ(mesh_names(), meshes);
        EXPECT_EQ(saved_state(), before);
    }
}

// A guarded call of a command's handler that fails critically reloads the simulation only once
// the handler has returned: a mesh the handler holds stays valid until then.
TEST_F(GridMemoryTest, RecoveryFromACriticalErrorWaitsUntilTheCommandHasReturned)
{
    console("savesim recover");
    console("cellsize 10nm");
    ASSERT_EQ(mesh("permalloy").GetMeshCellsize(), DBL3(1e-8));

    sim->DeferRecoveryDuringCommand();
    MeshBase* held = sim->SMesh["permalloy"];
    ErrorRecord error;
    CriticalOperation operation;
    out.str("");
    EXPECT_TRUE(sim->errorReporter.call(error, &CriticalOperation::fail, &operation));
    EXPECT_EQ(error.error_code, ERRCODE_OUTOFMEMORY_CRIT);
    // not yet reloaded: the mesh held is the one the command works on
    EXPECT_EQ(out.str().find("Loading simulation"), std::string::npos) << out.str();
    EXPECT_EQ(held->GetMeshCellsize(), DBL3(1e-8));

    sim->RunDeferredRecovery();
    EXPECT_NE(out.str().find("Loading simulation"), std::string::npos) << out.str();
    EXPECT_EQ(mesh("permalloy").GetMeshCellsize(), DBL3(5e-9));

    // outside a command the recovery runs at once
    console("cellsize 10nm");
    out.str("");
    EXPECT_TRUE(sim->errorReporter.call(error, &CriticalOperation::fail, &operation));
    EXPECT_NE(out.str().find("Loading simulation"), std::string::npos) << out.str();
    EXPECT_EQ(mesh("permalloy").GetMeshCellsize(), DBL3(5e-9));
}

// A macrocell larger than the mesh along any axis is refused as an incorrect value; one of the
// mesh's size averages the whole mesh.
TEST_F(GridMemoryTest, HistogramMacrocellsStayWithinTheMesh)
{
    // the default mesh: 16 x 16 x 2 cells, uniformly magnetised at Ms = 8e5 A/m
    for (const char* line : {"dp_histogram permalloy 0 1 1 1 10000000 100 0 1", "dp_histogram permalloy 0 1 17 1 1",
                             "dp_histogram permalloy 0 1 1 1 2147483647", "dp_thavhistogram permalloy 0 1 1 1 3",
                             "dp_anghistogram permalloy 0 1 1 40 1", "dp_thavanghistogram permalloy 0 1 1 1 9"}) {
        const Strings reply = script(std::string("*") + line);
        ASSERT_EQ(reply.size(), 1u) << line;
        EXPECT_EQ(reply[0].rfind(message_of(ERRCODE_INCORRECTVALUE), 0), 0u) << line << ": " << reply[0];
        EXPECT_NE(reply[0].find("larger than the mesh's 16 x 16 x 2 cells"), std::string::npos) << reply[0];
    }

    // the mesh as one macrocell: its average magnetisation, Ms, in the middle of three bins
    console("dp_histogram permalloy 0 1 16 16 2 3 0 1.6e6");
    ASSERT_EQ(sim->dpArr[0].size(), 3u);
    EXPECT_DOUBLE_EQ(sim->dpArr[0][1], 8e5);
    EXPECT_DOUBLE_EQ(sim->dpArr[1][0], 0.0);
    EXPECT_DOUBLE_EQ(sim->dpArr[1][1], 1.0);
    EXPECT_DOUBLE_EQ(sim->dpArr[1][2], 0.0);

    // A macrocell far beyond the mesh, asked of the mesh directly: the average over each macrocell
    // takes the cells that lie in the mesh only (2 of 2^31 - 1 along z), without walking the rest.
    std::vector<double> x, p;
    double min = 0.0, max = 1.6e6;
    ASSERT_TRUE(mesh("permalloy").Get_Histogram(x, p, 3, min, max, INT3(1, 1, INT_MAX)));
    ASSERT_EQ(p.size(), 3u);
    EXPECT_DOUBLE_EQ(p[0], 1.0);
}

// Memory that runs out after the check has passed (the outputs' storage counts as free, but the
// outputs are kept until the histogram is made, so that a failure leaves them): the line is
// refused with what it asked for, the outputs as they were, and the program goes on. The partial
// counts ask for more than the limit leaves, in a block of their own. Run in a child process on one thread under an address-space
// limit, which ends with it; a sanitizer build reserves far more address space than any such
// limit.
TEST_F(GridMemoryTest, AHistogramWhoseStorageRunsOutIsRefusedWithItsFigure)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer build cannot run under an address-space limit";
#endif
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        omp_set_num_threads(1);
        // New large blocks mapped on their own (the outputs), and partial counts larger than all
        // the free memory the allocator holds, the limit's room and the 64 MB a thread's heap
        // may still grow by within the room it has reserved, together.
        mallopt(M_MMAP_THRESHOLD, 1 << 17);
        const double left = 16e6;
        const size_t bins = static_cast<size_t>((static_cast<double>(mallinfo2().fordblks) + 2.0 * left + 64e6) / sizeof(double));
        // outputs of 1.5 bins values each: storage the check counts as free for the 3 bins
        // doubles of counts and outputs
        const size_t held = bins + bins / 2;
        sim->dpArr[0].assign(held, 1.0);
        sim->dpArr[1].assign(held, 2.0);
        auto outputs_kept = [&] {
            const std::vector<double>&x = sim->dpArr[0], &y = sim->dpArr[1];
            return x.size() == held && y.size() == held && std::all_of(x.begin(), x.end(), [](double v) { return v == 1.0; }) &&
                   std::all_of(y.begin(), y.end(), [](double v) { return v == 2.0; });
        };

        limit_address_space_to_present_plus(left);

        const Strings reply = script("*dp_histogram permalloy 0 1 1 1 1 " + std::to_string(bins) + " 0 1e6");
        if (reply.size() != 1 || reply[0].rfind(message_of(ERRCODE_OUTOFMEMORY), 0) != 0) _exit(12);
        const std::string figure = "dp_histogram : " + std::to_string(bins) + " bins, ";
        if (reply[0].find(figure) == std::string::npos || reply[0].find("GB of counts and outputs could not be had") == std::string::npos)
            _exit(13);
        if (!outputs_kept()) _exit(14);
        // a histogram that fits is made
        if (script("*dp_histogram permalloy 0 1 1 1 1 3 0 1.6e6").size() || sim->dpArr[1].size() != 3 || sim->dpArr[1][1] != 1.0)
            _exit(15);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
