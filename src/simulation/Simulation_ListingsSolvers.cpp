// Console listings of solver, mesh-temperature and super-mesh settings: each builds one marked-up
// text of interactive objects and prints it with one PrintMarkup. The per-mesh, electrode and
// user-constant line builders are also the refresher's: it rebuilds a renamed mesh's line with
// them and appends the lines of items added after the listing was printed.

#include <string>

#include "meshes/MeshDefs.h"
#include "simulation/Simulation.h"
#include "simulation/Simulation_ObjectText.h"
#include "transport/STransport.h"

namespace {

using listing_markup::white;
using listing_markup::next;

// the text before the mesh lines, then each line of the builder for every mesh followed by "\n"
// (the mesh count read again before each line)
std::string per_mesh(const Simulation& sim, std::string text, std::string (Simulation::*line)(int) const)
{
    for (int p = 0; p < sim.SMesh.size(); p++) text += (sim.*line)(p) + "\n";
    return text;
}

} // namespace

//////////////////////////////////////////////////////////////////////////////////////////////
// single settings of the super-mesh and of shape generation

void Simulation::ListIndividualMaskShape()
{
    // The flag shown is Simulation's own member, whereas the settings listed next are read from
    // SMesh.
    TD->PrintMarkup(std::string(white) + "Individual shape status flag : " +
                    MakeInteractiveObjectText(IOKIND_INDIVIDUAL_SHAPE, shape_change_individual));
}

void Simulation::ListMultiConvolution()
{
    // Four settings share one line. After each of the first three objects "</c> " and white are
    // written, so that the following label starts with its own colour again and does not carry on
    // the object's markup.
    TD->PrintMarkup(std::string(white) + "Multi-layered convolution : " +
                    MakeInteractiveObjectText(IOKIND_MULTICONV, SMesh.GetMultilayerConvolutionFlag()) + "</c> " + white +
                    "Force 2D : " + MakeInteractiveObjectText(IOKIND_MULTICONV_2D, SMesh.GetForce2DConvolutionFlag()) + "</c> " + white +
                    "Use default n : " + MakeInteractiveObjectText(IOKIND_MULTICONV_DEFAULT_N, SMesh.GetUseDefaultNFlag()) + "</c> " +
                    white + "Common n : " + MakeInteractiveObjectText(IOKIND_MULTICONV_COMMON_N, SMesh.GetCommonCellCount()));
}

void Simulation::ListGPUKernels()
{
    TD->PrintMarkup(std::string(white) + "Demag kernels initialization on GPU (when in CUDA mode) : " +
                    MakeInteractiveObjectText(IOKIND_GPU_KERNELS, SMesh.kernel_initialize_on_gpu));
}

void Simulation::ListAStepCtrl()
{
    // The limits are fetched once, so the three values shown belong to one reading. The vector's
    // order matters: x is dT_incr, y is dT_min and z is dT_max. The error limit comes from a
    // separate getter.
    const DBL3 limits = SMesh.GetStepSizeLimits();
    TD->PrintMarkup(std::string(white) + "Adaptive time step control. err_fail : " +
                    MakeInteractiveObjectText(IOKIND_ASTEP_ERR_FAIL, SMesh.GetStepErrorLimit()) + "</c> " + white + "dT_incr : " +
                    MakeInteractiveObjectText(IOKIND_ASTEP_DT_INCR, limits.x) + "</c> " + white + "dT_min : " +
                    MakeInteractiveObjectText(IOKIND_ASTEP_DT_MIN, limits.y) + "</c> " + white + "dT_max : " +
                    MakeInteractiveObjectText(IOKIND_ASTEP_DT_MAX, limits.z));
}

// Prints the component kept in SMesh; no mesh index is involved, so one setting stands for all
// meshes.
void Simulation::ListDWPosComponent()
{
    TD->PrintMarkup(std::string(white) + "Domain wall fitting component (for dwpos runtime data) : " +
                    MakeInteractiveObjectText(IOKIND_DWPOS_COMPONENT, SMesh.dwpos_component));
}

//////////////////////////////////////////////////////////////////////////////////////////////
// per-mesh solver settings

void Simulation::ListTemperatureModel() { TD->PrintMarkup(per_mesh(*this, "", &Simulation::ListTemperatureModelLine)); }

