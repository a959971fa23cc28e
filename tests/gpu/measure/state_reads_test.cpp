// What is read of a state is of that state, on the CPU and on the (emulated) device: the
// energies and module torques after a run and in its rows (not those of the last stage of the
// last step, nor of the step before), the torque columns of atomistic meshes, dM/dt before any
// step, the magnetisation after the Curie temperature and the temperature set in either order,
// an energy over a part of a mesh, and the mean temperature of an atomistic mesh.

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "gpu/measure/row_numbers.h"
#include "gpu/supermesh/gpu_simulation_support.h"

using namespace gpu_simulation_test;

namespace state_reads_test {

using namespace row_numbers;

class StateReads : public GpuSimulation {
protected:
    double scalar(int datum, const std::string& meshName = "", Rect rect = Rect())
    {
        return sim->GetDataValue(DatumConfig(datum, meshName, rect)).convert_to<double>();
    }
    DBL3 vector3(int datum, const std::string& meshName = "", Rect rect = Rect())
    {
        return sim->GetDataValue(DatumConfig(datum, meshName, rect)).convert_to<DBL3>();
    }
    void run_to_end()
    {
        ASSERT_EQ(code_of("run"), 0);
        wait_for_end();
    }
};

} // namespace state_reads_test

using namespace state_reads_test;

// A random atomistic mesh with exchange and interfacial DMI, cubic anisotropy and a field, 20
// steps of RK4 and of RKF45: the energies and the Zeeman torque read after the run are those
// computefields gives for the state the run left (before, the device read those of the step
// before, 2.8 % off, and the CPU those of the last stage of the last step).
TEST_F(StateReads, EnergiesAndTorquesAfterARunAreOfTheStateThatStands)
{
    for (int gpu = 0; gpu < 2; gpu++) {
        for (const std::string method : {"RK4", "RKF45"}) {
            SCOPED_TRACE(method + std::string(", ") + processor(gpu));
            make_simulation();
            lines({std::string("cuda ") + (gpu ? "1" : "0"), "setameshcubic atom 0 0 0 5nm 5nm 2nm", "cellsize atom 0.5nm",
                   "random atom 4", "addmodule atom iDMexchange", "addmodule atom anicubi", "setstage Hxyz",
                   "editstagevalue 0 10000 20000 30000", "setode LLG " + method, "setdt 1fs", "editstagestop 0 iter 20"});
            run_to_end();
            if (HasFatalFailure()) return;
            ASSERT_EQ(sim->SMesh.GetIteration(), 20);
            const double e_exch = scalar(DATUM_E_EXCH, "atom"), e_anis = scalar(DATUM_E_ANIS, "atom");
            const double e_total = scalar(DATUM_E_TOTAL);
            const DBL3 t_zee = vector3(DATUM_T_ZEE, "atom");
            ASSERT_EQ(code_of("computefields"), 0);
            EXPECT_LT(relative(e_exch, scalar(DATUM_E_EXCH, "atom")), 1e-5) << e_exch;
            EXPECT_LT(relative(e_anis, scalar(DATUM_E_ANIS, "atom")), 1e-5) << e_anis;
            EXPECT_LT(relative(e_total, scalar(DATUM_E_TOTAL)), 1e-5) << e_total;
            EXPECT_LT((t_zee - vector3(DATUM_T_ZEE, "atom")).norm(), 1e-5 * t_zee.norm());
        }
    }
}

