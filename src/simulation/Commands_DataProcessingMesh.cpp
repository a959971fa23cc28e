// The data-processing commands that take numbers from the simulation: profiles of the displayed
// quantity, the average over a rectangle, the topological charge and the histograms of a mesh.
#include "atomistic/Atom_Mesh.h"
#include "graphics/PhysQ.h"
#include "meshes/Mesh.h"
#include "meshes/MeshMemory.h"
#include "simulation/CommandHooks.h"
#include "simulation/CommandInterpreter.h"
#include "simulation/Simulation.h"
#include "text/ValueToText.h"

#include <algorithm>
#include <cmath>
#include <omp.h>

void add_dataproc_mesh_commands(CommandHandlers& handlers);

namespace {

// ------------------------------------------------------------------ profiles

void dp_getprofile(Simulation& sim, CommandCall& call)
{
    DBL3 start, end;
    int dp_index = 0;
    if (call.parse(start, end, dp_index)) return print_help(sim, call);
    call.error = sim.dpArr.get_profile(start, end, sim.SMesh, dp_index);
    // samples of a device that faulted on the way are not the simulation's: none is kept
    if (refuse_unread_gpu_data(sim, call, ERRCODE_GPU_CRIT)) {
        for (int k = 0; k < 4; k++) (void)sim.dpArr.set_array(dp_index + k, {});
        return;
    }
    if (!call.error && call.print)
        sim.TD->PrintNotice("Extracted profile between : " + ValueToTextWithUnit(start, "m") + " and " +
                            ValueToTextWithUnit(end, "m") + ".");
}

bool points_differ(const DBL3& a, const DBL3& b)
{
    return std::fabs(a.x - b.x) > 1e-12 || std::fabs(a.y - b.y) > 1e-12 || std::fabs(a.z - b.z) > 1e-12;
}

// i * step for the points of the line from start to end
std::vector<double> profile_distances(const DBL3& start, const DBL3& end, double step)
{
    const long long n = std::llround((end - start).norm() / step) + 1;
    std::vector<double> distances(static_cast<size_t>(n));
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n))
    for (long long i = 0; i < n; i++) distances[i] = static_cast<double>(i) * step;
    return distances;
}

// Stores the distances in dp_index and the profile from dp_index + 1; true when a profile was
// there to store.
bool store_profile(Simulation& sim, CommandCall& call, int dp_index, const std::vector<double>& distances,
                   const std::vector<DBL3>* vector_profile, const std::vector<double>* scalar_profile)
{
    if (!sim.dpArr.set_array(dp_index, distances)) {
        call.fail(ERRCODE_INCORRECTARRAYS, call.name);
        return false;
    }
    if (scalar_profile) {
        if (!sim.dpArr.set_array(dp_index + 1, *scalar_profile)) call.fail(ERRCODE_INCORRECTARRAYS, call.name);
        return true;
    }
    if (vector_profile) {
        call.error = sim.dpArr.set_arrays(dp_index + 1, *vector_profile);
        return true;
    }
    return false;
}

void dp_getexactprofile(Simulation& sim, CommandCall& call)
{
    sim.EnsureMeshNameFirst(call, false);
    std::string meshName;
    DBL3 start, end, stencil;
    double step = 0.0;
    int dp_index = 0;
    if (call.parse(meshName, start, end, step, dp_index, stencil)) {
        call.error.reset_codes();
        stencil = DBL3();
        call.parse(meshName, start, end, step, dp_index);
    }
    if (call.error || !points_differ(start, end)) return print_help(sim, call);

    const std::vector<double> distances = profile_distances(start, end, step);
    std::vector<DBL3>* vector_profile = nullptr;
    std::vector<double>* scalar_profile = nullptr;
    sim.SMesh.GetPhysicalQuantityProfile(start, end, step, stencil, vector_profile, scalar_profile, meshName,
                                         dp_index < 0, false);
    if (refuse_unread_gpu_data(sim, call, ERRCODE_GPU_CRIT) || dp_index < 0) return;
    const bool stored = store_profile(sim, call, dp_index, distances, vector_profile, scalar_profile);
    if (stored && !call.error && call.print) sim.TD->PrintNotice("Path extracted.");
}

