// Console listings of single settings and of per-mesh boundary and coupling settings: each
// builds one marked-up text of interactive objects and prints it with one PrintMarkup.

#include <string>

#include "simulation/Simulation.h"
#include "simulation/Simulation_ObjectText.h"

namespace {
using listing_markup::white;
using listing_markup::next;
} // namespace

// Reads the flag when called, so the printed object is built from the value of that moment.
void Simulation::ListScaleRects()
{
    TD->PrintMarkup(std::string(white) + "Scale mesh rectangles : " + MakeInteractiveObjectText(IOKIND_SCALE_RECTS, SMesh.scale_rects));
}

// Passes SMesh.coupled_dipoles along with the kind, so the object's text is made from the caller's
// value and needs no lookup of its own here.
void Simulation::ListCoupledToDipoles()
{
    TD->PrintMarkup(std::string(white) + "Exchange coupling to dipoles : " +
                    MakeInteractiveObjectText(IOKIND_COUPLE_TO_DIPOLES, SMesh.coupled_dipoles));
}

void Simulation::ListPBC()
{
    // The text grows in three steps (heading, supermesh line, one line per mesh) and is printed
    // once at the end. With no meshes the first two lines still appear.
    std::string text = std::string(white) + "Periodic boundary conditions for magnetization.\n";
    text += std::string(white) + "Supermesh PBC: " + next + " [sa0/sa] x: " + MakeInteractiveObjectText(IOKIND_SMESH_PBC_X) + next +
            " [sa1/sa] y: " + MakeInteractiveObjectText(IOKIND_SMESH_PBC_Y) + next + " [sa2/sa] z: " +
            MakeInteractiveObjectText(IOKIND_SMESH_PBC_Z) + "\n";
    // The line builder returns its text without a line end, so the "\n" is added here.
    for (int p = 0; p < SMesh.size(); p++) text += ListPBCLine(p) + "\n";
    TD->PrintMarkup(text);
}

std::string Simulation::ListPBCLine(int p) const
{
    // The loop in ListPBC stays in range, so this check serves callers that bring their own index:
    // with 3 meshes, p = 3 or p = -1 gives an empty string.
    if (p < 0 || p >= SMesh.size()) return std::string();
    return MakeInteractiveObjectText(IOKIND_MESH_FOR_PBC, p) + next + " [sa0/sa] x: " + MakeInteractiveObjectText(IOKIND_PBC_X, p) + next +
           " [sa1/sa] y: " + MakeInteractiveObjectText(IOKIND_PBC_Y, p) + next + " [sa2/sa] z: " + MakeInteractiveObjectText(IOKIND_PBC_Z, p);
}

void Simulation::ListExchangeCoupledMeshes()
{
    // Same build as ListPBC, but without a supermesh line: with no meshes only this heading is
    // printed.
    std::string text = std::string(white) + "Neighboring meshes exchange coupling.\n";
    for (int p = 0; p < SMesh.size(); p++) text += ListExchangeCoupledMeshesLine(p) + "\n";
    TD->PrintMarkup(text);
}

std::string Simulation::ListExchangeCoupledMeshesLine(int p) const
{
    // An index outside the mesh list gives an empty string before any object is made for it.
    if (p < 0 || p >= SMesh.size()) return std::string();
    return MakeInteractiveObjectText(IOKIND_MESH_FOR_EXCHANGE_COUPLING, p) + next + " [sa0/sa]: " +
           MakeInteractiveObjectText(IOKIND_EXCHANGE_COUPLED_MESHES, p);
}

void Simulation::ListShapeModifiers()
{
    // The four modifiers are members of Simulation, not of the super-mesh, and go out on one line
    // without a "\n".
    TD->PrintMarkup(std::string(white) + "Elementary shape commands modifiers: " + next + " Rotation : " +
                    MakeInteractiveObjectText(IOKIND_SHAPE_ROTATION, shape_rotation) + next + " Repetitions (x, y, z) : " +
                    MakeInteractiveObjectText(IOKIND_SHAPE_REPETITIONS, shape_repetitions) + next + " Displacement (x, y, z) : " +
                    MakeInteractiveObjectText(IOKIND_SHAPE_DISPLACEMENT, shape_displacement) + next + " Method : " +
                    MakeInteractiveObjectText(IOKIND_SHAPE_METHOD, shape_method));
}

// The mesh is given by name here, not by index as in the line builders above, and the name is
// handed on as it came.
void Simulation::ListRoughnessRefinement(const std::string& meshName)
{
    TD->PrintMarkup(std::string(white) + "Roughness refinement cells multiplier : " +
                    MakeInteractiveObjectText(IOKIND_ROUGHNESS_REFINEMENT, meshName));
}
