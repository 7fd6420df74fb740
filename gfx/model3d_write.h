// Writing .3d model files: the test fixtures and the make3d tool build models with it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// One vertex in model coordinates (x right, y up, z forward); the writer puts y and z in the
// file's order.
struct Model3dVertex {
    float x, y, z;
    float u, v;
};

struct Model3dFace {
    uint16_t a, b, c;
};

struct Model3dMesh {
    const Model3dVertex* vertices;
    uint32_t vertex_count;
    const Model3dFace* faces;
    uint32_t face_count;
};

// The .3d image of the meshes, one object each.
std::vector<uint8_t> model3d_encode(const Model3dMesh* meshes, int count);
// Writes the image to a host path; returns 0, or -1 when the file cannot be written.
int model3d_write_file(const char* path, const Model3dMesh* meshes, int count);