void dp_getaveragedprofile(Simulation& sim, CommandCall& call)
{
    sim.EnsureMeshNameFirst(call, false);
    std::string meshName;
    DBL3 start, end;
    double step = 0.0;
    int dp_index = 0;
    call.parse(meshName, start, end, step, dp_index);
    MeshBase* mesh = sim.SMesh[meshName.empty() ? sim.SMesh.GetMeshFocus() : meshName];
    if (!call.error && points_differ(start, end)) {
        const std::vector<double> distances = profile_distances(start, end, step);
        std::vector<DBL3>* vector_profile = nullptr;
        std::vector<double>* scalar_profile = nullptr;
        sim.SMesh.GetPhysicalQuantityProfile(start, end, step, DBL3(), vector_profile, scalar_profile, meshName, false,
                                             true);
        if (refuse_unread_gpu_data(sim, call, ERRCODE_GPU_CRIT)) return;
        const bool stored = store_profile(sim, call, dp_index, distances, vector_profile, scalar_profile);
        if (stored && !call.error && call.print) sim.TD->PrintNotice("Average path extracted. Averaging reset.");
    }
    else if (!call.refusal) {
        // without a line: the count of averages so far
        call.error.reset_codes();
        if (call.print && mesh) sim.TD->PrintNotice("Current number of averages : " + ValueToText(mesh->profile_average_count));
    }
    if (mesh && !call.error) call.return_values(mesh->profile_average_count);
}

void averagemeshrect(Simulation& sim, CommandCall& call)
{
    sim.EnsureMeshNameFirst(call, false);
    std::string meshName;
    Rect rect;
    int dp_index = -1;
    if (call.parse_ran_out(meshName, rect, dp_index)) {
        call.error.reset_codes();
        dp_index = -1;
        if (call.parse_ran_out(meshName, rect)) {
            call.error.reset_codes();
            rect = Rect();
            call.parse(meshName);
            call.error.reset_codes();
        }
    }
    if (call.error) return print_help(sim, call);

    const Any average = sim.SMesh.GetAverageDisplayedMeshValue(meshName, rect);
    if (refuse_unread_gpu_data(sim, call, ERRCODE_GPU_CRIT)) return;
    auto holds = [&](auto sample) { return average.is_type(GetTypeName<decltype(sample)>()); };
    // the components it has, and whether they all fit into the arrays from dp_index
    int components = 0;
    if (holds(double()) || holds(float())) components = 1;
    else if (holds(DBL2()) || holds(FLT2())) components = 2;
    else if (holds(DBL3()) || holds(FLT3())) components = 3;
    if (dp_index >= 0 && components && !sim.dpArr.valid_arrays(dp_index + components - 1))
        return call.fail(ERRCODE_INCORRECTARRAYS, call.name);

    if (call.print) {
        std::string text;
        if (components == 1) text = ValueToText(average.convert_to<double>());
        else if (components == 2) text = ValueToText(average.convert_to<DBL2>());
        else if (components == 3) text = ValueToText(average.convert_to<DBL3>());
        sim.TD->PrintNotice("Average value = " + text);
    }
    if (components == 1) {
        const double value = average.convert_to<double>();
        if (dp_index >= 0) sim.dpArr.push_back(dp_index, value);
        call.return_values(value);
    }
    else if (components == 2) {
        const DBL2 value = average.convert_to<DBL2>();
        if (dp_index >= 0) sim.dpArr.push_back(dp_index, value);
        call.return_values(value.x, value.y);
    }
    else if (components == 3) {
        const DBL3 value = average.convert_to<DBL3>();
        if (dp_index >= 0) sim.dpArr.push_back(dp_index, value);
        call.return_values(value.x, value.y, value.z);
    }
}

// ------------------------------------------------------------------ charge and histograms

// The magnetisation of a magnetic mesh (an atomistic mesh's moments), up to date from the GPU;
// null for a mesh without one. read: the record of the copy from the GPU (an error: the values
// are stale, and not to be used).
VEC_VC<DBL3>* magnetisation_of(MeshBase* mesh, ErrorRecord& read)
{
    if (!mesh || !mesh->IsMagnetic()) return nullptr;
    VEC_VC<DBL3>* M = nullptr;
    if (mesh->is_atomistic()) M = &dynamic_cast<Atom_Mesh&>(*mesh).Get_M1(read);
    else if (auto* m = dynamic_cast<Mesh*>(mesh)) M = &m->Get_M(read);
    if (!M || M->linear_size() == 0) return nullptr;
    return M;
}