// A random film with uniaxial anisotropy in a field, RK4 and Euler, torque columns every 5
// iterations: the exchange torque of one state sums to zero over the mesh (the exchange energy
// is invariant under a rotation of all moments), so every row's exchange torque is rounding
// beside Ms |H| (M x H of two states gave 1e8 beside 3e10). An atomistic mesh's
// torque columns are those read after the run (they were 0 in every row).
TEST_F(StateReads, TorqueColumnsAreOfOneState)
{
    for (int gpu = 0; gpu < 2; gpu++) {
        for (const std::string method : {"RK4", "Euler"}) {
            SCOPED_TRACE(method + std::string(", ") + processor(gpu));
            make_simulation();
            lines({std::string("cuda ") + (gpu ? "1" : "0"), "setmesh film 0 0 0 80nm 40nm 10nm", "cellsize film 5nm",
                   "delmodule film demag", "random film", "addmodule film aniuni", "setstage Hxyz",
                   "editstagevalue 0 10000 20000 30000", "setode LLG " + method, "setdt 1fs", "editstagestop 0 iter 10",
                   "editdatasave 0 iter 5", "savedatafile torques.txt", "dataprecision 10", "deldata -1", "adddata film t_exch",
                   "adddata film t_zee"});
            run_to_end();
            if (HasFatalFailure()) return;
            const Strings rows = rows_of("torques.txt");
            ASSERT_EQ(rows.size(), 3u);
            // the scale of one cell's torque density, Ms |H|
            const double scale = Ms_permalloy * DBL3(1e4, 2e4, 3e4).norm();
            for (const std::string& row : rows) {
                const std::vector<double> v = numbers(row);
                // (time, then the two torques)
                ASSERT_EQ(v.size(), 7u) << row;
                ASSERT_GT(DBL3(v[4], v[5], v[6]).norm(), 1e-3 * scale) << row;
                EXPECT_LT(DBL3(v[1], v[2], v[3]).norm(), 1e-5 * scale) << row;
            }
            EXPECT_LT(vector3(DATUM_T_EXCH, "film").norm(), 1e-5 * scale);
        }
        SCOPED_TRACE(std::string("atomistic, ") + processor(gpu));
        make_simulation();
        lines({std::string("cuda ") + (gpu ? "1" : "0"), "setameshcubic atom 0 0 0 5nm 5nm 2nm", "cellsize atom 0.5nm",
               "random atom 4", "addmodule atom aniuni", "setstage Hxyz", "editstagevalue 0 10000 20000 30000",
               "setode LLG RK4", "setdt 1fs", "editstagestop 0 iter 10", "editdatasave 0 iter 5", "savedatafile atom.txt",
               "dataprecision 10", "deldata -1", "adddata atom t_zee", "adddata atom t_anis"});
        run_to_end();
        if (HasFatalFailure()) return;
        const Strings rows = rows_of("atom.txt");
        ASSERT_EQ(rows.size(), 3u);
        const std::vector<double> last = numbers(rows.back());
        ASSERT_EQ(last.size(), 7u);
        for (const auto& [datum, at] : {std::pair{DATUM_T_ZEE, 1}, std::pair{DATUM_T_ANIS, 4}}) {
            const DBL3 read = vector3(datum, "atom");
            ASSERT_GT(read.norm(), 0.0) << datum;
            EXPECT_LT((DBL3(last[at], last[at + 1], last[at + 2]) - read).norm(), 1e-6 * read.norm()) << rows.back();
        }
    }
}

// mxh and dM/dt read after a run are of the state that stands whatever the data list holds: the
// torque of state 20 is what step 21 measures at its start, the rate over step 20 what step 20
// measures at its end, as rows written at every iteration show them. Without monitor columns
// the reads were of the first step (7937 against 6509 for RK4), with columns every 5 iterations
// of step 16 (7716).
TEST_F(StateReads, MonitorsAfterARunAreOfTheStateThatStands)
{
    for (int gpu = 0; gpu < 2; gpu++) {
        for (const std::string method : {"RK4", "AHeun"}) {
            SCOPED_TRACE(method + std::string(", ") + processor(gpu));
            auto set_up = [&](int iterations, int every) {
                make_simulation();
                lines({std::string("cuda ") + (gpu ? "1" : "0"), "setameshcubic atom 0 0 0 5nm 5nm 2nm", "cellsize atom 0.5nm",
                       "random atom 4", "addmodule atom iDMexchange", "addmodule atom anicubi", "setstage Hxyz",
                       "editstagevalue 0 10000 20000 30000", "setode LLG " + method, "setdt 1fs",
                       "editstagestop 0 iter " + std::to_string(iterations), "editdatasave 0 iter " + std::to_string(every),
                       "savedatafile monitors.txt", "dataprecision 10", "deldata -1"});
            };
            // the rows of every iteration from 0 to 21: (time, mxh, dmdt)
            set_up(21, 1);
            lines({"adddata mxh", "adddata dmdt"});
            run_to_end();
            if (HasFatalFailure()) return;
            const Strings rows = rows_of("monitors.txt");
            ASSERT_EQ(rows.size(), 22u);
            const std::vector<double> row20 = numbers(rows[20]), row21 = numbers(rows[21]);
            ASSERT_EQ(row21.size(), 3u);
            const double mxh = row21[1], dmdt = row20[2];
            ASSERT_GT(mxh, 0.0);
            ASSERT_GT(dmdt, 0.0);
            for (int columns = 0; columns < 2; columns++) {
                SCOPED_TRACE(columns ? "with monitor columns" : "without");
                set_up(20, 5);
                if (columns) lines({"adddata mxh", "adddata dmdt"});
                else lines({"adddata time"});
                run_to_end();
                if (HasFatalFailure()) return;
                ASSERT_EQ(sim->SMesh.GetIteration(), 20);
                EXPECT_LT(relative(scalar(DATUM_MXH), mxh), 1e-5) << scalar(DATUM_MXH) << " " << mxh;
                EXPECT_LT(relative(scalar(DATUM_DMDT), dmdt), 1e-5) << scalar(DATUM_DMDT) << " " << dmdt;
            }
        }
    }
}

