#include <cmath>

#include "core/ThreadRandom.h"
#include "core/VEC_edit.h"
#include "core/VEC_shapes.h"
#include "meshes/FMesh.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double DEG = PI / 180.0;

// Ms (sin theta cos phi, sin theta sin phi, cos theta), angles in degrees
DBL3 direction_value(double Ms, double theta, double phi)
{
    const double t = theta * DEG, p = phi * DEG;
    return DBL3(std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t)) * Ms;
}

double sign_of(int v) { return v > 0 ? 1.0 : (v < 0 ? -1.0 : 0.0); }

}  // namespace

// Every setter below but SetMagAngle works on the CPU copy of M: with a GPU twin, M is copied
// from it first and back afterwards (GPU layer).

void FMesh::SetMagAngle(double theta, double phi, Rect rect)
{
    if (pMeshCUDA) {
        // written into the twin's M directly once the GPU layer exists
    }
    if (!M.linear_size()) return;
    const DBL3 value = direction_value(Ms.current_value, theta, phi);
    if (rect.is_null()) M.setnonempty(value);
    else M.setrectnonempty(rect, value);
}

void FMesh::SetMagAngle_Shape(double theta, double phi, std::vector<ShapeSpec> shapes)
{
    if (!M.linear_size()) return;
    shape_setnonempty(M, std::move(shapes), direction_value(Ms.current_value, theta, phi));
}

void FMesh::SetMagAngle_Object(double theta, double phi, DBL3 position)
{
    if (!M.linear_size()) return;
    setobject_value(M, direction_value(Ms.current_value, theta, phi), position);
}

void FMesh::SetMagFlower(int direction, DBL3 centre, double radius, double thickness)
{
    if (M.linear_size()) set_flower(M, direction, centre, radius, thickness);
}

void FMesh::SetMagOnion(int direction, DBL3 centre, double radius1, double radius2, double thickness)
{
    if (M.linear_size()) set_onion(M, direction, centre, radius1, radius2, thickness);
}

void FMesh::SetMagCrosstie(int direction, DBL3 centre, double radius, double thickness)
{
    if (M.linear_size()) set_crosstie(M, direction, centre, radius, thickness);
}

void FMesh::SetInvertedMag(bool x, bool y, bool z)
{
    const DBL3 factor(x ? -1.0 : 1.0, y ? -1.0 : 1.0, z ? -1.0 : 1.0);
    const int N = (int)M.linear_size();
#pragma omp parallel for schedule(static)
    for (int idx = 0; idx < N; idx++) {
        if (!M.is_not_empty(idx)) continue;
        DBL3& v = M[idx];
        v = DBL3(v.x * factor.x, v.y * factor.y, v.z * factor.z);
    }
}

void FMesh::SetMirroredMag(std::string axis)
{
    if (!M.linear_size() || axis.size() != 1) return;
    const int nx = (int)M.n.x, ny = (int)M.n.y, nz = (int)M.n.z;
    auto at = [&](int i, int j, int k) { return i + (j + k * ny) * nx; };
    // Only pairs of filled cells exchange their values: the shape stays where it is, so a value
    // moved into an empty cell would be lost and a filled cell left without a moment.
    auto exchange = [&](int a, int b) {
        if (M.is_not_empty(a) && M.is_not_empty(b)) std::swap(M[a], M[b]);
    };
    switch (axis[0]) {
    case 'x':
        for (int p = 0; p < nx / 2; p++) {
#pragma omp parallel for schedule(static)
            for (int j = 0; j < ny; j++)
                for (int k = 0; k < nz; k++) exchange(at(p, j, k), at(nx - 1 - p, j, k));
        }
        break;
    case 'y':
        for (int p = 0; p < ny / 2; p++) {
#pragma omp parallel for schedule(static)
            for (int i = 0; i < nx; i++)
                for (int k = 0; k < nz; k++) exchange(at(i, p, k), at(i, ny - 1 - p, k));
        }
        break;
    case 'z':
        for (int p = 0; p < nz / 2; p++) {
#pragma omp parallel for schedule(static)
            for (int i = 0; i < nx; i++)
                for (int j = 0; j < ny; j++) exchange(at(i, j, p), at(i, j, nz - 1 - p));
        }
        break;
    default: break;
    }
}

void FMesh::SetRandomMag(int seed)
{
    // serial, from the first state only: a seed always gives the same pattern
    ThreadRandom random(seed);
    const int N = (int)M.linear_size();
    for (int idx = 0; idx < N; idx++) {
        if (!M.is_not_empty(idx)) continue;
        const double u1 = random.rand();
        const double u2 = random.rand();
        const double theta = std::acos(1.0 - 2.0 * u1), phi = 2.0 * PI * u2;
        M[idx] = DBL3(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)) * M[idx].norm();
    }
}

void FMesh::SetRandomXYMag(int seed)
{
    ThreadRandom random(seed);
    const int N = (int)M.linear_size();
    for (int idx = 0; idx < N; idx++) {
        if (!M.is_not_empty(idx)) continue;
        const double phi = 2.0 * PI * random.rand();
        M[idx] = DBL3(std::cos(phi), std::sin(phi), 0.0) * M[idx].norm();
    }
}