template <bool magnitude>
void topological_charge(Simulation& sim, CommandCall& call)
{
    sim.EnsureMeshNameFirst(call, false);
    std::string meshName;
    double x = 0.0, y = 0.0, radius = 0.0;
    bool whole_mesh = false;
    if (call.parse_ran_out(meshName, x, y, radius)) {
        call.error.reset_codes();
        call.parse(meshName);
        call.error.reset_codes();
        whole_mesh = true;
    }
    if (call.error) return print_help(sim, call);
    MeshBase* mesh = sim.SMesh[meshName];
    ErrorRecord read;
    VEC_VC<DBL3>* M = magnetisation_of(mesh, read);
    if (!M) return call.fail(ERRCODE_NOTMAGNETIC, call.name);
    if (read) {
        call.error = read;
        return;
    }
    if (whole_mesh) {
        const DBL3 L = mesh->GetMeshDimensions();
        x = 0.0;
        y = 0.0;
        radius = std::sqrt(L.x * L.x + L.y * L.y);
    }
    double Q = 0.0;
    call.error = magnitude ? sim.dpArr.count_skyrmions(*M, x, y, radius, Q) : sim.dpArr.get_topological_charge(*M, x, y, radius, Q);
    if (call.error) return;
    if (call.print) sim.TD->PrintNotice((magnitude ? "Qmag = " : "Q = ") + ValueToText(Q));
    call.return_values(Q);
}

void dp_calctopochargedensity(Simulation& sim, CommandCall& call)
{
    sim.EnsureMeshNameFirst(call, false);
    if (refuse_words_after_mesh_name(sim, call)) return;
    MeshBase* mesh = call.fields.empty() ? nullptr : sim.SMesh[call.fields.front()];
    ErrorRecord read;
    if (!magnetisation_of(mesh, read)) return call.fail(ERRCODE_INCORRECTCONFIG, call.name);
    mesh->Compute_TopoChargeDensity();
    // a density the GPU computed but could not hand over leaves Cust_S as it was
    if (refuse_unread_gpu_data(sim, call, ERRCODE_GPU_CRIT)) return;
    command_hooks::update_display(sim);
}

enum class HistogramKind { plain, thermal, angular, thermal_angular };

// The macrocells of c cells a histogram bins (an average of M over each, or the cells
// themselves): the nearest whole numbers of them along each axis, at least one.
double histogram_macrocells(const SZ3& n, const INT3& c)
{
    auto along = [](size_t cells, int size) { return std::max(1.0, std::round(static_cast<double>(cells) / std::max(size, 1))); };
    return along(n.x, c.x) * along(n.y, c.y) * along(n.z, c.z);
}

// The bytes a histogram of numbins bins over the given macrocells asks for: its partial counts,
// its two outputs and, for the thermal kinds (averages), the array of the macrocells' averages.
double histogram_bytes(int numbins, double macrocells, bool averages)
{
    const size_t bins = histogram_bins(static_cast<size_t>(std::max(numbins, 0)));
    return histogram_working_bytes(bins, static_cast<size_t>(macrocells)) + static_cast<double>(bins) * 2.0 * sizeof(double) +
           (averages ? macrocells * sizeof(DBL3) : 0.0);
}

// Refuses (code 5) a histogram of numbins bins that asks for needed bytes: with the memory the
// process can still have when that was the reason (have >= 0), else as memory that ran out
// after all.
void refuse_histogram(CommandCall& call, int numbins, double needed, double have)
{
    std::string text = call.name + " : " + std::to_string(numbins) + " bins, " + ValueToText(needed / 1e9) + " GB of counts and outputs";
    text += have >= 0.0 ? "; available " + ValueToText(have / 1e9) + " GB" : std::string(" could not be had");
    call.fail(ERRCODE_OUTOFMEMORY, text);
}

