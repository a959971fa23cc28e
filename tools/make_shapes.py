#!/usr/bin/env python3
"""Writes the shape files of the mesh view (one .vin file per shape) into a folder.

The shapes of the displayed cells fill the display cell around the origin (-1 to 1: a mesh cell of
size h spans 2 m_to_l h display units, and the representation scales each object by m_to_l h) and
point along +z: the representation turns an object's own +z axis towards the vector it shows. The axis
glyphs are modelled along +y (the coordinate system turns them onto their axes). All are white,
their triangles wound counter-clockwise seen from outside (right-handed)."""
import math
import sys

N = 16  # segments of round shapes


def write(path, verts, tris, colour=(1, 1, 1, 1)):
    with open(path, "w", newline="\n") as f:
        f.write("# rows: number, x, y, z, red, green, blue, alpha; then triangles of vertex numbers\n")
        for i, v in enumerate(verts):
            c = v[3:] if len(v) > 3 else colour
            f.write("\t".join([str(i)] + ["%.6g" % x for x in list(v[:3]) + list(c)]) + "\n")
        for t in tris:
            f.write("\t".join(str(i) for i in t) + "\n")


def oriented(verts, tris, centre_of):
    """flips every triangle whose normal points towards the centre of its part"""
    out = []
    for t in tris:
        a, b, c = (verts[i][:3] for i in t)
        n = [(b[1]-a[1])*(c[2]-a[2]) - (b[2]-a[2])*(c[1]-a[1]),
             (b[2]-a[2])*(c[0]-a[0]) - (b[0]-a[0])*(c[2]-a[2]),
             (b[0]-a[0])*(c[1]-a[1]) - (b[1]-a[1])*(c[0]-a[0])]
        m = [(a[k]+b[k]+c[k])/3 for k in range(3)]
        o = centre_of(m)
        if sum(n[k]*(m[k]-o[k]) for k in range(3)) < 0:
            t = (t[0], t[2], t[1])
        out.append(t)
    return out


def cone(y0, y1, r, verts, tris):
    part = []
    _cone(y0, y1, r, verts, part)
    tris += oriented(verts, part, lambda m: (0, y0 + (y1 - y0) / 4, 0))


def cylinder(y0, y1, r, verts, tris):
    part = []
    _cylinder(y0, y1, r, verts, part)
    tris += oriented(verts, part, lambda m: (0, (y0 + y1) / 2, 0))


def box(x0, y0, z0, x1, y1, z1, verts, tris):
    part = []
    _box(x0, y0, z0, x1, y1, z1, verts, part)
    tris += oriented(verts, part, lambda m: ((x0 + x1) / 2, (y0 + y1) / 2, (z0 + z1) / 2))


def _cone(y0, y1, r, verts, tris):
    base = len(verts)
    verts.append((0, y1, 0))
    verts.append((0, y0, 0))
    for i in range(N):
        a = 2 * math.pi * i / N
        verts.append((r * math.cos(a), y0, r * math.sin(a)))
    for i in range(N):
        p, q = base + 2 + i, base + 2 + (i + 1) % N
        tris.append((base, p, q))
        tris.append((base + 1, q, p))


def _cylinder(y0, y1, r, verts, tris):
    base = len(verts)
    for y in (y0, y1):
        for i in range(N):
            a = 2 * math.pi * i / N
            verts.append((r * math.cos(a), y, r * math.sin(a)))
    verts.append((0, y0, 0))
    verts.append((0, y1, 0))
    for i in range(N):
        p, q = base + i, base + (i + 1) % N
        tris.append((p, q, q + N))
        tris.append((p, q + N, p + N))
        tris.append((base + 2 * N, p, q))
        tris.append((base + 2 * N + 1, q + N, p + N))


def _box(x0, y0, z0, x1, y1, z1, verts, tris):
    base = len(verts)
    for x in (x0, x1):
        for y in (y0, y1):
            for z in (z0, z1):
                verts.append((x, y, z))
    faces = [(0, 1, 3, 2), (4, 6, 7, 5), (0, 4, 5, 1), (2, 3, 7, 6), (0, 2, 6, 4), (1, 5, 7, 3)]
    for f in faces:
        tris.append((base + f[0], base + f[1], base + f[2]))
        tris.append((base + f[0], base + f[2], base + f[3]))