void FMesh::SetMagDomainWall(int longitudinal, int transverse, double width, double position)
{
    if (!M.linear_size() || longitudinal == transverse || !(width > 0.0)) return;
    const int nx = (int)M.n.x, ny = (int)M.n.y, nz = (int)M.n.z;
    const double cells = width / h.x;
    const int W = (int)std::floor(cells + std::fmin(std::fabs(cells) * 1e-7, 1e-4));
    const int P = (int)(position / h.x);
    const int L_axis = std::abs(longitudinal), T_axis = std::abs(transverse);
    const double L_sign = sign_of(longitudinal), T_sign = sign_of(transverse);

    for (int k = 0; k < nz; k++) {
#pragma omp parallel for schedule(static)
        for (int j = 0; j < ny; j++) {
            for (int i = std::max(P, 0); i < P + W && i < nx; i++) {
                const int idx = i + (j + k * ny) * nx;
                if (!M.is_not_empty(idx)) continue;
                const double Mnorm = M[idx].norm();
                // a one-cell wall is its own centre
                const double u = W > 1 ? ((double)(i - P) / (W - 1) - 0.5) * 12.0 : 0.0;
                double c[4] = {0.0, 0.0, 0.0, 0.0};
                if (L_axis >= 1 && L_axis <= 3) c[L_axis] += -L_sign * std::tanh(u) * Mnorm;
                if (T_axis >= 1 && T_axis <= 3) c[T_axis] += T_sign * Mnorm / std::cosh(u);
                M[idx] = DBL3(c[1], c[2], c[3]);
            }
        }
    }
}

namespace {

// Sets the skyrmion profile in the cells of a rectangle; inplane(ux, uy, sc, sx) gives the
// in-plane unit direction from the unit vector (dx, dy)/d towards the centre.
template <typename InPlane>
void set_skyrmion_profile(VEC_VC<DBL3>& M, int orientation, int chirality, const Rect& rect, const InPlane& inplane)
{
    if (!M.linear_size()) return;
    const double sc = orientation == 1 ? 1.0 : -1.0, sx = chirality == 1 ? 1.0 : -1.0;
    const double x0 = (rect.s.x + rect.e.x) / 2.0, y0 = (rect.s.y + rect.e.y) / 2.0;
    const double R = (rect.e.x - rect.s.x) / 2.0;
    const DBL3 h = M.h;
    const int nx = (int)M.n.x, ny = (int)M.n.y, nz = (int)M.n.z;
    const int i0 = std::max(0, (int)std::round(rect.s.x / h.x)), i1 = std::min(nx, (int)std::round(rect.e.x / h.x));
    const int j0 = std::max(0, (int)std::round(rect.s.y / h.y)), j1 = std::min(ny, (int)std::round(rect.e.y / h.y));
    const int k0 = std::max(0, (int)std::round(rect.s.z / h.z)), k1 = std::min(nz, (int)std::round(rect.e.z / h.z));

    for (int k = k0; k < k1; k++) {
#pragma omp parallel for schedule(static)
        for (int j = j0; j < j1; j++) {
            for (int i = i0; i < i1; i++) {
                const int idx = i + (j + k * ny) * nx;
                if (!M.is_not_empty(idx)) continue;
                const double Mnorm = M[idx].norm();
                const double dx = x0 - (i + 0.5) * h.x, dy = y0 - (j + 0.5) * h.y;
                const double d = std::sqrt(dx * dx + dy * dy);
                if (d > R) continue;
                if (d < 0.4 * R) {
                    M[idx] = DBL3(0.0, 0.0, sc * Mnorm);
                    continue;
                }
                const double Q = std::tanh((d - 0.7 * R) * 2.0 * 3.3333333333333335 / R);
                const bool centre = std::fabs(dx) < TOLERANCE_D && std::fabs(dy) < TOLERANCE_D;
                const DBL2 u = centre ? DBL2() : inplane(dx / d, dy / d, sc, sx);
                const double s = std::sqrt(1.0 - Q * Q);
                M[idx] = DBL3(s * u.x * sc * Mnorm, s * u.y * sc * Mnorm, -Q * sc * Mnorm);
            }
        }
    }
}

}  // namespace

void FMesh::SetSkyrmion(int orientation, int chirality, Rect skyrmion_rect)
{
    // Neel: radial in-plane part
    set_skyrmion_profile(M, orientation, chirality, skyrmion_rect,
                         [](double ux, double uy, double sc, double sx) { return DBL2(sc * sx * ux, sc * sx * uy); });
}

void FMesh::SetSkyrmionBloch(int orientation, int chirality, Rect skyrmion_rect)
{
    // Bloch: azimuthal in-plane part, reversed with the core
    set_skyrmion_profile(M, orientation, chirality, skyrmion_rect,
                         [](double ux, double uy, double, double sx) { return DBL2(-sx * uy, sx * ux); });
}

void FMesh::SetMagFromData(VEC<DBL3>& data, Rect dstRect)
{
    if (!M.linear_size()) return;
    if (!data.resize(M.n)) return;
    copy_region_and_shape_from(M, data, dstRect);
}