// Called through the member pointer in per_mesh. It reads no mesh itself: p goes into both
// objects, which ties the mesh's name object and its model object to the same index.
std::string Simulation::ListTemperatureModelLine(int p) const
{
    return MakeInteractiveObjectText(IOKIND_MESH_FOR_TEMP_MODEL, p) + next + " [sa0/sa]Temperature model type : " +
           MakeInteractiveObjectText(IOKIND_TEMPERATURE_MODEL, p);
}

void Simulation::ListStochasticSettings()
{
    // The settings that are not per mesh go into the head, ahead of the mesh lines. The closing
    // "\n" is needed because per_mesh adds a line end only after each mesh line, so without it the
    // first mesh would join the head.
    const std::string head = std::string(white) + "Stochastic time-step : " + MakeInteractiveObjectText(IOKIND_STOCH_DT) +
                             "</c> Linked to ODE dT : " + MakeInteractiveObjectText(IOKIND_LINK_STOCH_DT) + "</c>\n";
    TD->PrintMarkup(per_mesh(*this, head, &Simulation::ListStochasticCellsizeLine));
}

// The cell size and its link flag are built from the same p. The number in the [sa/sa] marks rises
// by one per column, so a new column needs the next number.
std::string Simulation::ListStochasticCellsizeLine(int p) const
{
    return MakeInteractiveObjectText(IOKIND_MESH_FOR_STOCH_CELLSIZE, p) + next + " [sa0/sa]Stochastic cellsize : " +
           MakeInteractiveObjectText(IOKIND_S_CELLSIZE, p) + next + " [sa1/sa] Linked to magnetic cellize : " +
           MakeInteractiveObjectText(IOKIND_LINK_S_CELLSIZE, p);
}

void Simulation::ListEvalSpeedup()
{
    // Three settings shared by all meshes form the head; they are made from their kind alone, with
    // no value or index passed. The per-mesh part below it is the macrocell size.
    const std::string head = std::string(white) + "Evaluation speedup mode : " + MakeInteractiveObjectText(IOKIND_SPEEDUP) +
                             "</c> Speedup demag field evaluation time-step: " + MakeInteractiveObjectText(IOKIND_SPEEDUP_DT) +
                             "</c> Linked to ODE dT : " + MakeInteractiveObjectText(IOKIND_LINK_SPEEDUP_DT) + "</c>\n";
    TD->PrintMarkup(per_mesh(*this, head, &Simulation::ListMacrocellLine));
}

// Supplies the mesh lines of ListEvalSpeedup. It carries no line end, as per_mesh adds one.
std::string Simulation::ListMacrocellLine(int p) const
{
    return MakeInteractiveObjectText(IOKIND_MESH_FOR_MACROCELL, p) + next + " Macrocell size : " +
           MakeInteractiveObjectText(IOKIND_MACROCELL_SIZE, p);
}

void Simulation::ListSkyposMultiplier() { TD->PrintMarkup(per_mesh(*this, "", &Simulation::ListSkyposMultiplierLine)); }

std::string Simulation::ListSkyposMultiplierLine(int p) const
{
    return MakeInteractiveObjectText(IOKIND_MESH_FOR_SKYPOS_MUL, p) + next + " [sa0/sa] skypos multiplier: " +
           MakeInteractiveObjectText(IOKIND_SKYPOS_MUL, p);
}

void Simulation::ListMonteCarloSettings()
{
    // Unlike the heads of the two listings above, this one passes its value in, read from SMesh
    // just before the mesh lines are built.
    const std::string head = std::string(white) + "Monte Carlo computefields : " +
                             MakeInteractiveObjectText(IOKIND_MC_COMPUTEFIELDS, SMesh.Get_MonteCarlo_ComputeFields()) + "\n";
    TD->PrintMarkup(per_mesh(*this, head, &Simulation::ListMonteCarloLine));
}

// Type, algorithm and status are separate objects over one mesh index, in columns 0 to 2.
std::string Simulation::ListMonteCarloLine(int p) const
{
    return MakeInteractiveObjectText(IOKIND_MESH_FOR_MONTE_CARLO, p) + next + " [sa0/sa] Computation type: " +
           MakeInteractiveObjectText(IOKIND_MC_COMPUTATION_TYPE, p) + next + " [sa1/sa] Monte-Carlo algorithm type: " +
           MakeInteractiveObjectText(IOKIND_MC_ALGORITHM_TYPE, p) + next + " [sa2/sa] Status: " +
           MakeInteractiveObjectText(IOKIND_MC_STATUS, p);
}

