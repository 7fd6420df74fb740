// make3d: writes .3d model files of simple generated shapes for the show's data and the tests.
//
//   make3d cube   OUT [size]
//   make3d grid   OUT [columns rows spacing]
//   make3d sphere OUT [radius segments rings]
//   make3d torus  OUT [major minor segments sides]
//
// Models are centred on the origin, y up; every face's normal (v1 - v0) x (v2 - v0) points out of
// the shape, and u, v run from 0 to 1 over each surface. Indices are 16 bits, so a mesh holds at
// most 65536 vertices.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gfx/model3d_write.h"

namespace {

constexpr double TWO_PI = 6.283185306;
constexpr size_t MAX_VERTICES = 65536;

struct Mesh {
    std::vector<Model3dVertex> vertices;
    std::vector<Model3dFace> faces;

    uint16_t add(float x, float y, float z, float u, float v) {
        vertices.push_back({x, y, z, u, v});
        return (uint16_t)(vertices.size() - 1);
    }
    void tri(uint16_t a, uint16_t b, uint16_t c) { faces.push_back({a, b, c}); }
    // a b c d counter-clockwise seen from the side the normal points to
    void quad(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
        tri(a, b, c);
        tri(a, c, d);
    }
};

void make_cube(Mesh* m, float size) {
    const float h = size * 0.5f;
    // each side: its outward axis and two axes spanning it, with e1 x e2 = outward
    static const float sides[6][3][3] = {
        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},   {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
    };
    static const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& s : sides) {
        uint16_t idx[4];
        for (int c = 0; c < 4; c++) {
            float p[3];
            for (int k = 0; k < 3; k++) p[k] = h * (s[0][k] + corners[c][0] * s[1][k] + corners[c][1] * s[2][k]);
            idx[c] = m->add(p[0], p[1], p[2], (corners[c][0] + 1) * 0.5f, (1 - corners[c][1]) * 0.5f);
        }
        // the corners run counter-clockwise around the outward axis
        m->quad(idx[0], idx[1], idx[2], idx[3]);
    }
}

// A flat grid in the x-z plane facing up (+y), columns x rows cells.
void make_grid(Mesh* m, int columns, int rows, float spacing) {
    const float x0 = -columns * spacing * 0.5f, z0 = -rows * spacing * 0.5f;
    for (int r = 0; r <= rows; r++)
        for (int c = 0; c <= columns; c++)
            m->add(x0 + c * spacing, 0.0f, z0 + r * spacing, (float)c / columns, (float)r / rows);
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < columns; c++) {
            uint16_t a = (uint16_t)(r * (columns + 1) + c), b = (uint16_t)(a + 1);
            uint16_t d = (uint16_t)(a + columns + 1), e = (uint16_t)(d + 1);
            // seen from above (+y) with z growing away, a -> d -> e -> b turns counter-clockwise
            m->quad(a, d, e, b);
        }
}

void make_sphere(Mesh* m, float radius, int segments, int rings) {
    // one pole vertex per segment, so that no face is collinear and each keeps its own u
    for (int r = 0; r <= rings; r++) {
        double theta = 3.141592653 * r / rings;  // 0 at the top
        for (int s = 0; s <= segments; s++) {
            double phi = TWO_PI * s / segments;
            float x = (float)(radius * sin(theta) * cos(phi));
            float y = (float)(radius * cos(theta));
            float z = (float)(radius * sin(theta) * sin(phi));
            m->add(x, y, z, (float)s / segments, (float)r / rings);
        }
    }
    const int w = segments + 1;
    for (int r = 0; r < rings; r++)
        for (int s = 0; s < segments; s++) {
            uint16_t a = (uint16_t)(r * w + s), b = (uint16_t)(a + 1), c = (uint16_t)(a + w), d = (uint16_t)(c + 1);
            if (r != 0) m->tri(a, b, d);
            if (r != rings - 1) m->tri(a, d, c);
        }
}

void make_torus(Mesh* m, float major, float minor, int segments, int sides) {
    for (int i = 0; i <= segments; i++) {
        double phi = TWO_PI * i / segments;
        for (int j = 0; j <= sides; j++) {
            double theta = TWO_PI * j / sides;
            double ring = major + minor * cos(theta);
            m->add((float)(ring * cos(phi)), (float)(minor * sin(theta)), (float)(ring * sin(phi)),
                   (float)i / segments, (float)j / sides);
        }
    }
    const int w = sides + 1;
    for (int i = 0; i < segments; i++)
        for (int j = 0; j < sides; j++) {
            uint16_t a = (uint16_t)(i * w + j), b = (uint16_t)(a + 1), c = (uint16_t)(a + w), d = (uint16_t)(c + 1);
            m->quad(a, b, d, c);
        }
}

float arg_float(int argc, char** argv, int i, float fallback) { return i < argc ? (float)atof(argv[i]) : fallback; }
int arg_int(int argc, char** argv, int i, int fallback) { return i < argc ? atoi(argv[i]) : fallback; }

int usage() {
    fprintf(stderr,
            "usage: make3d cube OUT [size]\n"
            "       make3d grid OUT [columns rows spacing]\n"
            "       make3d sphere OUT [radius segments rings]\n"
            "       make3d torus OUT [major minor segments sides]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const char* shape = argv[1];
    const char* out = argv[2];
    Mesh mesh;
    if (!strcmp(shape, "cube")) {
        make_cube(&mesh, arg_float(argc, argv, 3, 100.0f));
    } else if (!strcmp(shape, "grid")) {
        int columns = arg_int(argc, argv, 3, 16), rows = arg_int(argc, argv, 4, 16);
        if (columns < 1 || rows < 1 || (size_t)(columns + 1) * (rows + 1) > MAX_VERTICES) return usage();
        make_grid(&mesh, columns, rows, arg_float(argc, argv, 5, 10.0f));
    } else if (!strcmp(shape, "sphere")) {
        int segments = arg_int(argc, argv, 4, 24), rings = arg_int(argc, argv, 5, 12);
        if (segments < 3 || rings < 2 || (size_t)(segments + 1) * (rings + 1) > MAX_VERTICES) return usage();
        make_sphere(&mesh, arg_float(argc, argv, 3, 100.0f), segments, rings);
    } else if (!strcmp(shape, "torus")) {
        int segments = arg_int(argc, argv, 5, 32), sides = arg_int(argc, argv, 6, 12);
        if (segments < 3 || sides < 3 || (size_t)(segments + 1) * (sides + 1) > MAX_VERTICES) return usage();
        make_torus(&mesh, arg_float(argc, argv, 3, 100.0f), arg_float(argc, argv, 4, 30.0f), segments, sides);
    } else {
        return usage();
    }
    const Model3dMesh m = {mesh.vertices.data(), (uint32_t)mesh.vertices.size(), mesh.faces.data(),
                           (uint32_t)mesh.faces.size()};
    if (model3d_write_file(out, &m, 1) != 0) {
        fprintf(stderr, "make3d: cannot write %s\n", out);
        return 1;
    }
    printf("make3d: %s: %u vertices, %u faces\n", out, m.vertex_count, m.face_count);
    return 0;
}
