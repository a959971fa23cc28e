// The vocabulary tables: the names users type and read for output quantities, modules,
// equations, evaluation methods, stage types and conditions, with their ids, in listing order.

#include "meshes/MeshDefs.h"
#include "meshes/ModuleTable.h"
#include "simulation/Simulation.h"
#include "solvers/ODEDefs.h"

namespace {

// One row of output_quantities. The rows hold only literals and constants; fill_vocabulary_tables
// turns each into a DatumSpecifier, whose constructor takes the unit after the component count,
// not before it as here.
struct OutputQuantityRow {
    const char* handle;
    int id;
    // Each label brings its own closing " : ", so a new row needs one too to read like the others.
    const char* label;
    // One unit stands for all components of a row; it is empty for counts and plain ratios, and
    // "au" for the torques.
    const char* unit;
    // How many values one reading has: 1 for "time", 2 for a minimum and maximum such as "|M|mm",
    // 3 for a vector such as "<M>", 4 for "skypos".
    int components;
    // True when the quantity can be named without a mesh, as "time" or "e_total" can.
    bool meshless;
    // True when no rectangle goes with the quantity. This is separate from meshless: "Ha" and
    // "MCparams" need a mesh and still take no rectangle, while the rows without a mesh are all
    // boxless.
    bool boxless;
};

// Words for the flag columns, so that a row can be read without counting true and false. They are
// plain bools: the compiler accepts two flags in the wrong order, so the column order has to be
// kept by hand.
constexpr bool MESHLESS = true, NEEDS_MESH = false;
constexpr bool BOXLESS = true, TAKES_RECT = false;

// clang-format off
constexpr OutputQuantityRow output_quantities[] = {
    {"sstep", DATUM_STEP, "Stage, Step : ", "", 2, MESHLESS, BOXLESS},
    {"time", DATUM_TIME, "Time : ", "s", 1, MESHLESS, BOXLESS},
    {"stime", DATUM_STAGETIME, "Stage time : ", "s", 1, MESHLESS, BOXLESS},
    {"iter", DATUM_ITERATIONS, "Iterations : ", "", 1, MESHLESS, BOXLESS},
    {"siter", DATUM_SITERATIONS, "Stage Iterations : ", "", 1, MESHLESS, BOXLESS},
    {"dt", DATUM_DT, "ODE dT : ", "s", 1, MESHLESS, BOXLESS},
    {"heat_dT", DATUM_HEATDT, "heat dT : ", "s", 1, MESHLESS, BOXLESS},
    {"mxh", DATUM_MXH, "|mxh| : ", "", 1, MESHLESS, BOXLESS},
    {"dmdt", DATUM_DMDT, "|dm/dt| : ", "", 1, MESHLESS, BOXLESS},
    {"Ha", DATUM_HA, "Applied Field : ", "A/m", 3, NEEDS_MESH, BOXLESS},
    {"<M>", DATUM_AVM, "<M> : ", "A/m", 3, NEEDS_MESH, TAKES_RECT},
    {"<M>th", DATUM_AVMTH, "<M>th : ", "A/m", 3, NEEDS_MESH, TAKES_RECT},
    {"<M2>", DATUM_AVM2, "<M2> : ", "A/m", 3, NEEDS_MESH, TAKES_RECT},
    {"|M|mm", DATUM_MMINMAX, "|M|mm : ", "A/m", 2, NEEDS_MESH, TAKES_RECT},
    {"Mx_mm", DATUM_MXMINMAX, "Mx_mm : ", "A/m", 2, NEEDS_MESH, TAKES_RECT},
    {"My_mm", DATUM_MYMINMAX, "My_mm : ", "A/m", 2, NEEDS_MESH, TAKES_RECT},
    {"Mz_mm", DATUM_MZMINMAX, "Mz_mm : ", "A/m", 2, NEEDS_MESH, TAKES_RECT},
    {"MCparams", DATUM_MONTECARLOPARAMS, "MCparams : ", "", 2, NEEDS_MESH, BOXLESS},
    {"<Jc>", DATUM_JC, "<Jc> : ", "A/m^2", 3, NEEDS_MESH, TAKES_RECT},
    {"<Jsx>", DATUM_JSX, "<Jsx> : ", "A/s", 3, NEEDS_MESH, TAKES_RECT},
    {"<Jsy>", DATUM_JSY, "<Jsy> : ", "A/s", 3, NEEDS_MESH, TAKES_RECT},
    {"<Jsz>", DATUM_JSZ, "<Jsz> : ", "A/s", 3, NEEDS_MESH, TAKES_RECT},
    {"<mxdmdt>", DATUM_AVMXDMDT, "<mxdmdt> : ", "1/s", 3, NEEDS_MESH, TAKES_RECT},
    {"<dmdt>", DATUM_AVDMDT, "<dmdt> : ", "1/s", 3, NEEDS_MESH, TAKES_RECT},
    {"<mxdmdt2>", DATUM_AVMXDMDT2, "<mxdmdt2> : ", "1/s", 3, NEEDS_MESH, TAKES_RECT},
    {"<dmdt2>", DATUM_AVDMDT2, "<dmdt2> : ", "1/s", 3, NEEDS_MESH, TAKES_RECT},
    {"<V>", DATUM_V, "<V> : ", "V", 1, NEEDS_MESH, TAKES_RECT},
    {"<S>", DATUM_S, "<S> : ", "A/m", 3, NEEDS_MESH, TAKES_RECT},
    {"<elC>", DATUM_ELC, "<elC> : ", "S/m", 1, NEEDS_MESH, TAKES_RECT},
    {"<T>", DATUM_TEMP, "<Temperature> : ", "K", 1, NEEDS_MESH, TAKES_RECT},
    {"<T_l>", DATUM_TEMP_L, "<Temperature_l> : ", "K", 1, NEEDS_MESH, TAKES_RECT},
    {"V", DATUM_POTENTIAL, "Potential : ", "V", 1, MESHLESS, BOXLESS},
    {"I", DATUM_CURRENT, "I, Net I : ", "A", 2, MESHLESS, BOXLESS},
    {"R", DATUM_RESISTANCE, "Resistance : ", "Ohm", 1, MESHLESS, BOXLESS},
    {"e_demag", DATUM_E_DEMAG, "Demag e : ", "J/m3", 1, NEEDS_MESH, TAKES_RECT},
    {"e_exch", DATUM_E_EXCH, "Exchange e : ", "J/m3", 1, NEEDS_MESH, TAKES_RECT},
    {"t_exch", DATUM_T_EXCH, "Exchange torque : ", "au", 3, NEEDS_MESH, TAKES_RECT},
    {"e_surfexch", DATUM_E_SURFEXCH, "Surface exchange e : ", "J/m3", 1, NEEDS_MESH, TAKES_RECT},
    {"t_surfexch", DATUM_T_SURFEXCH, "Surface exchange torque : ", "au", 3, NEEDS_MESH, TAKES_RECT},
    {"e_zee", DATUM_E_ZEE, "Zeeman e : ", "J/m3", 1, NEEDS_MESH, TAKES_RECT},
    {"t_zee", DATUM_T_ZEE, "Zeeman torque : ", "au", 3, NEEDS_MESH, TAKES_RECT},
    {"e_mo", DATUM_E_MOPTICAL, "Magneto-optical e : ", "J/m3", 1, NEEDS_MESH, TAKES_RECT},
    {"e_mel", DATUM_E_MELASTIC, "Magnetoelastic e : ", "J/m3", 1, NEEDS_MESH, TAKES_RECT},
    {"e_anis", DATUM_E_ANIS, "Anisotropy e : ", "J/m3", 1, NEEDS_MESH, TAKES_RECT},
    {"t_anis", DATUM_T_ANIS, "Anisotropy torque : ", "au", 3, NEEDS_MESH, TAKES_RECT},
    {"e_rough", DATUM_E_ROUGH, "Roughness e : ", "J/m3", 1, NEEDS_MESH, TAKES_RECT},
    {"e_total", DATUM_E_TOTAL, "Total e : ", "J/m3", 1, MESHLESS, BOXLESS},
    {"dwshift", DATUM_DWSHIFT, "DW shift : ", "m", 1, MESHLESS, BOXLESS},
    {"dwpos_x", DATUM_DWPOS_X, "DW (pos, width) : ", "m", 2, NEEDS_MESH, TAKES_RECT},
    {"dwpos_y", DATUM_DWPOS_Y, "DW (pos, width) : ", "m", 2, NEEDS_MESH, TAKES_RECT},
    {"dwpos_z", DATUM_DWPOS_Z, "DW (pos, width) : ", "m", 2, NEEDS_MESH, TAKES_RECT},
    {"skyshift", DATUM_SKYSHIFT, "Skyrmion shift : ", "m", 2, NEEDS_MESH, TAKES_RECT},
    {"skypos", DATUM_SKYPOS, "Skyrmion (pos, dia) : ", "m", 4, NEEDS_MESH, TAKES_RECT},
    {"Q_topo", DATUM_Q_TOPO, "Topological Charge : ", "", 1, NEEDS_MESH, TAKES_RECT},
    {"v_iter", DATUM_TRANSPORT_ITERSV, "V Solver Iterations : ", "", 1, MESHLESS, BOXLESS},
    {"s_iter", DATUM_TRANSPORT_ITERSS, "S Solver Iterations : ", "", 1, MESHLESS, BOXLESS},
    {"ts_err", DATUM_TRANSPORT_ERRORV, "Transport Solver Error : ", "", 1, MESHLESS, BOXLESS},
    {"commbuf", DATUM_COMMBUFFER, "Command Buffer : ", "", 1, MESHLESS, BOXLESS},
};
// clang-format on

// the modules users name, in listing order (19, the per-mesh part of sdemag, has no name)
constexpr int named_modules[] = {MOD_DEMAG_N,     MOD_DEMAG,     MOD_EXCHANGE,   MOD_DMEXCHANGE, MOD_IDMEXCHANGE,
                                 MOD_VIDMEXCHANGE, MOD_SURFEXCHANGE, MOD_ZEEMAN,  MOD_MOPTICAL,   MOD_ANIUNI,
                                 MOD_ANICUBI,     MOD_ANIBI,     MOD_ANITENS,    MOD_MELASTIC,   MOD_TRANSPORT,
                                 MOD_HEAT,        MOD_SOTFIELD,  MOD_STFIELD,    MOD_ROUGHNESS,  MOD_DIPOLEDIPOLE,
                                 MOD_SDEMAG,      MOD_STRAYFIELD, MOD_STRANSPORT, MOD_SHEAT,     MOD_OERSTED};

// Each id here also stands in exactly one of deterministic_equations and stochastic_equations
// below (7 + 6 = 13). An equation added only here would be listed by name but get no allowed
// methods and no default method.
constexpr int micromagnetic_equations[] = {ODE_LLG,   ODE_LLGSTATIC, ODE_LLGSTT, ODE_LLB,     ODE_LLBSTT,
                                           ODE_SLLG,  ODE_SLLGSTT,   ODE_SLLB,   ODE_SLLBSTT, ODE_LLG_SA,
                                           ODE_SLLG_SA, ODE_LLB_SA,  ODE_SLLB_SA};
// A subset of the micromagnetic ids, without the LLB family. It needs no evaluation rows of its
// own, since those are keyed by the same equation ids.
constexpr int atomistic_equations[] = {ODE_LLG, ODE_LLGSTATIC, ODE_LLGSTT, ODE_SLLG, ODE_SLLGSTT, ODE_LLG_SA, ODE_SLLG_SA};

// EVAL_SD has to stay last: fill_vocabulary_tables makes the list for the ordinary deterministic
// equations by dropping the final entry. A method added after it would be dropped in its place,
// and steepest descent would be offered to every deterministic equation.
constexpr int eval_methods[] = {EVAL_EULER, EVAL_TEULER, EVAL_AHEUN,  EVAL_RK4,    EVAL_ABM,   EVAL_RK23,
                                EVAL_RKF45, EVAL_RKF56,  EVAL_RKCK45, EVAL_RKDP54, EVAL_SD};

// the equations in the order of the evaluation tables: deterministic ones, then stochastic ones
constexpr int deterministic_equations[] = {ODE_LLG, ODE_LLGSTATIC, ODE_LLGSTT, ODE_LLB, ODE_LLBSTT, ODE_LLG_SA, ODE_LLB_SA};
// No id may be in both this list and the one above, or it would get two rows in each evaluation
// table.
constexpr int stochastic_equations[] = {ODE_SLLG, ODE_SLLGSTT, ODE_SLLB, ODE_SLLBSTT, ODE_SLLG_SA, ODE_SLLB_SA};

struct StageTypeRow {
    const char* name;
    int id;
    // Empty where the stage value is not a plain quantity in one unit: "Relax", "MonteCarlo", and
    // the equation and file stages.
    const char* unit;
    bool meshless;
    // Set for the five "..equation_seq" types. Their rows still go into the table with their name
    // and id; the flag only travels along in the StageDescriptor, for readers of the table to
    // heed.
    bool invisible;
};

// The field asks whether a type is invisible, so VISIBLE is the false one.
constexpr bool VISIBLE = false, INVISIBLE = true;

constexpr StageTypeRow stage_types[] = {
    {"Relax", STAGE_RELAX, "", MESHLESS, VISIBLE},
    {"Hxyz", STAGE_HXYZ, "A/m", NEEDS_MESH, VISIBLE},
    {"Hxyz_seq", STAGE_HXYZ_SEQ, "A/m", NEEDS_MESH, VISIBLE},
    {"Hpolar_seq", STAGE_HPOLAR_SEQ, "A/m", NEEDS_MESH, VISIBLE},
    {"Hfmr", STAGE_HFMR, "A/m", NEEDS_MESH, VISIBLE},
    {"Hequation", STAGE_HEQUATION, "", NEEDS_MESH, VISIBLE},
    {"Hequation_seq", STAGE_HEQUATION_SEQ, "", NEEDS_MESH, INVISIBLE},
    {"Hfile", STAGE_HFILE, "", NEEDS_MESH, VISIBLE},
    {"V", STAGE_V, "V", MESHLESS, VISIBLE},
    {"V_seq", STAGE_V_SEQ, "V", MESHLESS, VISIBLE},
    {"Vequation", STAGE_VEQUATION, "", MESHLESS, VISIBLE},
    {"Vequation_seq", STAGE_VEQUATION_SEQ, "", MESHLESS, INVISIBLE},
    {"Vfile", STAGE_VFILE, "", MESHLESS, VISIBLE},
    {"I", STAGE_I, "A", MESHLESS, VISIBLE},
    {"I_seq", STAGE_I_SEQ, "A", MESHLESS, VISIBLE},
    {"Iequation", STAGE_IEQUATION, "", MESHLESS, VISIBLE},
    {"Iequation_seq", STAGE_IEQUATION_SEQ, "", MESHLESS, INVISIBLE},
    {"Ifile", STAGE_IFILE, "", MESHLESS, VISIBLE},
    {"T", STAGE_T, "K", NEEDS_MESH, VISIBLE},
    {"T_seq", STAGE_T_SEQ, "K", NEEDS_MESH, VISIBLE},
    {"Tequation", STAGE_TEQUATION, "", NEEDS_MESH, VISIBLE},
    {"Tequation_seq", STAGE_TEQUATION_SEQ, "", NEEDS_MESH, INVISIBLE},
    {"Tfile", STAGE_TFILE, "", NEEDS_MESH, VISIBLE},
    {"Q", STAGE_Q, "W/m3", NEEDS_MESH, VISIBLE},
    {"Q_seq", STAGE_Q_SEQ, "W/m3", NEEDS_MESH, VISIBLE},
    {"Qequation", STAGE_QEQUATION, "", NEEDS_MESH, VISIBLE},
    {"Qequation_seq", STAGE_QEQUATION_SEQ, "", NEEDS_MESH, INVISIBLE},
    {"Qfile", STAGE_QFILE, "", NEEDS_MESH, VISIBLE},
    {"Sunif", STAGE_SUNIF, "Pa", NEEDS_MESH, VISIBLE},
    {"MonteCarlo", STAGE_MONTECARLO, "", MESHLESS, VISIBLE},
};

// Shared by the stop and the save conditions, which differ only in the descriptor type built from
// a row.
struct ConditionRow {
    const char* name;
    // Has meaning only together with its table: "iter" and "time" occur in both, once with a
    // STAGESTOP_ id and once with a DATASAVE_ id.
    int id;
    const char* unit;
};

constexpr ConditionRow stop_conditions[] = {
    {"nostop", STAGESTOP_NONE, ""}, {"iter", STAGESTOP_ITERATIONS, ""}, {"mxh", STAGESTOP_MXH, ""},
    {"dmdt", STAGESTOP_DMDT, ""},   {"time", STAGESTOP_TIME, "s"},      {"mxh_iter", STAGESTOP_MXH_ITER, ""},
    {"dmdt_iter", STAGESTOP_DMDT_ITER, ""},
};

constexpr ConditionRow save_conditions[] = {
    {"none", DATASAVE_NONE, ""}, {"stage", DATASAVE_STAGE, ""}, {"step", DATASAVE_STEP, ""},
    {"iter", DATASAVE_ITER, ""}, {"time", DATASAVE_TIME, "s"},
};

} // namespace