void Simulation::ListEquationConstants()
{
    // This loop runs over the user constants, not the meshes, so per_mesh does not fit. With none
    // defined, only the heading is printed.
    std::string text = std::string(white) + "Defined user constants :\n";
    for (int i = 0; i < userConstants.size(); i++) text += ListEquationConstantLine(i) + "\n";
    TD->PrintMarkup(text);
}

// The index is a position in userConstants; the name is the key stored at that position.
std::string Simulation::ListEquationConstantLine(int index) const
{
    // past the list: no name, and the value list is not read
    const bool listed = index >= 0 && index < userConstants.size();
    // Both reads hang on the same test, so name and value come from one entry or from none. With 3
    // constants, index 3 gives an empty name, 0.0 and the index 3, which is still passed on so
    // that the object keeps its position.
    return MakeInteractiveObjectText(IOKIND_USER_CONSTANT, listed ? userConstants.get_key_from_index(index) : std::string(),
                                     listed ? userConstants[index] : 0.0, index);
}

//////////////////////////////////////////////////////////////////////////////////////////////
// moving mesh, electrodes and the transport solver

void Simulation::ListMovingMeshSettings()
{
    // The three objects get only their kind, with no state passed from here.
    TD->PrintMarkup(std::string(white) + "Moving mesh trigger : " + MakeInteractiveObjectText(IOKIND_MOVING_MESH) + next +
                    " Moving mesh type : " + MakeInteractiveObjectText(IOKIND_MOVING_MESH_SYMMETRY) + next +
                    " Mesh shift threshold : " + MakeInteractiveObjectText(IOKIND_MOVING_MESH_THRESHOLD));
}

void Simulation::ListElectrodes()
{
    // The power supply line stands first and is printed whether or not there are electrodes.
    std::string text = std::string(white) + "Using " + MakeInteractiveObjectText(IOKIND_POWER_SUPPLY) + "</c>\n";
    // The transport pointer is null when the super-mesh has none; the electrode loop is then
    // skipped. It is used only for the count, since ListElectrodeLine works from the index.
    if (const STransport* transport = super_mesh_transport(*this))
        for (int i = 0; i < transport->GetNumberofElectrodes(); i++) text += ListElectrodeLine(i) + "\n";
    TD->PrintMarkup(text);
}

// The same index goes into rectangle, potential and ground, which keeps the three objects on one
// electrode. The line opens with white because it starts with plain text, whereas mesh lines start
// with an object.
std::string Simulation::ListElectrodeLine(int i) const
{
    return std::string(white) + "Electrode rectangle " + MakeInteractiveObjectText(IOKIND_ELECTRODE_RECT, i) + next +
           " [sa0/sa]Potential " + MakeInteractiveObjectText(IOKIND_ELECTRODE_POTENTIAL, i) + next + " [sa1/sa]" +
           MakeInteractiveObjectText(IOKIND_ELECTRODE_GROUND, i) + "</c>";
}

void Simulation::ListTSolverConfig()
{
    // Charge and spin solver settings come in pairs, V then S, and the damping object covers both.
    // The text holds its own line breaks and already ends with "\n".
    TD->PrintMarkup(std::string(white) + "Charge-solver convergence error : " + MakeInteractiveObjectText(IOKIND_TSOLVER_ERROR_V) +
                    "</c> with iterations timeout : " + MakeInteractiveObjectText(IOKIND_TSOLVER_TIMEOUT_V) +
                    "</c> Spin-solver convergence error : " + MakeInteractiveObjectText(IOKIND_TSOLVER_ERROR_S) +
                    "</c> with iterations timeout : " + MakeInteractiveObjectText(IOKIND_TSOLVER_TIMEOUT_S) +
                    "</c>\n SOR damping values (V, S) : " + MakeInteractiveObjectText(IOKIND_SOR_DAMPING) +
                    "</c>\nStatic transport solver : " + MakeInteractiveObjectText(IOKIND_STATIC_TSOLVER) +
                    "</c> Status : " + MakeInteractiveObjectText(IOKIND_TSOLVER_STATUS) + "</c>\n");
}

//////////////////////////////////////////////////////////////////////////////////////////////
// temperatures, heat boundaries, Curie temperatures and moments

