// Writes the four vortex-wall templates that the vortex command loads from the program's folder:
// vortex_hh_<clk|cclk>_<dn|up>.ovf, each an OVF 2.0 file of unit directions on a 64 x 32 x 1 grid
// of 5 nm cells (a 320 nm x 160 nm x 5 nm strip) holding one head-to-head vortex wall at its
// centre: the left domain along +x, the right one along -x, the vortex rotating clockwise (clk)
// or anticlockwise (cclk) about +z with its core along -z (dn) or +z (up).
//
//   vortex_templates <output folder>

#include <cmath>
#include <cstdio>
#include <string>

#include "core/Rect.h"
#include "core/VAL.h"
#include "core/VEC.h"
#include "services/OVF2.h"

namespace {

constexpr double cell = 5e-9;
constexpr int nx = 64, ny = 32;
// vortex radius (half the strip width), the core radius and the domain wall half width
constexpr double radius = ny * cell / 2, core_radius = 10e-9, wall_half_width = radius / 2;

// The unit direction at (x, y) relative to the wall centre.
DBL3 wall_direction(double x, double y, int rotation, int core)
{
    const double r = std::sqrt(x * x + y * y);
    // the two domains meeting head to head, smoothly across the wall
    const DBL3 domain(-std::tanh(x / wall_half_width), 0.0, 0.0);
    // the circulation about +z: anticlockwise (rotation 1) or clockwise (rotation -1)
    const DBL3 circulation = r > 0.0 ? DBL3(-rotation * y / r, rotation * x / r, 0.0) : DBL3();
    const double s = std::exp(-(r * r) / (radius * radius));
    DBL3 in_plane = domain * (1.0 - s) + circulation * s;
    double norm = in_plane.norm();
    // where the two cancel (a line of the quarter in which they oppose), the wall turns along y
    if (norm < 1e-3) {
        in_plane = DBL3(0.0, 1.0, 0.0);
        norm = 1.0;
    }
    const double mz = core * std::exp(-(r * r) / (core_radius * core_radius));
    const double scale = std::sqrt(1.0 - mz * mz) / norm;
    return DBL3(in_plane.x * scale, in_plane.y * scale, mz);
}

bool write_template(const std::string& folder, int rotation, int core)
{
    VEC<DBL3> data;
    if (!data.assign(DBL3(cell), Rect(DBL3(), DBL3(nx * cell, ny * cell, cell)), DBL3())) return false;
    for (int j = 0; j < ny; j++)
        for (int i = 0; i < nx; i++) {
            const double x = (i + 0.5) * cell - nx * cell / 2, y = (j + 0.5) * cell - ny * cell / 2;
            data[i + j * nx] = wall_direction(x, y, rotation, core);
        }
    const std::string name = folder + "/vortex_hh_" + (rotation < 0 ? "clk" : "cclk") + (core < 0 ? "_dn" : "_up") + ".ovf";
    OVF2 writer;
    const ErrorRecord error = writer.Write_OVF2_VEC(name, data, "bin8", 1.0, "m", "");
    if (error) std::fprintf(stderr, "vortex_templates: cannot write %s\n", name.c_str());
    return !error;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vortex_templates <output folder>\n");
        return 2;
    }
    bool ok = true;
    for (int rotation : {-1, 1})
        for (int core : {-1, 1}) ok = write_template(argv[1], rotation, core) && ok;
    return ok ? 0 : 1;
}