def arrow(y_start, verts, tris):
    cylinder(y_start, 0.1, 0.08, verts, tris)
    cone(0.1, 0.5, 0.2, verts, tris)


def y_to_z(verts):
    """the quarter turn about x that takes +y to +z (windings kept)"""
    return [(v[0], -v[2], v[1]) + tuple(v[3:]) for v in verts]


def doubled(verts):
    """from the unit cell (-0.5 to 0.5) to the display cell (-1 to 1)"""
    return [tuple(2 * x for x in v[:3]) + tuple(v[3:]) for v in verts]


def main(folder):
    v, t = [], []
    cone(-0.5, 0.5, 0.35, v, t)
    write(folder + "/CDO_CONE.vin", doubled(y_to_z(v)), t)
    v, t = [], []
    arrow(-0.5, v, t)
    write(folder + "/CDO_ARROW.vin", doubled(y_to_z(v)), t)
    v, t = [], []
    arrow(0.0, v, t)
    write(folder + "/CDO_HALFARROW.vin", doubled(y_to_z(v)), t)
    v, t = [], []
    box(-0.5, -0.5, -0.5, 0.5, 0.5, 0.5, v, t)
    write(folder + "/CDO_CUBE.vin", doubled(v), t)
    v, t = [], []
    box(-0.5, -0.5, 0.0, 0.5, 0.5, 0.5, v, t)
    write(folder + "/CDO_HALFCUBE.vin", doubled(v), t)
    # the frame is drawn as a line list: its index rows hold the twelve edges as pairs
    v = [(x, y, z) for x in (-1, 1) for y in (-1, 1) for z in (-1, 1)]
    edges = [0, 1, 1, 3, 3, 2, 2, 0, 4, 5, 5, 7, 7, 6, 6, 4, 0, 4, 1, 5, 2, 6, 3, 7]
    write(folder + "/CDO_CUBEFRAME.vin", v, [tuple(edges[i:i + 3]) for i in range(0, 24, 3)])
    # dodecahedron
    p = (1 + 5 ** 0.5) / 2
    pts = [(x, y, z) for x in (-1, 1) for y in (-1, 1) for z in (-1, 1)]
    pts += [(0, s / p, u * p) for s in (-1, 1) for u in (-1, 1)]
    pts += [(s / p, u * p, 0) for s in (-1, 1) for u in (-1, 1)]
    pts += [(u * p, 0, s / p) for s in (-1, 1) for u in (-1, 1)]
    sc = 1.0 / 3 ** 0.5
    v = [(a * sc, b * sc, c * sc) for a, b, c in pts]
    # the faces: each triangle of three mutually adjacent vertices next to the face centre is
    # found by a fan from the centre of each face, which is a new vertex
    edge = 2 / p * sc
    adj = [[j for j in range(20) if j != i and abs(math.dist(v[i], v[j]) - edge) < 1e-6] for i in range(20)]
    faces = set()
    for i in range(20):
        for j in adj[i]:
            for k in adj[j]:
                if k == i:
                    continue
                for l in adj[k]:
                    if l in (i, j):
                        continue
                    for m in adj[l]:
                        if m in (i, j, k) or i not in adj[m]:
                            continue
                        faces.add(tuple(sorted((i, j, k, l, m))))
    t = []
    for f in faces:
        c = tuple(sum(v[i][k] for i in f) / 5 for k in range(3))
        ci = len(v)
        v.append(c)
        ring = [i for i in f]
        for i in ring:
            for j in ring:
                if i < j and j in adj[i]:
                    t.append((ci, i, j))
    write(folder + "/CDO_DODECA.vin", v, oriented(v, t, lambda m: (0, 0, 0)))
    for name in ("X", "Y", "Z"):
        v, t = [], []
        cylinder(0.0, 0.7, 0.05, v, t)
        cone(0.7, 1.0, 0.12, v, t)
        write(folder + "/CDO_AXIS%s.vin" % name, v, t)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else ".")