void Simulation::ListMeshTemperature() { TD->PrintMarkup(per_mesh(*this, "", &Simulation::ListMeshTemperatureLine)); }

// Shows the base temperature of one mesh; the ambient temperature is a separate object in
// ListHeatBoundariesLine.
std::string Simulation::ListMeshTemperatureLine(int p) const
{
    return MakeInteractiveObjectText(IOKIND_MESH_FOR_TEMPERATURE, p) + next + " [sa0/sa]base temperature : " +
           MakeInteractiveObjectText(IOKIND_BASE_TEMPERATURE, p);
}

void Simulation::ListHeatBoundaries() { TD->PrintMarkup(per_mesh(*this, "", &Simulation::ListHeatBoundariesLine)); }

std::string Simulation::ListHeatBoundariesLine(int p) const
{
    // Column 2 is opened here, ahead of the sides, so the first side follows this label without a
    // mark of its own.
    std::string text = MakeInteractiveObjectText(IOKIND_MESH_FOR_HEAT_BOUNDARIES, p) + next + " [sa0/sa]Ambient temperature : " +
                       MakeInteractiveObjectText(IOKIND_AMBIENT_TEMPERATURE, p) + next + " [sa1/sa]Robin coefficient : " +
                       MakeInteractiveObjectText(IOKIND_ROBIN_ALPHA, p) + next + " [sa2/sa]Insulating sides : ";
    // The order fixes the column of each side, and the text itself is what tells the object which
    // side it stands for, so changing a string changes the object and not just its look.
    static const char* const sides[] = {"x", "-x", "y", "-y", "z", "-z"};
    for (int s = 0; s < 6; s++) {
        // The first side already sits in column 2, so marks start with the second: s = 1 gives
        // [sa3/sa] and s = 5 gives [sa7/sa]. The "</c>" closes the previous side's markup first.
        if (s > 0) text += "</c>[sa" + std::to_string(s + 2) + "/sa]";
        // The side is wrapped in std::string because a bare char pointer converts to bool ahead of
        // std::string when overloads offer both.
        text += MakeInteractiveObjectText(IOKIND_INSULATING_SIDE, p, std::string(sides[s]));
    }
    return text;
}

void Simulation::ListCurieAndMoment() { TD->PrintMarkup(per_mesh(*this, "", &Simulation::ListCurieAndMomentLine)); }

std::string Simulation::ListCurieAndMomentLine(int p) const
{
    // This builder looks into the mesh itself, so the index must be checked before pMesh is read;
    // an index outside the list gives an empty line.
    if (p < 0 || p >= SMesh.size()) return std::string();
    // The mesh type decides both the wording and which moment objects follow; every type other
    // than antiferromagnetic takes the "Curie" form.
    const bool afm = SMesh.pMesh[p]->GetMeshType() == MESHTYPE_ANTIFERROMAGNETIC;
    const std::string word = afm ? "Neel" : "Curie";
    // Labels and values take separate columns here: labels get even numbers and values odd ones.
    // Columns 0 to 3 are common to both forms, so the endings below continue at 4.
    std::string text = MakeInteractiveObjectText(IOKIND_MESH_FOR_CURIE, p) + next + " [sa0/sa]Set " + word + " temperature : [sa1/sa]" +
                       MakeInteractiveObjectText(IOKIND_CURIE_TEMPERATURE, p) + next + " [sa2/sa]Indicative material " + word +
                       " temperature : [sa3/sa]" + MakeInteractiveObjectText(IOKIND_MATERIAL_CURIE_TEMPERATURE, p);
    // One moment object ends the line at column 5.
    if (!afm)
        return text + next + " [sa4/sa]Atomic moment (multiple of Bohr magneton) : [sa5/sa]" +
               MakeInteractiveObjectText(IOKIND_ATOMIC_MOMENT, p);
    // The antiferromagnetic form uses its own moment kind in column 5 and adds the coupling
    // values, with their label in column 6 and the object in column 7.
    return text + next + " [sa4/sa]Atomic moments (multiples of Bohr magneton) : [sa5/sa]" +
           MakeInteractiveObjectText(IOKIND_ATOMIC_MOMENT_AFM, p) + next + " [sa6/sa]Tc coupling tau11, tau22, tau12, tau21 : [sa7/sa]" +
           MakeInteractiveObjectText(IOKIND_TAU, p);
}
