// gen_gridconnect: writes gridconnect\grid.3d, the grid that gridconnect places six times as the
// faces of a cube: 11 x 11 vertices over 200 x 200 units in the model plane y = 0, centred on the
// origin, and no faces (the module joins vertices, and faces would only add clipping work).
//
//   gen_gridconnect OUT_DIR     writes OUT_DIR/gridconnect/grid.3d
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "gfx/model3d_write.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: gen_gridconnect OUT_DIR\n");
        return 2;
    }
    constexpr int SIDE = 11;
    constexpr float HALF = 100.0f;
    std::vector<Model3dVertex> vertices;
    for (int r = 0; r < SIDE; r++)
        for (int c = 0; c < SIDE; c++) {
            float u = (float)c / (SIDE - 1), v = (float)r / (SIDE - 1);
            vertices.push_back({-HALF + 2 * HALF * u, 0.0f, -HALF + 2 * HALF * v, u, v});
        }
    const Model3dMesh mesh = {vertices.data(), (uint32_t)vertices.size(), nullptr, 0};
    std::filesystem::path dir = std::filesystem::path(argv[1]) / "gridconnect";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::string out = (dir / "grid.3d").string();
    if (model3d_write_file(out.c_str(), &mesh, 1) < 0) {
        fprintf(stderr, "gen_gridconnect: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