// A histogram asking for needed bytes that the process can have; else code 5 with the figures,
// before anything is sized: the system would grant a huge request and end the program once its
// pages are written. The outputs' present storage counts as free: an output of the same size is
// written in place.
bool histogram_affordable(CommandCall& call, int numbins, double needed, const std::vector<double>& x, const std::vector<double>& y)
{
    const double released = static_cast<double>(x.capacity() + y.capacity()) * sizeof(double);
    const double have = affordable_bytes();
    if (have < 0.0 || needed <= have + released) return true;
    refuse_histogram(call, numbins, needed, have);
    return false;
}

template <HistogramKind kind>
void histogram(Simulation& sim, CommandCall& call)
{
    constexpr bool angular = kind == HistogramKind::angular || kind == HistogramKind::thermal_angular;
    constexpr bool cells_required = kind == HistogramKind::thermal || kind == HistogramKind::thermal_angular;
    sim.EnsureMeshNameFirst(call, false);
    std::string meshName;
    int dp_x = 0, dp_y = 0, numbins = 0;
    INT3 cells(1, 1, 1);
    DBL3 direction;
    double min = 0.0, max = 0.0;
    auto defaults = [&](int level) {
        // level 0: all given; higher levels drop the trailing groups
        if (level >= 1) numbins = 0, min = 0.0, max = 0.0;
        if (level >= 2 && angular) direction = DBL3();
        if (level >= (angular ? 3 : 2)) cells = INT3(1, 1, 1);
    };
    auto parse = [&](int level) -> ErrorRecord& {
        call.error.reset_codes();
        defaults(level);
        if (angular) {
            if (level == 0) return call.parse(meshName, dp_x, dp_y, cells, direction, numbins, min, max);
            if (level == 1) return call.parse(meshName, dp_x, dp_y, cells, direction);
            if (level == 2) return call.parse(meshName, dp_x, dp_y, cells);
            return call.parse(meshName, dp_x, dp_y);
        }
        if (level == 0) return call.parse(meshName, dp_x, dp_y, cells, numbins, min, max);
        if (level == 1) return call.parse(meshName, dp_x, dp_y, cells);
        return call.parse(meshName, dp_x, dp_y);
    };
    const int shortest = (angular ? 3 : 2) - (cells_required ? 1 : 0);
    int level = 0;
    while (parse(level) == ERRCODE_PARAMMISMATCH_SILENT && !call.refusal && level < shortest) level++;
    if (call.error) return print_help(sim, call);

    MeshBase* mesh = sim.SMesh[meshName];
    ErrorRecord read;
    const VEC_VC<DBL3>* M = magnetisation_of(mesh, read);
    if (!M) return call.fail(ERRCODE_NOTMAGNETIC, call.name);
    // a macrocell holds cells of the mesh: one larger than the mesh along any axis is refused
    if ((size_t)std::max(cells.x, 1) > M->n.x || (size_t)std::max(cells.y, 1) > M->n.y || (size_t)std::max(cells.z, 1) > M->n.z)
        return call.fail(ERRCODE_INCORRECTVALUE, "macrocell of " + std::to_string(cells.x) + " x " + std::to_string(cells.y) +
                                                     " x " + std::to_string(cells.z) + " cells : larger than the mesh's " +
                                                     std::to_string(M->n.x) + " x " + std::to_string(M->n.y) + " x " +
                                                     std::to_string(M->n.z) + " cells");
    if (!sim.dpArr.valid_arrays(dp_x, dp_y)) return call.fail(ERRCODE_INCORRECTARRAYS, call.name);
    std::vector<double>& x = sim.dpArr[dp_x];
    std::vector<double>& y = sim.dpArr[dp_y];
    const double needed = histogram_bytes(numbins, histogram_macrocells(M->n, cells), cells_required);
    if (!histogram_affordable(call, numbins, needed, x, y)) return;
    bool done = false;
    if constexpr (kind == HistogramKind::plain) done = mesh->Get_Histogram(x, y, numbins, min, max, cells);
    else if constexpr (kind == HistogramKind::thermal) done = mesh->Get_ThAvHistogram(x, y, numbins, min, max, cells);
    else if constexpr (kind == HistogramKind::angular) done = mesh->Get_AngHistogram(x, y, numbins, min, max, cells, direction);
    else done = mesh->Get_ThAvAngHistogram(x, y, numbins, min, max, cells, direction);
    // counts from a device that faulted on the way are not the simulation's: none is kept
    if (refuse_unread_gpu_data(sim, call, ERRCODE_GPU_CRIT)) {
        x.clear();
        y.clear();
        return;
    }
    // On the CPU nothing but memory fails a histogram of a magnetic mesh with cells: the line
    // is refused with what it asked for, the outputs as they were.
    if (!done && !mesh->pMeshBaseCUDA) return refuse_histogram(call, numbins, needed, -1.0);
    if (!done) return call.fail(ERRCODE_FAILED, call.name);
    if (call.print) sim.TD->PrintNotice(angular ? "Angular deviation histogram calculated." : "Histogram calculated.");
}

