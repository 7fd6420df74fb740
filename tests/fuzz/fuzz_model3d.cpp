// libFuzzer target: the .3d reader on arbitrary bytes, and each model it gives through the 3D
// pipeline and the rasterisers (hostile floats must not reach an integer conversion out of range).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/log.h"
#include "core/engine.h"
#include "base/util.h"
#include "gfx/model3d.h"
#include "gfx/picture.h"
#include "gfx/pipeline3d.h"
#include "gfx/raster.h"
#include "gfx/sys3d.h"

namespace {

constexpr int W = 64, H = 48;
std::vector<uint32_t> frame((size_t)W * (H + 1));
uint32_t texels[4 * 4];
Picture texture = {PICTURE_KIND_BGRA32, 4, 4, texels, nullptr, nullptr};

int draw_face(uint32_t* f, int context, Face3d* face) {
    static const uint8_t rgb[3] = {200, 100, 50};
    tri_fill_flat(f, context, face, rgb);
    tri_fill_textured(f, context, face);
    tri_wire(f, face, rgb, 128);
    return 0;
}

void model_release(Model3d* m) {
    for (int i = 0; i < m->object_count; i++) {
        Object3d* o = &m->objects[i];
        free_mem(&o->vertices);
        free_mem(&o->faces);
        free_mem(&o->vertex_list);
        free_mem(&o->normal_list);
        free_mem(&o->face_list);
    }
    free_mem(&m->objects);
    m->object_count = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    log_reset();
    if (render_width != W) {
        render_width = W;
        render_height = H;
        sys3d_init();
    }
    loaded_bytes = 0;  // the allocation counter would otherwise overflow over a long run
    Model3d model = {};
    model3d_parse(data, size, &model);
    Matrix4 camera;
    mat4_identity(&camera);
    for (int i = 0; i < model.object_count; i++) {
        Object3d* o = &model.objects[i];
        // every face must point into its own object's vertex records
        const Vertex3d* end = o->vertices + o->vertex_count;
        for (int k = 0; k < o->face_count; k++) {
            const Face3d* f = &o->faces[k];
            const Vertex3d* v[4] = {f->v0, f->v1, f->v2, f->normal};
            for (const Vertex3d* p : v)
                if (p < o->vertices || p >= end) __builtin_trap();
        }
        mat4_translate(&o->matrix, 0, 0, 100);
        obj3d_set_texture(o, &texture);
        sys3d_set_near(0, 1);
        sys3d_set_far(0, 1000);
        if (obj3d_cull(0, o, &camera) == 0 && obj3d_transform(o, &camera) == 0) {
            obj3d_project(o);
            sys3d_set_face_callback(0, draw_face);
            obj3d_render(frame.data(), 0, o);
        }
    }
    model_release(&model);
    return 0;
}
