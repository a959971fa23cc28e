// The rows a run writes before it steps (its first row, the first of a stage, the row of a loaded
// state) are of the state, on the CPU and on the (emulated) device: the torques and energies of
// the state in the stage's field, its mxh and dM/dt, and one row per state in a file.

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "gpu/measure/row_numbers.h"
#include "gpu/supermesh/gpu_simulation_support.h"

using namespace gpu_simulation_test;

namespace first_rows_test {

using namespace row_numbers;

class FirstRows : public GpuSimulation {
protected:
    // the film of 16 x 8 x 2 cells with uniaxial anisotropy, magnetised uniformly along (60, 30)
    // degrees in the field (5000, 2000, 0) A/m, RK4 at 50 fs
    void film(int gpu)
    {
        make_simulation();
        lines({std::string("cuda ") + (gpu ? "1" : "0"), "setmesh film 0 0 0 80nm 40nm 10nm", "cellsize film 5nm",
               "delmodule film demag", "addmodule film aniuni", "setangle 60 30", "setode LLG RK4", "setdt 50fs", "setstage Hxyz",
               "editstagevalue 0 5000 2000 0", "dataprecision 10"});
    }
    // a film of 16 x 8 x 1 cells magnetised at random in the field (-19576, 3422, 0) A/m
    void random_film(int gpu, const std::string& method)
    {
        make_simulation();
        lines({std::string("cuda ") + (gpu ? "1" : "0"), "setmesh film 0 0 0 80nm 40nm 5nm", "cellsize film 5nm",
               "delmodule film demag", "random film", "setode LLG " + method, "setdt 100fs", "setstage Hxyz",
               "editstagevalue 0 -19576 3422 0", "dataprecision 10"});
    }
    void run_to_end()
    {
        ASSERT_EQ(code_of("run"), 0);
        wait_for_end();
    }
    // the rows of the file by their iteration (the first column), each as its numbers
    std::vector<std::vector<double>> rows_by_iteration(const std::string& file)
    {
        std::vector<std::vector<double>> rows;
        for (const std::string& row : rows_of(file)) rows.push_back(numbers(row));
        return rows;
    }
    double scalar(int datum) { return sim->GetDataValue(DatumConfig(datum)).convert_to<double>(); }
};

} // namespace first_rows_test

using namespace first_rows_test;

// After a run of 5 iterations and a read at rest, a run with the torque columns added: the row of
// iteration 5, written before the run steps, holds the torques of the state, as the next rows
// do. The film stays uniform (no demagnetising field), so the mean torques are those of <M>: the
// Zeeman torque <M> x Ha, and the uniaxial one (2 K1 / mu0 Ms^2) (<M>.e) <M> x e along the easy
// axis e. The read left the fields marked as standing through the run's initialisation, which
// gave the modules fresh torque outputs: the row read (0, 0, 0) (of the anisotropy alone after a
// read of the Zeeman torque).
TEST_F(FirstRows, TorquesOfTheFirstRowAfterAReadAtRest)
{
    for (int gpu = 0; gpu < 2; gpu++) {
        for (const std::string read : {"computefields", "showdata e_total", "showdata e_exch film", "showdata t_zee film"}) {
            SCOPED_TRACE(read + ", " + processor(gpu));
            film(gpu);
            lines({"editstagestop 0 iter 5"});
            run_to_end();
            if (HasFatalFailure()) return;
            lines({read, "setdata iter", "adddata film <M>", "adddata film t_zee", "adddata film t_anis",
                   "editdatasave 0 iter 1", "savedatafile torques.txt", "editstagestop 0 iter 7"});
            run_to_end();
            if (HasFatalFailure()) return;
            const double Ms = mesh("film").Ms.current_value, K1 = mesh("film").K1.current_value;
            const DBL3 e = mesh("film").mcanis_ea1.current_value;
            const auto rows = rows_by_iteration("torques.txt");
            ASSERT_EQ(rows.size(), 3u);
            for (const std::vector<double>& row : rows) {
                ASSERT_EQ(row.size(), 10u);
                const DBL3 M(row[1], row[2], row[3]), t_zee(row[4], row[5], row[6]), t_anis(row[7], row[8], row[9]);
                const DBL3 zeeman = M ^ DBL3(5000, 2000, 0);
                const DBL3 anisotropy = (M ^ e) * (2 * K1 / (MU0 * Ms * Ms) * (M * e));
                EXPECT_LT((t_zee - zeeman).norm(), 1e-5 * zeeman.norm()) << "iteration " << row[0];
                EXPECT_LT((t_anis - anisotropy).norm(), 1e-5 * anisotropy.norm()) << "iteration " << row[0];
            }
            EXPECT_EQ(rows[0][0], 5);
        }
    }
}