void dp_histogram2(Simulation& sim, CommandCall& call)
{
    sim.EnsureMeshNameFirst(call, false);
    std::string meshName;
    int dp_x = 0, dp_y = 0, numbins = 0;
    double min = 0.0, max = 0.0, M2 = 0.0, deltaM2 = 0.0;
    if (call.parse_ran_out(meshName, dp_x, dp_y, numbins, min, max, M2, deltaM2)) {
        call.error.reset_codes();
        numbins = 0, min = 0.0, max = 0.0, M2 = 0.0, deltaM2 = 0.0;
        call.parse(meshName, dp_x, dp_y);
    }
    if (call.error) return print_help(sim, call);
    MeshBase* mesh = sim.SMesh[meshName];
    Mesh* afm = mesh && !mesh->is_atomistic() && mesh->GetMeshType() == MESHTYPE_ANTIFERROMAGNETIC ? dynamic_cast<Mesh*>(mesh) : nullptr;
    // the histogram of one sub-lattice conditioned on the other: a ferromagnet has no second one
    if (!afm)
        return call.fail(ERRCODE_NOTANTIFERROMAGNETIC,
                         call.name + " needs a two-sub-lattice (antiferromagnetic) micromagnetic mesh" +
                             (mesh ? ": \"" + meshName + "\" is not one" : std::string()));
    if (std::fabs(M2) < 1e-12 && std::fabs(deltaM2) < 1e-12) {
        M2 = afm->Ms_AFM.current_value.y;
        deltaM2 = 0.01 * M2;
    }
    ErrorRecord read;
    const VEC_VC<DBL3>& M_A = afm->Get_M(read);
    if (read) {
        call.error = read;
        return;
    }
    call.error = sim.dpArr.calculate_histogram2(M_A, afm->M2, dp_x, dp_y, numbins, min, max, M2, deltaM2);
    if (!call.error && call.print) sim.TD->PrintNotice("Histogram calculated.");
}

} // namespace

void add_dataproc_mesh_commands(CommandHandlers& handlers)
{
    handlers[CMDCODE_DP_GETPROFILE] = dp_getprofile;
    handlers[CMDCODE_DP_GETEXACTPROFILE] = dp_getexactprofile;
    handlers[CMDCODE_DP_GETAVERAGEDPROFILE] = dp_getaveragedprofile;
    handlers[CMDCODE_AVERAGEMESHRECT] = averagemeshrect;
    handlers[CMDCODE_DP_TOPOCHARGE] = topological_charge<false>;
    handlers[CMDCODE_DP_COUNTSKYRMIONS] = topological_charge<true>;
    handlers[CMDCODE_DP_CALCTOPOCHARGEDENSITY] = dp_calctopochargedensity;
    handlers[CMDCODE_DP_HISTOGRAM] = histogram<HistogramKind::plain>;
    handlers[CMDCODE_DP_THAVHISTOGRAM] = histogram<HistogramKind::thermal>;
    handlers[CMDCODE_DP_ANGHISTOGRAM] = histogram<HistogramKind::angular>;
    handlers[CMDCODE_DP_THAVANGHISTOGRAM] = histogram<HistogramKind::thermal_angular>;
    handlers[CMDCODE_DP_HISTOGRAM2] = dp_histogram2;
}