// Rebuilds every vocabulary table from the constant rows above. Each table is cleared before it is
// filled, so a second call gives the same tables and no duplicate rows. While it runs a table can
// be empty or partly filled, so nothing should read them meanwhile.
void Simulation::fill_vocabulary_tables()
{
    outputQuantityTable.clear();
    for (const auto& q : output_quantities)
        outputQuantityTable.push_back(q.handle, DatumSpecifier(q.label, q.components, q.unit, q.meshless, q.boxless), q.id);

    // Only the ids are listed in this file; the names come from module_handle, so a module is
    // renamed there and its place in the listing is changed here.
    moduleNameTable.clear();
    for (int id : named_modules) moduleNameTable.push_back(module_handle(id), id);

    equationNameTable.clear();
    for (int id : micromagnetic_equations) equationNameTable.push_back(ode_equation_info(id).name, id);
    // Names come from the same lookup as above, so an equation found in both tables has the same
    // name and id in each.
    atomEquationNameTable.clear();
    for (int id : atomistic_equations) atomEquationNameTable.push_back(ode_equation_info(id).name, id);

    // The id is used directly as an index into eval_method_table, so each id in eval_methods must
    // be a valid position there.
    evalMethodNameTable.clear();
    for (int id : eval_methods) evalMethodNameTable.push_back(eval_method_table[id].name, id);

    // deterministic equations take every method but steepest descent, which only the static
    // equation adds; the stochastic ones the fixed-step methods and the adaptive Heun method
    const std::vector<int> deterministic(std::begin(eval_methods), std::end(eval_methods) - 1);
    const std::vector<int> with_descent(std::begin(eval_methods), std::end(eval_methods));
    // Written out rather than cut from eval_methods, so a method added to that list does not reach
    // the stochastic equations by itself.
    const std::vector<int> stochastic = {EVAL_EULER, EVAL_TEULER, EVAL_AHEUN, EVAL_RK4};
    // The two tables are filled side by side, one row per equation in the same order, and are
    // keyed by equation id without a name. Each default must also be in the allowed list of its
    // equation.
    allowedEvalTable.clear();
    defaultEvalTable.clear();
    // For example, ODE_LLG gets the ten methods from EVAL_EULER to EVAL_RKDP54 with EVAL_RKF45 as
    // default, while ODE_LLGSTATIC gets all eleven and starts with EVAL_SD, which no other
    // equation may use.
    for (int id : deterministic_equations) {
        allowedEvalTable.push_back(id == ODE_LLGSTATIC ? with_descent : deterministic, id);
        defaultEvalTable.push_back(id == ODE_LLGSTATIC ? EVAL_SD : EVAL_RKF45, id);
    }
    // EVAL_RKF45 is not among the four stochastic methods, so these equations need a default of
    // their own.
    for (int id : stochastic_equations) {
        allowedEvalTable.push_back(stochastic, id);
        defaultEvalTable.push_back(EVAL_AHEUN, id);
    }

    // For the stage types and both kinds of condition the id goes in twice, inside the descriptor
    // and as the id of the table row, so that either one alone identifies the entry.
    stageTypeTable.clear();
    for (const auto& s : stage_types) stageTypeTable.push_back(s.name, StageDescriptor(s.id, s.unit, s.meshless, s.invisible), s.id);
    stopConditionTable.clear();
    for (const auto& c : stop_conditions) stopConditionTable.push_back(c.name, StageStopDescriptor(c.id, c.unit), c.id);
    saveConditionTable.clear();
    for (const auto& c : save_conditions) saveConditionTable.push_back(c.name, DataSaveDescriptor(c.id, c.unit), c.id);
}