// Row 0 and the first row of a stage hold the energies of the state in the stage's field:
// e_zee = -mu0 <M>.Ha, with fields computed before the field was applied (computefields typed
// before the run: e_zee read -0; a stage that begins at a judged step of RK23: the energy of the
// field before). An energy read after the value of the stage in progress is edited at rest is
// that of the new value.
TEST_F(FirstRows, EnergiesOfTheFirstRowAreThoseInTheStagesField)
{
    struct Case {
        const char* name;
        Strings before_run;
        int first_iteration;
    };
    const std::vector<Case> cases = {
        {"computefields before the run", {"editstagestop 0 iter 3", "editdatasave 0 iter 1", "computefields"}, 0},
        {"a stage that begins after a judged step",
         {"setode LLG RK23", "setdt 100fs", "editstagestop 0 iter 4", "editdatasave 0 none", "addstage Hxyz",
          "editstagevalue 1 -20000 0 0", "editstagestop 1 iter 3", "editdatasave 1 iter 1"},
         4},
    };
    for (int gpu = 0; gpu < 2; gpu++) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + processor(gpu));
            film(gpu);
            lines({"setdata iter", "adddata film <M>", "adddata film Ha", "adddata film e_zee", "savedatafile energies.txt"});
            lines(c.before_run);
            run_to_end();
            if (HasFatalFailure()) return;
            const auto rows = rows_by_iteration("energies.txt");
            ASSERT_EQ(rows.size(), 4u);
            EXPECT_EQ(rows[0][0], c.first_iteration);
            for (const std::vector<double>& row : rows) {
                ASSERT_EQ(row.size(), 8u);
                const DBL3 M(row[1], row[2], row[3]), Ha(row[4], row[5], row[6]);
                ASSERT_GT(Ha.norm(), 0.0);
                EXPECT_NEAR(row[7], -MU0 * (M * Ha), 1e-6 * MU0 * M.norm() * Ha.norm()) << "iteration " << row[0];
            }
        }
        SCOPED_TRACE(std::string("the stage in progress edited at rest, ") + processor(gpu));
        film(gpu);
        lines({"editstagestop 0 iter 5"});
        run_to_end();
        if (HasFatalFailure()) return;
        lines({"computefields", "editstagevalue 0 -20000 0 0"});
        const DBL3 M = sim->GetDataValue(DatumConfig(DATUM_AVM, std::string("film"), Rect())).convert_to<DBL3>();
        const double e_zee = sim->GetDataValue(DatumConfig(DATUM_E_ZEE, std::string("film"), Rect())).convert_to<double>();
        EXPECT_NEAR(e_zee, MU0 * M.x * 20000, 1e-6 * MU0 * M.norm() * 20000);
    }
}

