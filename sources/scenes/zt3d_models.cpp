// zt-3d's model store: the list file, twelve copies of every model, the morph sequences, the
// texture list and the animations that rewrite the first model's work copy every frame.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/fft.h"
#include "base/files.h"
#include "base/frame.h"
#include "base/log.h"
#include "base/util.h"
#include "gfx/picture.h"
#include "sources/scenes/zt3d.h"

// The one store that loading fills and that the animations and the parameter code index. A model
// number is valid only below count; entries past it may hold old values.
Zt3dStore zt3d_store;

constexpr double ZT3D_2PI = 6.283185306;
constexpr int ZT3D_DEFAULT_DURATION = 1000;

// The per-object arrays go first because objects holds the only pointers to them. With
// object_count back at 0, a second call skips the loop over the freed array.
static void zt3d_model_free(Model3d* m) {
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

// The count is cleared after the loop, which needs it to find the loaded models. Textures are
// merely forgotten: the store holds pointers to library pictures and does not free them.
void zt3d_store_free() {
    for (int i = 0; i < zt3d_store.count; i++)
        for (auto& role : zt3d_store.models[i])
            for (Model3d& m : role) zt3d_model_free(&m);
    zt3d_store.count = 0;
    zt3d_store.sequence_count = 0;
    zt3d_store.texture_count = 0;
}

// The work lists hold at most one entry per vertex and per face; the loader's 40000-entry lists
// for twelve copies of a hundred models would take over a gigabyte.
static void zt3d_fit_lists(Object3d* o) {
    // Summed in 64 bits so that two large counts cannot overflow. 100 vertices and 180 faces give
    // 280 entries per list, an empty object gives 1.
    int64_t n = (int64_t)o->vertex_count + o->face_count;
    if (n > SLIST_NUM) n = SLIST_NUM;
    if (n < 1) n = 1;
    free_mem(&o->vertex_list);
    free_mem(&o->normal_list);
    free_mem(&o->face_list);
    alloc_mem(&o->vertex_list, sizeof(Vertex3d*) * (size_t)n);
    alloc_mem(&o->normal_list, sizeof(Vertex3d*) * (size_t)n);
    alloc_mem(&o->face_list, sizeof(Face3d*) * (size_t)n);
}

// The bounds-checked way from model, role and slot to geometry. The morphs and animations go
// through it, so they touch only a model's first object. Null covers an index out of range and a
// model without objects or vertices, and callers have to test for it.
Object3d* zt3d_object(int model, int role, int slot) {
    if (model < 0 || model >= zt3d_store.count || role < 0 || role >= ZT3D_ROLES || slot < 0 || slot >= ZT3D_SLOTS)
        return nullptr;
    Model3d* m = &zt3d_store.models[model][role][slot];
    if (m->object_count < 1 || !m->objects[0].vertices) return nullptr;
    return &m->objects[0];
}

// The ms field: a positive number, else the default (a negative or zero step would stall the cycle).
static int zt3d_duration(const char* field) {
    int v = param_int(field);
    return v > 0 ? v : ZT3D_DEFAULT_DURATION;
}

static int zt3d_records(int model) {
    const Object3d* o = zt3d_object(model, ZT3D_SOURCE, 0);
    return o ? o->vertex_count : 0;
}

// One list line: the model loads twelve times, then its tag places it in a sequence.
static void zt3d_add_model(const char* line) {
    char name[LINE_FIELD_MAX], tag[LINE_FIELD_MAX], ms[LINE_FIELD_MAX];
    line_key(line, name);
    line_value(line, tag);
    line_value2(line, ms);
    if (!name[0]) return;
    // Sized like the model's own name field, so a path that would be cut short is refused before a
    // copy is loaded or a number is used up.
    char path[sizeof zt3d_store.models[0][0][0].name];
    if (snprintf(path, sizeof path, "3dview\\%s", name) >= (int)sizeof path) {
        log_line("zt-3d: model name too long: %.60s", name);
        return;
    }
    Zt3dStore& s = zt3d_store;
    const int n = s.count;
    for (auto& role : s.models[n])
        for (Model3d& m : role) {
            model3d_load(path, &m);
            for (int i = 0; i < m.object_count; i++) zt3d_fit_lists(&m.objects[i]);
        }
    // The count rises before the tag is handled because zt3d_records goes through zt3d_object,
    // which refuses numbers at or past count. Otherwise the new model would seem to have 0
    // records.
    s.count = n + 1;
    s.sequence_of[n] = -1;
    if (!strcmp(tag, "is")) {
        if (s.sequence_count > ZT3D_MAX_SEQUENCES) {
            log_line("zt-3d: %s: more than %d sequences, loaded as a plain model", path, ZT3D_MAX_SEQUENCES + 1);
            return;
        }
        Zt3dMorphSequence* q = &s.sequences[s.sequence_count];
        // -1 means not started yet; zt3d_sequence_run replaces it with the first time it is given.
        q->start_time = -1;
        q->step_count = 1;
        q->duration[0] = zt3d_duration(ms);
        q->model[0] = n;
        s.sequence_of[n] = s.sequence_count++;
    } else if (!strcmp(tag, "if")) {
        if (s.sequence_count == 0) return;  // no sequence open: a plain model
        // An "if" line joins the sequence opened last, even when plain models were listed in
        // between.
        const int k = s.sequence_count - 1;
        Zt3dMorphSequence* q = &s.sequences[k];
        if (q->step_count >= ZT3D_SEQUENCE_STEPS) {
            log_line("zt-3d: %s: sequence %d already holds %d models, loaded as a plain model", path, k,
                     ZT3D_SEQUENCE_STEPS);
            return;
        }
        // the morph step stops at the shorter model; the records past it keep the from-model's places
        const int from = q->model[q->step_count - 1];
        if (zt3d_records(n) < zt3d_records(from))
            log_line("zt-3d: %s: %d vertex records, fewer than the %d of the model it morphs from", path,
                     zt3d_records(n), zt3d_records(from));
        q->model[q->step_count] = n;
        q->duration[q->step_count] = zt3d_duration(ms);
        q->step_count++;
        s.sequence_of[n] = k;
    }
}

void zt3d_parse_list(const char* text, int size) {
    char line[LINE_FIELD_MAX];
    int position = 0;
    while (buf_read_line(text, size, &position, line, sizeof line, 1)) {
        // Skipped before the limit is tested, so blank and comment lines after the last allowed
        // model do not set off the log message.
        if (line[0] == ';' || !line[0]) continue;
        if (zt3d_store.count >= ZT3D_MAX_MODELS) {
            log_line("zt-3d: list holds more than %d models, the rest is not loaded", ZT3D_MAX_MODELS);
            break;
        }
        zt3d_add_model(line);
    }
}

// Frees the old store first, so loading again does not leak or pile up copies. A missing list
// leaves the store empty and still returns 0.
int zt3d_load(ModuleCall*) {
    zt3d_store_free();
    char* text = nullptr;
    int size = file_load(ZT3D_LIST, &text);
    if (size >= 0 && text) zt3d_parse_list(text, size);
    free_mem(&text);
    for (Zt3dSlot& s : zt3d_slots) s.dot_count = 0;
    frame_alloc_kept(SLOT_KEEPER_ZT3D);
    zt3d_set_model_ranges();
    return 0;
}

int zt3d_post_load(ModuleCall*) {
    // Starting from 0 lets this run again without listing a picture twice. A texture number is a
    // place in this filtered list, not in the library: after one grey picture, library entry 1
    // becomes texture 0 if it is BGRA32.
    zt3d_store.texture_count = 0;
    const int n = piclib_count();
    for (int i = 0; i < n && i < PICLIB_MAX; i++) {
        Picture* p = piclib_get(i);
        if (!p || p->kind != PICTURE_KIND_BGRA32 || !p->pixels) continue;
        if (zt3d_store.texture_count >= ZT3D_MAX_TEXTURES) break;
        zt3d_store.textures[zt3d_store.texture_count++] = p;
    }
    return 0;
}

// Morph sequences.

int zt3d_sequence_run(int slot, int shown, int t) {
    if (shown < 0 || shown >= zt3d_store.count) return 0;
    const int k = zt3d_store.sequence_of[shown];
    if (k < 0) return 0;
    Zt3dMorphSequence* q = &zt3d_store.sequences[k];
    // the first slot to show the sequence starts it; the others take the same phase
    if (q->start_time == -1) q->start_time = t;
    int64_t total = 0;
    // The last model's duration is left out, as no step follows it. With 500, 300 and 1000 the
    // cycle is 800 ms; at 700 the first step uses up 500 and the second runs at 200 of 300. At 800
    // it jumps back to the first model.
    for (int i = 0; i < q->step_count - 1; i++) total += q->duration[i];
    if (total <= 0) return 0;  // one model: nothing to morph to
    int64_t e = ((int64_t)t - q->start_time) % total;
    if (e < 0) e += total;
    for (int i = 0; i < q->step_count - 1; i++) {
        if (e < q->duration[i]) {
            zt3d_morph_sequence_step(slot, shown, q->model[i], q->model[i + 1], (int)e, q->duration[i]);
            return 1;
        }
        e -= q->duration[i];
    }
    return 0;
}

// Writes into the shown model's work copy, which may belong to neither from nor to. At 300 of 500
// ms f is 0.6, so a coordinate going from 10 to 20 becomes 16. Only x, y and z are changed.
void zt3d_morph_sequence_step(int slot, int shown, int from, int to, int t, int duration) {
    Object3d* w = zt3d_object(shown, ZT3D_WORK1, slot);
    const Object3d* a = zt3d_object(from, ZT3D_SOURCE, slot);
    const Object3d* b = zt3d_object(to, ZT3D_SOURCE, slot);
    if (!w || !a || !b || duration <= 0) return;
    // never past either model's records: the rest keeps the from-model's positions
    const int n = a->vertex_count < w->vertex_count ? a->vertex_count : w->vertex_count;
    const int m = b->vertex_count;
    const float f = (float)t / (float)duration;
    for (int j = 0; j < n; j++) {
        const Vertex3d* p = &a->vertices[j];
        Vertex3d* o = &w->vertices[j];
        if (j < m) {
            const Vertex3d* q = &b->vertices[j];
            o->x = p->x + f * (q->x - p->x);
            o->y = p->y + f * (q->y - p->y);
            o->z = p->z + f * (q->z - p->z);
        } else {
            o->x = p->x;
            o->y = p->y;
            o->z = p->z;
        }
    }
}

// The copies an animation reads and writes: from the source, or in place from work 1.
static bool zt3d_anim_objects(int model, int slot, int in_place, const Object3d** in, Object3d** out) {
    *out = zt3d_object(model, ZT3D_WORK1, slot);
    *in = in_place ? *out : zt3d_object(model, ZT3D_SOURCE, slot);
    // Equal counts are required because the callers loop over in's vertices and write the same
    // index in out.
    return *in && *out && (*in)->vertex_count == (*out)->vertex_count;
}

static void zt3d_y_range(const Object3d* o, float* lo, float* hi) {
    *lo = *hi = o->vertex_count ? o->vertices[0].y : 0.0f;
    for (int j = 1; j < o->vertex_count; j++) {
        const float y = o->vertices[j].y;
        if (y < *lo) *lo = y;
        if (y > *hi) *hi = y;
    }
}

// A remainder that is not negative for a positive m: -1 wrapped at 4000 gives 3999, where % alone
// gives -1.
static int zt3d_wrap(int64_t v, int m) {
    int64_t r = v % m;
    return (int)(r < 0 ? r + m : r);
}

// Moves each vertex by the strength of a spectrum bin picked from its height. Both spans are
// measured before the loop, since in-place work changes the very heights that the bins are picked
// from.
void zt3d_fft_distort(const Zt3dParams* p, int model, int slot, int in_place, int t) {
    const Object3d* in;
    Object3d* out;
    if (!zt3d_anim_objects(model, slot, in_place, &in, &out)) return;
    const float* spectrum = fft_current_frame();
    static const float silence[FFT_BINS] = {};
    if (!spectrum) spectrum = silence;
    float ymin, ymax;
    zt3d_y_range(in, &ymin, &ymax);
    float smin = spectrum[0], smax = spectrum[0];
    for (int i = 1; i < FFT_BINS; i++) {
        if (spectrum[i] < smin) smin = spectrum[i];
        if (spectrum[i] > smax) smax = spectrum[i];
    }
    const double yspan = (double)ymax - ymin, sspan = (double)smax - smin;
    const double level = p->distort_level;
    const int shift = zt3d_wrap(t, 4000);
    const uint8_t axes = p->distort_component, dir = p->distort_dir;
    const double gx = dir & 4 ? 1.0 : -1.0, gy = dir & 2 ? 1.0 : -1.0, gz = dir & 1 ? 1.0 : -1.0;
    for (int j = 0; j < in->vertex_count; j++) {
        const Vertex3d* v = &in->vertices[j];
        // one height gives bin 23 for all; a flat spectrum moves nothing
        const double h = yspan > 0.0 ? ((double)v->y - ymin) / yspan : 0.0;
        // The lowest vertex gets bin 23, one half way up 523 and the highest 1023, before the
        // clamp. Styles 1 and 3 fold the upper part back, so 523 becomes 501 and 1023 becomes 1;
        // styles 2 and 3 scroll the bins with time.
        int b = sys3d_trunc(h * 1000.0 + 23.0);
        b = clamp_int(b, 0, FFT_BINS - 1);
        switch (p->distort_style) {
        case 1: b = b >= 513 ? 1024 - b : b; break;
        case 2: b = (b + shift) % FFT_BINS; break;
        case 3: b = ((b >= 513 ? 1024 - b : b) + shift) % FFT_BINS; break;
        default: break;
        }
        const double s = sspan > 0.0 ? ((double)spectrum[b] - smin) / sspan : 0.0;
        float c[3] = {v->x, v->y, v->z};
        const double g[3] = {gx, gy, gz};
        const int bit[3] = {4, 2, 1};
        for (int a = 0; a < 3; a++) {
            if (!(axes & bit[a])) continue;
            const double q = c[a];
            double r = q;
            // Types 0 and 1 add to the coordinate, 2 and 3 replace it; 1 and 3 use the level
            // squared. With q 10, s 0.5, level 2 and g 1, types 0 to 3 give 20, 12, 10 and 2.
            switch (p->distort_type) {
            case 0: r = q + g[a] * q * s * level; break;
            case 1: r = q + g[a] * s * level * level; break;
            case 2: r = g[a] * s * level * q; break;
            case 3: r = g[a] * s * level * level; break;
            default: break;
            }
            c[a] = (float)r;
        }
        Vertex3d* o = &out->vertices[j];
        o->x = c[0];
        o->y = c[1];
        o->z = c[2];
    }
}

void zt3d_morph_pulse(const Zt3dParams* p, int model, int slot, int in_place, int t) {
    const Object3d* in;
    Object3d* out;
    if (!zt3d_anim_objects(model, slot, in_place, &in, &out)) return;
    const int period = p->obj_morph_speed > 0 ? p->obj_morph_speed : 1;
    const int h = period / 2;
    const int e = zt3d_wrap((int64_t)t - p->morph_start, period);
    const int f = e <= h ? e : h - e;
    // With a period of 2000, h is 1000, and 500 ms after morph_start the factor is 1.25. A period
    // of 1 makes h 0, where the factor stays 1 instead of dividing by zero.
    const float k = h > 0 ? (float)(1.0 + 0.5 * f / h) : 1.0f;
    for (int j = 0; j < in->vertex_count; j++) {
        const Vertex3d* v = &in->vertices[j];
        Vertex3d* o = &out->vertices[j];
        o->x = v->x * k;
        o->y = v->y * k;
        o->z = v->z * k;
    }
}

void zt3d_morph_twist(const Zt3dParams* p, int model, int slot, int in_place, int t) {
    const Object3d* in;
    Object3d* out;
    if (!zt3d_anim_objects(model, slot, in_place, &in, &out)) return;
    const int period = p->obj_morph_speed > 0 ? p->obj_morph_speed : 1;
    const int h = period / 2;
    float ymin, ymax;
    zt3d_y_range(in, &ymin, &ymax);
    const double yspan = (double)ymax - ymin;
    int e = zt3d_wrap((int64_t)t - p->morph_start, period);
    double sign = 1.0;
    if (e > h) {
        sign = -1.0;
        e -= h;
    }
    // Folds e into a triangle, once for each sign. With a period of 2000 it climbs to 500 and
    // falls back within 1000 ms: 700 gives 300, and 1700 gives 300 with the sign turned.
    if (e > period / 4) e = h - e;
    const double u = p->obj_morph_level * ZT3D_2PI * 0.001;
    for (int j = 0; j < in->vertex_count; j++) {
        const Vertex3d* v = &in->vertices[j];
        const double q = yspan > 0.0 ? ((double)v->y - ymin) / yspan : 0.0;
        // The lowest vertex stays at -u / 2 and the swing grows with height. At level 1000 u is
        // about 2 pi, so with e at 500 and sign 1 the top's angle is -pi + pi = 0.
        const double angle = -u / 2 + q * sign * u * (0.001 * e);
        const double c = cos(angle), s = sin(angle);
        const double x = v->x, z = v->z;
        Vertex3d* o = &out->vertices[j];
        o->x = (float)(x * c + z * s);
        o->y = v->y;
        o->z = (float)(z * c - x * s);
    }
}