// Reads at rest before any step, on each processor: dM/dt is of a step, so 0 after a set-up
// turned the magnetisation (it read the turn over dT); the Curie temperature and the temperature
// set in either order give the magnetisation Ms(T) = Ms me(T/Tc) at once, read alike by <M> and
// <M>th (set in the order Curie temperature last, <M> stayed at Ms and <M>th read 0).
TEST_F(StateReads, ReadsAtRestBeforeAnyStep)
{
    for (int gpu = 0; gpu < 2; gpu++) {
        SCOPED_TRACE(processor(gpu));
        make_simulation();
        lines({std::string("cuda ") + (gpu ? "1" : "0"), "setangle 30 40"});
        EXPECT_EQ(vector3(DATUM_AVDMDT, "permalloy"), DBL3());
        EXPECT_EQ(vector3(DATUM_AVMXDMDT, "permalloy"), DBL3());
        // a field set at rest after the fields were computed (10 kA/m along z, given as magnitude
        // and angles): the Zeeman energy read is -mu0 M.H of the new field (it read that of the
        // fields held, computed in no field)
        lines({"computefields", "setfield 10000 0 0"});
        EXPECT_NEAR(scalar(DATUM_E_ZEE, "permalloy"), -MU0 * vector3(DATUM_AVM, "permalloy").z * 1e4, 1e-5 * MU0 * Ms_permalloy * 1e4);

        DBL3 M[2], Mth[2];
        for (int order = 0; order < 2; order++) {
            make_simulation();
            lines({std::string("cuda ") + (gpu ? "1" : "0"), "setmesh film 0 0 0 200nm 50nm 3nm", "cellsize film 5nm 5nm 3nm"});
            if (order) lines({"curietemperature 870", "temperature 300"});
            else lines({"temperature 300", "curietemperature 870"});
            M[order] = vector3(DATUM_AVM, "film");
            Mth[order] = vector3(DATUM_AVMTH, "film");
            // the length of M is Ms at the base temperature
            EXPECT_NEAR(M[order].norm(), mesh("film").Ms.current_value, 1e-5 * Ms_permalloy) << order;
            EXPECT_LT(M[order].norm(), 0.9 * Ms_permalloy) << order;
            EXPECT_LT((Mth[order] - M[order]).norm(), 1e-5 * Ms_permalloy) << order;
        }
        EXPECT_LT((M[0] - M[1]).norm(), 1e-6 * Ms_permalloy);
    }
}

// The energy over a part of a mesh whose module keeps no energy per cell is computed for the
// read (it read 0): the Zeeman energy of a uniform M in a uniform field is -mu0 M.H over any
// part, and the demagnetising energy of the two parts of a strip, weighed by their volumes, is
// that of the whole.
TEST_F(StateReads, EnergyOverAPartOfAMesh)
{
    for (int gpu = 0; gpu < 2; gpu++) {
        SCOPED_TRACE(processor(gpu));
        make_simulation();
        lines({std::string("cuda ") + (gpu ? "1" : "0"), "setmesh one 0 0 0 30nm 10nm 2nm", "cellsize one 2nm",
               "setangle 70 20", "setfield 50000 90 0", "computefields"});
        const Rect left(DBL3(), DBL3(20e-9, 10e-9, 2e-9)), right(DBL3(20e-9, 0, 0), DBL3(30e-9, 10e-9, 2e-9));
        const DBL3 M = vector3(DATUM_AVM, "one");
        const double zeeman = -MU0 * (M * DBL3(5e4, 0, 0));
        for (const Rect& part : {left, right}) EXPECT_NEAR(scalar(DATUM_E_ZEE, "one", part), zeeman, 1e-5 * std::fabs(zeeman));
        const double whole = scalar(DATUM_E_DEMAG, "one");
        ASSERT_GT(whole, 1e4);
        const double parts = (2.0 * scalar(DATUM_E_DEMAG, "one", left) + scalar(DATUM_E_DEMAG, "one", right)) / 3.0;
        EXPECT_NEAR(parts, whole, 1e-5 * whole);
        // the parts differ: the strip's end cells have another demagnetising energy
        EXPECT_GT(std::fabs(scalar(DATUM_E_DEMAG, "one", left) - whole), 1e-3 * whole);
    }
}

// An atomistic mesh heated by a uniform source with one and with two temperatures: the mean
// temperature read on the device is that of the CPU run (it read 0 K on the device).
TEST_F(StateReads, AtomisticMeanTemperatureOnTheDevice)
{
    for (const int model : {1, 2}) {
        double T[2] = {0, 0}, T_l[2] = {0, 0};
        for (int gpu = 0; gpu < 2; gpu++) {
            SCOPED_TRACE(std::to_string(model) + ", " + processor(gpu));
            make_simulation();
            lines({std::string("cuda ") + (gpu ? "1" : "0"), "setameshcubic atom 0 0 0 4nm 4nm 2nm", "cellsize atom 0.5nm",
                   "addmodule atom heat", "tcellsize atom 1nm", "temperature 300", "tmodel atom " + std::to_string(model),
                   "setheatdt 5e-16", "setparam atom Q 1e22", "setode LLG RK4", "setdt 1fs", "editstagestop 0 iter 10"});
            EXPECT_NEAR(scalar(DATUM_TEMP, "atom"), 300.0, 1e-3);
            run_to_end();
            if (HasFatalFailure()) return;
            T[gpu] = scalar(DATUM_TEMP, "atom");
            T_l[gpu] = scalar(DATUM_TEMP_L, "atom");
        }
        EXPECT_GT(T[0], 301.0);
        EXPECT_NEAR(T[1], T[0], 1e-5 * T[0]);
        EXPECT_NEAR(T_l[1], T_l[0], 1e-5 * T_l[0]);
    }
}
