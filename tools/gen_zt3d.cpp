// gen_zt3d: the morph models of zt-3d's demo list and its icosphere. m1..m4 are one 16 x 16
// sphere grid (the same vertices and faces in the same order, so they morph into each other)
// warped into a sphere, a cube, a star and the sphere again; ico.3d is a once-subdivided
// icosahedron. Radius about 100 around the origin, u and v in 0..1.
//
//   gen_zt3d OUT_DIR     writes OUT_DIR/3dview/{m1,m2,m3,m4,ico}.3d
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "gfx/model3d_write.h"

namespace {

// Builds vertex and face lists in memory and writes each model as a file holding one mesh. For the
// morphs, main passes a warp function to grid_mesh, which bends unit directions into a shape but
// leaves face order and texture coordinates alone; ico_mesh makes the fifth model by splitting and
// projecting triangles. Both builders append to the caller's lists yet number vertices from 0, so
// they need empty lists. The first failed write ends the run with exit code 1.
constexpr double PI = 3.141592653589793;
constexpr int SEG = 16, RINGS = 16;

using Warp = void (*)(double x, double y, double z, double* out);

void warp_sphere(double x, double y, double z, double* o) {
    o[0] = 100 * x;
    o[1] = 100 * y;
    o[2] = 100 * z;
}
// Dividing by the largest component pushes the point out to a cube face at distance 80: (0.6, 0.8,
// 0) becomes (60, 80, 0). A unit direction has a largest component of at least 0.577, so m is not
// zero.
void warp_cube(double x, double y, double z, double* o) {
    double m = std::fmax(std::fabs(x), std::fmax(std::fabs(y), std::fabs(z)));
    for (int i = 0; i < 3; i++) o[i] = 80 * (i == 0 ? x : i == 1 ? y : z) / m;
}
void warp_star(double x, double y, double z, double* o) {
    // Rounding can carry y just past 1, where acos gives NaN; hence the clamp.
    double th = atan2(z, x), ph = acos(std::fmax(-1.0, std::fmin(1.0, y)));
    // The radius runs from 70 to 115, with five spikes around in each hemisphere, none at the
    // poles or the equator. The absolute value closes the seam where th jumps from PI to -PI: the
    // sine there is 1 on one side and -1 on the other.
    double r = 70 + 45 * std::pow(std::fabs(sin(2.5 * th) * sin(2 * ph)), 2.0);
    o[0] = r * x;
    o[1] = r * y;
    o[2] = r * z;
}

void grid_mesh(Warp warp, std::vector<Model3dVertex>* v, std::vector<Model3dFace>* f) {
    for (int r = 0; r <= RINGS; r++) {
        double ph = PI * r / RINGS;
        // The last column repeats the position of column 0 but has u 1 instead of 0, so the
        // texture can run all the way round. That makes 17 x 17 = 289 vertices.
        for (int s = 0; s <= SEG; s++) {
            double th = 2 * PI * s / SEG;
            double x = sin(ph) * cos(th), y = cos(ph), z = sin(ph) * sin(th), p[3];
            warp(x, y, z, p);
            v->push_back({(float)p[0], (float)p[1], (float)p[2], (float)s / SEG, (float)r / RINGS});
        }
    }
    for (int r = 0; r < RINGS; r++)
        for (int s = 0; s < SEG; s++) {
            // Rows are SEG + 1 = 17 apart: r 1, s 2 gives a 19, b 20, c 36, d 37. Indices are 16
            // bits, so a finer grid must stay within 65536 vertices. In the pole rows one triangle
            // of each pair has no area; it is kept.
            uint16_t a = (uint16_t)(r * (SEG + 1) + s), b = (uint16_t)(a + 1);
            uint16_t c = (uint16_t)(a + SEG + 1), d = (uint16_t)(c + 1);
            f->push_back({a, b, d});
            f->push_back({a, d, c});
        }
}

void ico_mesh(std::vector<Model3dVertex>* v, std::vector<Model3dFace>* f) {
    // With the golden ratio t, these twelve corners are all equally far from the origin and form a
    // regular icosahedron.
    const double t = (1 + sqrt(5.0)) / 2;
    std::vector<std::array<double, 3>> p = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                                            {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    std::vector<std::array<int, 3>> tri = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                           {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                           {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                           {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    std::map<std::pair<int, int>, int> mid;
    auto middle = [&](int a, int b) {
        // Sorting the pair lets both triangles on an edge find the same midpoint. The 30 edges
        // thus add 30 vertices, 42 in all, rather than 60.
        auto key = std::make_pair(std::min(a, b), std::max(a, b));
        auto it = mid.find(key);
        if (it != mid.end()) return it->second;
        p.push_back({(p[a][0] + p[b][0]) / 2, (p[a][1] + p[b][1]) / 2, (p[a][2] + p[b][2]) / 2});
        return mid[key] = (int)p.size() - 1;
    };
    std::vector<std::array<int, 3>> finer;
    // Each triangle gives three corner pieces and one in the middle, so 20 become 80.
    for (auto& q : tri) {
        int ab = middle(q[0], q[1]), bc = middle(q[1], q[2]), ca = middle(q[2], q[0]);
        finer.push_back({q[0], ab, ca});
        finer.push_back({q[1], bc, ab});
        finer.push_back({q[2], ca, bc});
        finer.push_back({ab, bc, ca});
    }
    // Midpoints lie inside the sphere (1.618 from the origin against 1.902 for the corners), so
    // scaling each point to radius 100 is what rounds the shape. It runs after the split, once p
    // is complete.
    for (auto& q : p) {
        double l = sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
        double x = q[0] / l, y = q[1] / l, z = q[2] / l;
        v->push_back({(float)(100 * x), (float)(100 * y), (float)(100 * z), (float)(0.5 + atan2(z, x) / (2 * PI)),
                      (float)(acos(y) / PI)});
    }
    for (auto& q : finer) f->push_back({(uint16_t)q[0], (uint16_t)q[2], (uint16_t)q[1]});
}

bool write(const std::filesystem::path& dir, const char* name, const std::vector<Model3dVertex>& v,
           const std::vector<Model3dFace>& f) {
    // The mesh only points into v and f, which must stay unchanged until the write returns.
    const Model3dMesh mesh = {v.data(), (uint32_t)v.size(), f.data(), (uint32_t)f.size()};
    std::string out = (dir / name).string();
    if (model3d_write_file(out.c_str(), &mesh, 1) < 0) {
        fprintf(stderr, "gen_zt3d: cannot write %s\n", out.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: gen_zt3d OUT_DIR\n");
        return 2;
    }
    std::filesystem::path dir = std::filesystem::path(argv[1]) / "3dview";
    std::error_code ec;
    // The error code overload does not throw; if the directory cannot be made, the failure shows
    // up in the first write.
    std::filesystem::create_directories(dir, ec);
    const struct {
        const char* name;
        Warp warp;
    } morphs[] = {{"m1.3d", warp_sphere}, {"m2.3d", warp_cube}, {"m3.3d", warp_star}, {"m4.3d", warp_sphere}};
    for (const auto& m : morphs) {
        // Fresh lists for each model, as grid_mesh appends and does not clear.
        std::vector<Model3dVertex> v;
        std::vector<Model3dFace> f;
        grid_mesh(m.warp, &v, &f);
        if (!write(dir, m.name, v, f)) return 1;
    }
    std::vector<Model3dVertex> v;
    std::vector<Model3dFace> f;
    ico_mesh(&v, &f);
    return write(dir, "ico.3d", v, f) ? 0 : 1;
}
