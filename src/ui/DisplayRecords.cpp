/*
 * Registers the display's saved members with ProgramState, each by address and name, and sets the
 * mesh window's detail level and render thresholds. The records nest: the mesh window saves its
 * representation, which in turn saves one component per displayed quantity. Each registration list
 * follows the order and types of the tuple in the class declaration, so a new saved member has to
 * be added in both places.
 */
#include "ui/DisplayRecords.h"

#include <algorithm>
#include <cmath>

// The base class is constructed before the members, so only their addresses are passed on; the
// start values are in place by the time the body runs.
TavikGraphics::TavikGraphics()
    : ProgramState(this, {SavedMember<float>(&camX, "camX"), SavedMember<float>(&camY, "camY"), SavedMember<float>(&camZ, "camZ"),
                          SavedMember<float>(&camDistance, "camDistance"), SavedMember<float>(&fovDeg, "fovDeg"),
                          SavedMember<float>(&camUx, "camUx"), SavedMember<float>(&camUy, "camUy"), SavedMember<float>(&camUz, "camUz"),
                          SavedMember<float>(&view_shiftX, "view_shiftX"), SavedMember<float>(&view_shiftY, "view_shiftY"),
                          SavedMember<float>(&view_shiftZ, "view_shiftZ"), SavedMember<int>(&original_wndWidth, "original_wndWidth"),
                          SavedMember<int>(&original_wndHeight, "original_wndHeight")})
{
    // the matrices for the start values; a display with a render target calls InitCamera
    ResetCamera();
}

// The copy constructor delegates here, so a copy first registers the addresses of its own members
// and then takes the values by assignment.
PhysQRepComponent::PhysQRepComponent()
    : ProgramState(this, {SavedMember<bool>(&scale_to_magnitude, "scale_to_magnitude"), SavedMember<double>(&exponent, "exponent"),
                          SavedMember<int>(&obSelector, "obSelector"), SavedMember<bool>(&drawFrame, "drawFrame"),
                          SavedMember<std::string>(&unit, "unit"), SavedMember<std::string>(&typeName, "typeName"),
                          SavedMember<std::string>(&meshName, "meshName")})
{}

// The highlight, the camera pointer and the out-of-memory flag are not registered, so they are not
// saved.
PhysQRep::PhysQRep()
    : ProgramState(this, {SavedMember<double>(&m_to_l, "m_to_l"), SavedMember<Rect>(&focusRect, "focusRect"),
                          SavedMember<double>(&detail_level, "detail_level"),
                          SavedMember<int>(&renderspeedup1_cells, "renderspeedup1_cells"),
                          SavedMember<int>(&renderspeedup2_cells, "renderspeedup2_cells"),
                          SavedMember<int>(&renderspeedup3_cells, "renderspeedup3_cells"),
                          SavedMember<std::string>(&meshName_focused, "meshName_focused"),
                          SavedMember<std::string>(&typeName_focused, "typeName_focused"),
                          SavedMember<DBL2>(&minmax_focusedmeshValues, "minmax_focusedmeshValues"),
                          SavedMember<std::string>(&unit, "unit"), SavedMember<std::vector<PhysQRepComponent>>(&physQRep, "physQRep")})
{}

// The background colour, the callbacks and the off-screen device are not registered.
TavikMeshWindow::TavikMeshWindow()
    : ProgramState(this, {SavedMember<PhysQRep>(&physQRep, "physQRep"), SavedMember<DBL3>(&meshPosition, "meshPosition"),
                          SavedMember<std::string>(&meshName, "meshName"), SavedMember<std::string>(&typeName, "typeName"),
                          SavedMember<std::string>(&mouse_mesh_info_position, "mouse_mesh_info_position"),
                          SavedMember<std::string>(&mouse_mesh_info_value, "mouse_mesh_info_value"),
                          SavedMember<bool>(&displayMeshInfo, "displayMeshInfo")})
{}

// Not a number fails the comparison and so takes the same branch as a size that is too small. For
// example, 5e-11 becomes 1e-10 and 2e-6 becomes 1e-6. Nothing is rebuilt here.
void TavikMeshWindow::SetDetailLevel(double detail_level)
{
    // a size below the least, or not a number, gives the least
    physQRep.detail_level = detail_level >= MIN_DETAIL_LEVEL ? std::min(detail_level, MAX_DETAIL_LEVEL) : MIN_DETAIL_LEVEL;
}

void TavikMeshWindow::SetRenderThresholds(VAL3<int> thresholds)
{
    // Stored as given, with no check of range or order, and read back in the same order by
    // GetRenderThresholds.
    physQRep.renderspeedup1_cells = thresholds.x;
    physQRep.renderspeedup2_cells = thresholds.y;
    physQRep.renderspeedup3_cells = thresholds.z;
}
