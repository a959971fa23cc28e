/*
 * Fits a view to the given quantities and moves the mesh window there by rebuilding and redrawing
 * the representation with blended settings. Both end views are computed before the first rebuild,
 * because a rebuild applies its view to the same representation and camera that they are read
 * from.
 */
#include "ui/CameraTransition.h"

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "platform/Tick.h"
#include "ui/TavikDisplay.h"

void move_camera_to_focus(TavikDisplay& display, std::vector<PhysQ> physQ, bool keep_orientation)
{
    std::lock_guard<std::mutex> lock(display.displayMutex);
    TavikMeshWindow& window = display.MeshWindow();
    TavikGraphics& g = *display.pTG;

    const MeshViewSettings start = window.physQRep.GetViewSettings(g);
    MeshViewSettings target = window.physQRep.ComputeViewSettings(physQ, (float)g.wndWidth(), window.ViewRect(g), g);
    if (keep_orientation) {
        target.m_to_l = start.m_to_l;
        target.detail_level = start.detail_level;
        target.camX = start.camX;
        target.camY = start.camY;
        target.camZ = start.camZ;
        target.camUx = start.camUx;
        target.camUy = start.camUy;
        target.camUz = start.camUz;
        target.fovDeg = start.fovDeg;
    }

    // without a render target nothing would show the steps: the view is set at once
    if (!g.HasRenderTarget()) {
        window.CalculateRepresentation_WithView(physQ, target, g);
        return;
    }

    const unsigned step_ms = 10, duration_ms = keep_orientation ? 250 : 500;
    const double time_constant = duration_ms;
    const uint32_t t0 = platform::tick_ms();
    double w = 0.0;
    for (unsigned k = 0; k < duration_ms; k += step_ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(step_ms));
        window.CalculateRepresentation_WithView(physQ, MeshViewSettings::blend(start, target, w), g);
        display.Refresh(-1);
        // Unsigned subtraction keeps the elapsed time right when the tick counter wraps.
        const uint32_t elapsed = platform::tick_ms() - t0;
        // The weight follows the clock, but the number of steps is fixed, so slow redraws lengthen
        // the move.
        w = (std::tanh(3.0 * elapsed / time_constant) + 1.0) * 0.5;
    }
    // At 500 of 500 ms the weight is (tanh(3) + 1) / 2, about 0.9975, so the exact target needs
    // this step.
    window.CalculateRepresentation_WithView(physQ, target, g);
    display.Refresh(-1);
}