// The rows written before a step has measured mxh and dM/dt (row 0 of a run from a new set-up or
// after reset; the first row after a method was set at rest; the first row of a stage after one
// that saved none) hold the monitors of the state, not the 1 put there at the method's, the
// clock's or the stage's beginning. No step led to the state in the first two: its dM/dt is the
// rate of the equation of motion, which for LLG gives |dm/dt| / gamma = |m x H| / sqrt(1 + alpha^2)
// in every cell, so the largest values keep that ratio. The first row of a stage holds the
// monitors a stop at that state measures (the torque of the state, the rate over its step).
TEST_F(FirstRows, MonitorsOfRowsWrittenBeforeAStep)
{
    const double ratio = 1.0 / std::sqrt(1.0 + 0.02 * 0.02);
    const double tolerance[2] = {1e-8, 2e-5};
    for (int gpu = 0; gpu < 2; gpu++) {
        for (const std::string method : {"RK23", "RKF45"}) {
            // a new set-up, and after reset
            for (int reset = 0; reset < 2; reset++) {
                SCOPED_TRACE(method + (reset ? ", after reset, " : ", new set-up, ") + processor(gpu));
                random_film(gpu, method);
                lines({"editstagestop 0 iter 2", "setdata iter", "adddata mxh", "adddata dmdt", "editdatasave 0 iter 1",
                       "savedatafile monitors.txt"});
                if (reset) {
                    run_to_end();
                    if (HasFatalFailure()) return;
                    lines({"reset"});
                }
                run_to_end();
                if (HasFatalFailure()) return;
                const auto rows = rows_by_iteration("monitors.txt");
                ASSERT_EQ(rows.size(), 3u);
                ASSERT_EQ(rows[0][0], 0);
                EXPECT_GT(rows[0][1], 2.0);
                EXPECT_LT(relative(rows[0][2], ratio * rows[0][1]), tolerance[gpu]) << rows[0][1] << " " << rows[0][2];
                // (RKF45 measures the torque of the state at its first step's start)
                if (method == "RKF45") {
                    EXPECT_LT(relative(rows[0][1], rows[1][1]), tolerance[gpu]);
                }
            }

            // The method set at rest where the next row is of the state the run stopped at (RK23,
            // whose steps are all accepted here: the row of that state was not written by the run)
            if (method == "RK23") {
                SCOPED_TRACE(method + ", the method set at rest, " + processor(gpu));
                random_film(gpu, method);
                lines({"editstagestop 0 iter 21", "setdata iter", "adddata mxh", "adddata dmdt", "editdatasave 0 iter 2",
                       "savedatafile monitors.txt"});
                run_to_end();
                if (HasFatalFailure()) return;
                const double mxh_at_stop = scalar(DATUM_MXH);
                lines({"editdatasave 0 iter 1", "setode LLG RK4", "setdt 100fs", "editstagestop 0 iter 22"});
                run_to_end();
                if (HasFatalFailure()) return;
                const auto rows = rows_by_iteration("monitors.txt");
                ASSERT_GE(rows.size(), 2u);
                const std::vector<double>& first = rows[rows.size() - 2];
                ASSERT_EQ(first[0], 21);
                EXPECT_LT(relative(first[1], mxh_at_stop), tolerance[gpu]) << first[1];
                EXPECT_LT(relative(first[2], ratio * first[1]), tolerance[gpu]) << first[2];
            }

            // the first row of a stage after one that saved none, against a stop at that state
            SCOPED_TRACE(method + ", a stage after one that saved none, " + processor(gpu));
            random_film(gpu, method);
            lines({"editstagestop 0 iter 10"});
            run_to_end();
            if (HasFatalFailure()) return;
            const double mxh = scalar(DATUM_MXH), dmdt = scalar(DATUM_DMDT);
            random_film(gpu, method);
            lines({"editstagestop 0 iter 10", "editdatasave 0 none", "addstage Hxyz", "editstagevalue 1 -19576 3422 0",
                   "editstagestop 1 iter 2", "editdatasave 1 iter 1", "setdata iter", "adddata mxh", "adddata dmdt",
                   "savedatafile monitors.txt"});
            run_to_end();
            if (HasFatalFailure()) return;
            const auto stage_rows = rows_by_iteration("monitors.txt");
            ASSERT_EQ(stage_rows.size(), 3u);
            ASSERT_EQ(stage_rows[0][0], 10);
            EXPECT_LT(relative(stage_rows[0][1], mxh), tolerance[gpu]) << stage_rows[0][1] << " " << mxh;
            EXPECT_LT(relative(stage_rows[0][2], dmdt), tolerance[gpu]) << stage_rows[0][2] << " " << dmdt;
        }
    }
}

// A state saved where a run ended and loaded again, the run going on into the same data file with
// mxh and dmdt among its columns: the file holds one row of that state (the stop measures the
// monitors again, so the loaded state's row differed from the file's last in its mxh and was
// written a second time), and every other row once.
TEST_F(FirstRows, RowOfALoadedStateIsWrittenOnce)
{
    for (int gpu = 0; gpu < 2; gpu++) {
        SCOPED_TRACE(processor(gpu));
        film(gpu);
        lines({"editstagestop 0 iter 20", "setdata iter", "adddata time", "adddata mxh", "adddata dmdt", "editdatasave 0 iter 1",
               "savedatafile loaded.txt"});
        run_to_end();
        if (HasFatalFailure()) return;
        lines({"savesim s20", "loadsim s20", "savedatafile loaded.txt", "editstagestop 0 iter 25"});
        run_to_end();
        if (HasFatalFailure()) return;
        const auto rows = rows_by_iteration("loaded.txt");
        ASSERT_EQ(rows.size(), 26u);
        for (int i = 0; i < 26; i++) EXPECT_EQ(rows[i][0], i);
    }
}
