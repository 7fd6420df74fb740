/*
 * Serialises meshes into a byte image in memory, then writes that image to disk in one call. The
 * put helpers emit each number low byte first by shifting, so the layout does not depend on the
 * host's byte order.
 */
#include "gfx/model3d_write.h"

#include <cstdio>
#include <cstring>

static void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; i++) out.push_back((uint8_t)(v >> (8 * i)));
}

static void put_u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back((uint8_t)v);
    out.push_back((uint8_t)(v >> 8));
}

static void put_f32(std::vector<uint8_t>& out, float f) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    put_u32(out, bits);
}

std::vector<uint8_t> model3d_encode(const Model3dMesh* meshes, int count) {
    std::vector<uint8_t> out;
    // A negative count is stored as 0, which agrees with the loop below running no times.
    put_u32(out, count > 0 ? (uint32_t)count : 0);
    for (int i = 0; i < count; i++) {
        const Model3dMesh& m = meshes[i];
        put_u32(out, m.vertex_count);
        put_u32(out, m.face_count);
        for (uint32_t j = 0; j < m.vertex_count; j++) {
            const Model3dVertex& v = m.vertices[j];
            put_f32(out, v.x);
            put_f32(out, v.z);  // the file holds x, z, y
            put_f32(out, v.y);
            put_f32(out, v.u);
            put_f32(out, v.v);
        }
        for (uint32_t k = 0; k < m.face_count; k++) {
            put_u16(out, m.faces[k].a);
            put_u16(out, m.faces[k].b);
            put_u16(out, m.faces[k].c);
            // This fills a fourth 16-bit slot, making each face 8 bytes. A mesh of 3 vertices and
            // 1 face takes 8 + 3 * 20 + 8 = 76 bytes.
            put_u16(out, 0);
        }
    }
    return out;
}

int model3d_write_file(const char* path, const Model3dMesh* meshes, int count) {
    std::vector<uint8_t> image = model3d_encode(meshes, count);
    FILE* f = fopen(path, "wb");
    if (!f) return -1;
    size_t written = fwrite(image.data(), 1, image.size(), f);
    // Closing flushes buffered bytes, so a full disk may show up only here.
    int closed = fclose(f);
    return (written == image.size() && closed == 0) ? 0 : -1;
}
