/*
 * Turns a .3d image into objects whose faces point straight at their vertices, and looks after the
 * normals, textures and work lists of those objects. Loading reads the whole file, checks all
 * counts against its length, and only then allocates and parses block by block, so the parser
 * itself does no bounds checks on the image. Each object has one vertex array: the file's vertices
 * first, then one normal pseudo-vertex per kept face. The normals are computed last, from the
 * finished positions.
 */
#include "gfx/model3d.h"

#include <cmath>
#include <cstring>

#include "base/files.h"
#include "base/log.h"
#include "base/util.h"

// Built byte by byte, so p needs no alignment and the host's byte order does not matter: 01 02 00
// 00 gives 513.
static uint32_t read_u32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static uint16_t read_u16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

static float read_f32(const uint8_t* p) {
    uint32_t bits = read_u32(p);
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

// Sizes in the file, not of the structs in memory: five 4-byte floats, four 2-byte values of which
// the last is skipped, and two 4-byte counts.
constexpr size_t VERTEX_RECORD = 20;
constexpr size_t FACE_RECORD = 8;
constexpr size_t BLOCK_HEADER = 8;

// Walks the object blocks and checks that every count fits the image, before anything is
// allocated: a hostile count must neither read past the buffer nor ask for huge blocks.
static int model3d_check(const uint8_t* data, size_t size, uint32_t* object_count) {
    if (size < 4) return -1;
    uint32_t n = read_u32(data);
    size_t pos = 4;
    for (uint32_t i = 0; i < n; i++) {
        // pos never passes size, so this unsigned difference cannot wrap.
        if (size - pos < BLOCK_HEADER) return -1;
        uint64_t v = read_u32(data + pos);
        uint64_t f = read_u32(data + pos + 4);
        pos += BLOCK_HEADER;
        // 64-bit counts keep the sum from wrapping. With 3 vertices and 1 face it is 3 x 20 + 1 x
        // 8 = 68 bytes. The limit on v + f below is there because vertex_count is an int32_t.
        uint64_t need = v * VERTEX_RECORD + f * FACE_RECORD;
        if (need > size - pos || v + f > (uint64_t)INT32_MAX) return -1;
        pos += (size_t)need;
    }
    *object_count = n;
    return 0;
}

// Each list has room for SLIST_NUM pointers whatever the object's size, so whoever fills them must
// stop at that number.
static void obj3d_alloc_lists(Object3d* object) {
    alloc_mem(&object->vertex_list, sizeof(Vertex3d*) * SLIST_NUM);
    alloc_mem(&object->normal_list, sizeof(Vertex3d*) * SLIST_NUM);
    alloc_mem(&object->face_list, sizeof(Face3d*) * SLIST_NUM);
}

// Reads one checked object block at p; returns the number of faces dropped for bad indices.
static int obj3d_parse(const uint8_t* p, Object3d* object) {
    mat4_identity(&object->matrix);
    uint32_t v = read_u32(p);
    uint32_t f = read_u32(p + 4);
    p += BLOCK_HEADER;
    object->vertex_count = 0;
    object->face_count = 0;
    // Room for a normal for every face in the file; dropped faces leave unused entries at the end.
    // The array must not move later, because the faces keep pointers into it.
    alloc_mem(&object->vertices, sizeof(Vertex3d) * ((size_t)v + f));
    alloc_mem(&object->faces, sizeof(Face3d) * (size_t)f);
    if (!object->vertices || !object->faces) {
        free_mem(&object->vertices);
        free_mem(&object->faces);
        return 0;
    }
    for (uint32_t j = 0; j < v; j++, p += VERTEX_RECORD) {
        Vertex3d* vx = &object->vertices[j];
        vx->x = read_f32(p);
        vx->z = read_f32(p + 4);  // the file holds x, z, y
        vx->y = read_f32(p + 8);
        // Negative texture coordinates lose their sign: -0.25 becomes 0.25.
        vx->u = fabsf(read_f32(p + 12));
        vx->v = fabsf(read_f32(p + 16));
        vx->intensity = 255;
        vx->is_normal = 0;
        vx->index = (int32_t)j;
    }
    uint32_t kept = 0;
    for (uint32_t k = 0; k < f; k++, p += FACE_RECORD) {
        uint16_t a = read_u16(p), b = read_u16(p + 2), c = read_u16(p + 4);
        // A dropped face leaves no gap, as kept stands still while p moves on. With v = 4 and the
        // second of 3 faces bad, the others become faces 0 and 1 with normals at vertices 4 and 5,
        // and vertex_count ends as 6.
        if (a >= v || b >= v || c >= v) continue;
        Face3d* face = &object->faces[kept];
        face->v0 = &object->vertices[a];
        face->v1 = &object->vertices[b];
        face->v2 = &object->vertices[c];
        face->normal = &object->vertices[v + kept];
        face->normal->index = (int32_t)(v + kept);
        face->index = (int32_t)kept;
        kept++;
    }
    // Has to be set before obj3d_face_normals, which loops over face_count.
    object->face_count = (int32_t)kept;
    object->vertex_count = (int32_t)(v + kept);
    obj3d_face_normals(object);
    obj3d_alloc_lists(object);
    return (int)(f - kept);
}

int model3d_parse(const uint8_t* data, size_t size, Model3d* model) {
    // Whatever the model held before is overwritten without being released.
    model->object_count = 0;
    model->objects = nullptr;
    uint32_t n = 0;
    if (!data || model3d_check(data, size, &n) < 0) {
        log_line("model3d: %s is not a valid model (%d bytes)", model->name, (int)size);
        return -1;
    }
    if (n == 0) return 0;
    // The check has found at least 8 bytes for every object, so n is bounded by the length of the
    // image.
    alloc_mem(&model->objects, sizeof(Object3d) * n);
    if (!model->objects) return -1;
    model->object_count = (int32_t)n;
    const uint8_t* p = data + 4;
    int dropped = 0;
    for (uint32_t i = 0; i < n; i++) {
        uint64_t v = read_u32(p), f = read_u32(p + 4);
        dropped += obj3d_parse(p, &model->objects[i]);
        // Steps by the face count in the file, not the kept one, since dropped faces still take up
        // their records.
        p += BLOCK_HEADER + v * VERTEX_RECORD + f * FACE_RECORD;
    }
    if (dropped) log_line("model3d: %s: %d faces with bad vertex indices dropped", model->name, dropped);
    return 0;
}

void model3d_load(const char* name, Model3d* model) {
    model->object_count = 0;
    model->objects = nullptr;
    // Copied before parsing because the parser's log messages print it.
    text_copy(model->name, name, sizeof model->name);
    uint8_t* buffer = nullptr;
    int size = file_load(name, &buffer);
    if (size < 0 || !buffer) return;  // file_load has logged it
    model3d_parse(buffer, (size_t)size, model);
    // The objects hold copies of the values and no pointers into the buffer, so it can go.
    free_mem(&buffer);
}

// The normal is (b - a) x (c - a) at length 1: a = (0, 0, 0), b = (1, 0, 0), c = (0, 1, 0) gives
// (0, 0, 1). Swapping two corners turns it round.
void obj3d_face_normals(Object3d* object) {
    for (int k = 0; k < object->face_count; k++) {
        Face3d* face = &object->faces[k];
        const Vertex3d *a = face->v0, *b = face->v1, *c = face->v2;
        float ux = b->x - a->x, uy = b->y - a->y, uz = b->z - a->z;
        float vx = c->x - a->x, vy = c->y - a->y, vz = c->z - a->z;
        float nx = uy * vz - uz * vy;
        float ny = uz * vx - ux * vz;
        float nz = ux * vy - uy * vx;
        // Coordinates come unchecked from the file, so this can be infinite or NaN; such faces get
        // the zero normal too.
        float len = sqrtf(nx * nx + ny * ny + nz * nz);
        Vertex3d* n = face->normal;
        // a collinear face has no direction: a zero normal keeps NaN out of the shading
        if (len > 0.0f && std::isfinite(len)) {
            n->x = nx / len;
            n->y = ny / len;
            n->z = nz / len;
        } else {
            n->x = n->y = n->z = 0.0f;
        }
        n->is_normal = 1;
    }
}

void obj3d_set_texture(Object3d* object, Picture* texture) {
    // Only the pointer is stored, so the picture must live as long as the faces use it.
    for (int k = 0; k < object->face_count; k++) object->faces[k].texture = texture;
}

void obj3d_free_lists(Object3d* object) {
    // freed lists are nulled, so a later cull or render finds no list instead of a dangling one
    if (object->counters[WORK_VERTICES]) {
        free_mem(&object->vertex_list);
        // With the counter at 0, a second call passes over the list already freed.
        object->counters[WORK_VERTICES] = 0;
    }
    if (object->counters[WORK_NORMALS]) {
        free_mem(&object->normal_list);
        object->counters[WORK_NORMALS] = 0;
    }
    if (object->counters[WORK_INSIDE_FACES]) {
        free_mem(&object->face_list);
        object->counters[WORK_INSIDE_FACES] = 0;
    }
}
