/*
 * Takes an object from culling through transform and projection to clipping, sorting and drawing.
 * obj3d_cull marks faces and fills the work lists, and the transform and projection touch only
 * what is listed. obj3d_render clips heap copies of the crossing faces, so the object's own
 * geometry survives for another render. The context's planes are shared scratch: culling leaves
 * them in object space and clipping rebuilds them in camera space, so each step must build its
 * own.
 */
#include "gfx/pipeline3d.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/frame.h"
#include "base/log.h"
#include "base/util.h"

void sys3d_build_frustum(int context, const Matrix4* m) {
    RenderContext* ctx = sys3d_context(context);
    if (!ctx) return;
    // 0.001 radian narrower than the frame, so that clipped geometry projects inside it
    double a = atan2((double)(render_width / 2), (double)SYS3D_FOCAL) - 0.001;
    double b = atan2((double)(render_height / 2), (double)SYS3D_FOCAL) - 0.001;
    float ca = (float)cos(a), sa = (float)sin(a), cb = (float)cos(b), sb = (float)sin(b);
    // The normals point inwards, so a negative distance means outside: with near at 10, a point at
    // z = 4 gives 4 - 10 = -6. The side planes pass through the camera and have no offset. Rows
    // are looked up by the PLANE_ constants and must keep that order.
    const Plane camera[PLANE_COUNT] = {
        {ca, 0.0f, sa, 0.0f},
        {-ca, 0.0f, sa, 0.0f},
        {0.0f, cb, sb, 0.0f},
        {0.0f, -cb, sb, 0.0f},
        {0.0f, 0.0f, 1.0f, (float)-ctx->near},
        {0.0f, 0.0f, -1.0f, (float)ctx->far},
    };
    for (int i = 0; i < PLANE_COUNT; i++) plane_transform(&camera[i], &ctx->planes[i], m);
}

float plane_distance(const Plane* plane, const Vertex3d* v) {
    return plane->a * v->x + plane->b * v->y + plane->c * v->z + plane->d;
}

float plane_distance_camera(const Plane* plane, const Vertex3d* v) {
    return plane->a * v->cx + plane->b * v->cy + plane->c * v->cz + plane->d;
}

template <class T>
static inline bool work_push(T** list, int32_t* counter, T* item) {
    // A missing list counts as full. The counter does not move on refusal, so it never runs past
    // the array.
    if (!list || *counter >= SLIST_NUM) return false;  // past the limit: silently not processed
    list[(*counter)++] = item;
    return true;
}

// Nothing of the object is visible until its next cull.
static void obj3d_cull_none(Object3d* object) {
    // Zero counters leave the transform and projection nothing to do, and the culled state keeps
    // obj3d_collect_clipped from picking up faces of an earlier frame.
    for (int i = 0; i < WORK_COUNTERS; i++) object->counters[i] = 0;
    for (int k = 0; k < object->face_count; k++) object->faces[k].state = FACE_CULLED;
}

int obj3d_cull(int context, Object3d* object, const Matrix4* camera) {
    for (int i = 0; i < WORK_COUNTERS; i++) object->counters[i] = 0;
    RenderContext* ctx = sys3d_context(context);
    Matrix4 inverse;
    if (!ctx || !invert_matrix(&object->matrix, &inverse)) {
        obj3d_cull_none(object);
        return -1;
    }
    // camera space to object space: the planes move, the vertices stay
    Matrix4 m;
    // The second argument applies first: camera to world, then world to object. Moving six planes
    // costs less than moving every vertex, and rejected vertices need no transform.
    mat4_multiply(&inverse, camera, &m);
    sys3d_build_frustum(context, &m);
    // One failing plane settles a vertex, so this order affects only how soon the loop stops, not
    // the result.
    static const int order[PLANE_COUNT] = {PLANE_NEAR, PLANE_FAR, PLANE_LEFT, PLANE_RIGHT, PLANE_TOP, PLANE_BOTTOM};

    int32_t* counters = object->counters;
    for (int j = 0; j < object->vertex_count; j++) {
        Vertex3d* v = &object->vertices[j];
        // Normals are directions with no position to test; the ones needed are listed from the
        // surviving faces below.
        if (v->is_normal) continue;
        v->outside = VERTEX_INSIDE;
        for (int p = 0; p < PLANE_COUNT; p++)
            if (plane_distance(&ctx->planes[order[p]], v) < 0.0f) {
                v->outside = VERTEX_OUTSIDE;
                break;
            }
        // A vertex that is in view but finds the list full gets its own mark, so the face loop can
        // drop the faces that use it.
        if (v->outside == VERTEX_INSIDE && !work_push(object->vertex_list, &counters[WORK_VERTICES], v))
            v->outside = VERTEX_UNLISTED;
    }

    for (int k = 0; k < object->face_count; k++) {
        Face3d* f = &object->faces[k];
        Vertex3d* v[3] = {f->v0, f->v1, f->v2};
        // The number of outside corners decides the face: 3 culls it, 0 draws it as it is, and 1
        // or 2 send it to the clipper.
        int n_out = 0;
        bool unlisted = false;
        for (int i = 0; i < 3; i++) {
            n_out += v[i]->outside == VERTEX_OUTSIDE;
            unlisted |= v[i]->outside == VERTEX_UNLISTED;
        }
        // a face that uses an untransformed vertex would be drawn with stale positions
        if (n_out == 3 || unlisted) {
            f->state = FACE_CULLED;
            continue;
        }
        if (n_out == 0) {
            f->state = FACE_INSIDE;
            if (!work_push(object->face_list, &counters[WORK_INSIDE_FACES], f)) {
                f->state = FACE_CULLED;
                continue;
            }
        } else {
            f->state = FACE_CLIP;
            // Clipping interpolates towards the outside corners, so they need camera positions
            // too. A corner shared by several such faces is listed once for each; that costs space
            // but does no harm, because the transform reads x, y, z and writes only cx, cy, cz.
            for (int i = 0; i < 3; i++)
                if (v[i]->outside == VERTEX_OUTSIDE && !work_push(object->vertex_list, &counters[WORK_VERTICES], v[i]))
                    f->state = FACE_CULLED;
            if (f->state == FACE_CULLED) continue;
            // Crossing faces are counted but have no list; obj3d_collect_clipped finds them by
            // their state.
            counters[WORK_CLIP_FACES]++;
        }
        work_push(object->normal_list, &counters[WORK_NORMALS], f->normal);
    }
    return 0;
}

int obj3d_transform(Object3d* object, const Matrix4* camera) {
    Matrix4 inverse;
    if (!invert_matrix(camera, &inverse)) {
        obj3d_cull_none(object);
        return -1;
    }
    Matrix4 m;
    mat4_multiply(&inverse, &object->matrix, &m);  // object x inverse(camera)
    const float* e = m.m;
    // Only listed vertices get new camera positions; the others keep those of an earlier frame, so
    // later steps must stay with the faces the cull kept.
    for (int i = 0; i < object->counters[WORK_VERTICES]; i++) {
        Vertex3d* v = object->vertex_list[i];
        v->cx = v->x * e[0] + v->y * e[4] + v->z * e[8] + e[12];
        v->cy = v->x * e[1] + v->y * e[5] + v->z * e[9] + e[13];
        v->cz = v->x * e[2] + v->y * e[6] + v->z * e[10] + e[14];
    }
    for (int i = 0; i < object->counters[WORK_NORMALS]; i++) {
        Vertex3d* n = object->normal_list[i];
        // The translation row e[12] to e[14] is left out: moving the camera shifts points but must
        // not change a direction.
        n->cx = n->x * e[0] + n->y * e[4] + n->z * e[8];
        n->cy = n->x * e[1] + n->y * e[5] + n->z * e[9];
        n->cz = n->x * e[2] + n->y * e[6] + n->z * e[10];
    }
    return 0;
}

// Outside vertices of faces still to be clipped may sit at or behind the camera; their screen
// positions are meaningless but held in range.
static inline void project(Vertex3d* v) {
    // A point at cx = 1, cz = 2 lands half of SYS3D_FOCAL right of the centre. The y term is
    // subtracted because screen rows count downwards.
    v->sx = sys3d_trunc(render_width * 0.5 + (double)SYS3D_FOCAL * v->cx / v->cz);
    v->sy = sys3d_trunc(render_height * 0.5 - (double)SYS3D_FOCAL * v->cy / v->cz);
}

void obj3d_project(Object3d* object) {
    for (int i = 0; i < object->counters[WORK_VERTICES]; i++) project(object->vertex_list[i]);
}

void vertex_project(Vertex3d* v) {
    // Tested first because 0 / 0 would give NaN, which has no screen position.
    if (v->cz == 0.0f) {
        v->sx = sys3d_trunc(render_width * 0.5);
        v->sy = sys3d_trunc(render_height * 0.5);
        return;
    }
    project(v);
}

float face_depth(const Face3d* face) {
    float d = face->v0->cz;
    if (face->v1->cz > d) d = face->v1->cz;
    if (face->v2->cz > d) d = face->v2->cz;
    return d;
}

int face_depth_compare(const void* a, const void* b) {
    float da = ((const SortEntry*)a)->face->depth;
    float db = ((const SortEntry*)b)->face->depth;
    if (db > da) return 1;
    if (db == da) return 0;
    return -1;
}

Vertex3d* vertex_lerp(const Vertex3d* a, const Vertex3d* b, float t) {
    Vertex3d* v = nullptr;
    alloc_mem(&v, sizeof(Vertex3d));
    if (!v) return nullptr;
    // Only camera position, texture coordinates and intensity are set; t = 0 gives a and t = 1
    // gives b. The screen position is filled in by clip_list_frustum after the last plane.
    v->cx = a->cx + t * (b->cx - a->cx);
    v->cy = a->cy + t * (b->cy - a->cy);
    v->cz = a->cz + t * (b->cz - a->cz);
    v->u = a->u + t * (b->u - a->u);
    v->v = a->v + t * (b->v - a->v);
    // The blend is clamped before narrowing, so a t slightly outside 0..1 cannot wrap round. From
    // 100 to 200 at t = 0.25 the result is 125.
    int i = sys3d_trunc(a->intensity + t * (b->intensity - a->intensity));
    v->intensity = (uint8_t)(i < 0 ? 0 : (i > 255 ? 255 : i));
    return v;
}

// Solves plane(p + t d) = 0 for t. For the plane z - 10 = 0, with p at z = 4 and d of 12 along z,
// t = 6 / 12 = 0.5, which is z = 10. A segment parallel to the plane makes the divisor 0, so the
// clipper passes only edges whose ends are on different sides.
float plane_segment_param(const Plane* plane, const float* p, const float* d) {
    return -(plane->a * p[0] + plane->b * p[1] + plane->c * p[2] + plane->d) /
           (plane->a * d[0] + plane->b * d[1] + plane->c * d[2]);
}

static Vertex3d* vertex_copy(const Vertex3d* v) {
    Vertex3d* c = nullptr;
    alloc_mem(&c, sizeof(Vertex3d));
    if (c) *c = *v;
    return c;
}

// For faces made by clip_face_new only: an object's face points at vertices it does not own, and
// two corners sharing one pointer would be freed twice.
static void clip_face_free(Face3d* f) {
    if (!f) return;
    free_mem(&f->v0);
    free_mem(&f->v1);
    free_mem(&f->v2);
    free_mem(&f);
}

// Does not unlink the node, so the caller must take node->next beforehand.
static void clip_node_free(ClipNode* node) {
    clip_face_free(node->face);
    free_mem(&node);
}

// A copy of the face with its own copies of the three given vertices; null when out of memory.
static Face3d* clip_face_new(const Face3d* face, const Vertex3d* a, const Vertex3d* b, const Vertex3d* c) {
    Face3d* f = nullptr;
    alloc_mem(&f, sizeof(Face3d));
    if (!f) return nullptr;
    *f = *face;
    // The struct copy still points at the source face's vertices. All three pointers are replaced
    // before the check, so the cleanup below can free only copies, never the object's vertices.
    f->v0 = vertex_copy(a);
    f->v1 = vertex_copy(b);
    f->v2 = vertex_copy(c);
    if (!f->v0 || !f->v1 || !f->v2) {
        clip_face_free(f);
        return nullptr;
    }
    return f;
}

void clip_list_push(ClipNode*** tail, const Face3d* face) {
    ClipNode* node = nullptr;
    alloc_mem(&node, sizeof(ClipNode));
    if (!node) return;
    // node->next is not set here, so the end of the list relies on alloc_mem returning zeroed
    // memory. If a copy fails, the face is left out and the tail stays where it was.
    node->face = clip_face_new(face, face->v0, face->v1, face->v2);
    if (!node->face) {
        free_mem(&node);
        return;
    }
    **tail = node;
    *tail = &node->next;
}

void obj3d_collect_clipped(Object3d* object, ClipNode** list) {
    // Starting at the last link extends a list that already has nodes, and keeping the tail makes
    // each append constant time.
    ClipNode** tail = list;
    while (*tail) tail = &(*tail)->next;
    for (int k = 0; k < object->face_count; k++)
        if (object->faces[k].state == FACE_CLIP) clip_list_push(&tail, &object->faces[k]);
}

// The crossing of the plane on the edge from s to e.
static Vertex3d* edge_crossing(const Plane* plane, const Vertex3d* s, const Vertex3d* e) {
    const float p[3] = {s->cx, s->cy, s->cz};
    const float d[3] = {e->cx - s->cx, e->cy - s->cy, e->cz - s->cz};
    return vertex_lerp(s, e, plane_segment_param(plane, p, d));
}

void clip_list_plane(ClipNode** list, const Plane* plane) {
    // link addresses the pointer that leads to the current node, so the first node is removed the
    // same way as any other. Each pass leaves only triangles, one or two for each face kept, so
    // the next plane can be applied in the same way.
    ClipNode** link = list;
    while (*link) {
        ClipNode* node = *link;
        Face3d* f = node->face;
        Vertex3d* v[3] = {f->v0, f->v1, f->v2};
        bool out[3];
        int n_out = 0;
        for (int i = 0; i < 3; i++) {
            // A corner exactly on the plane counts as inside, as in obj3d_cull.
            out[i] = plane_distance_camera(plane, v[i]) < 0.0f;
            n_out += out[i];
        }
        if (n_out == 0) {
            link = &node->next;
            continue;
        }
        // A on v0-v1, C on v1-v2, B on v2-v0
        Vertex3d* A = out[0] != out[1] ? edge_crossing(plane, v[0], v[1]) : nullptr;
        Vertex3d* C = out[1] != out[2] ? edge_crossing(plane, v[1], v[2]) : nullptr;
        Vertex3d* B = out[2] != out[0] ? edge_crossing(plane, v[2], v[0]) : nullptr;
        // A crossing can be missing because memory ran out. Such a face is dropped whole, as the
        // cases below dereference or hand over the crossings they need.
        int needed = (out[0] != out[1]) + (out[1] != out[2]) + (out[2] != out[0]);
        int made = (A != nullptr) + (C != nullptr) + (B != nullptr);
        if (n_out == 3 || made < needed) {
            free_mem(&A);
            free_mem(&B);
            free_mem(&C);
            *link = node->next;
            clip_node_free(node);
            continue;
        }
        if (n_out == 2) {
            // the inside corner stays; each outside corner becomes the crossing on its edge to it
            if (!out[0]) {
                *f->v1 = *A;
                *f->v2 = *B;
            } else if (!out[1]) {
                *f->v0 = *A;
                *f->v2 = *C;
            } else {
                *f->v0 = *B;
                *f->v1 = *C;
            }
            // The corners took the values, not the pointers, so the temporaries are still ours to
            // free.
            free_mem(&A);
            free_mem(&B);
            free_mem(&C);
            link = &node->next;
            continue;
        }
        // One corner outside: the inside part is a quadrilateral, split into two triangles with the
        // face's winding. The node's face takes a crossing in place of the outside corner; the new
        // face owns the other crossing and copies of the corners it shares.
        Face3d* nf = nullptr;
        if (out[0]) {
            // The inside part is A, v1, v2, B. f becomes B, v1, v2 and nf becomes B, A, v1; the
            // second v1 passed here only fills the place that A takes below.
            nf = clip_face_new(f, B, v[1], v[1]);
            free_mem(&f->v0);
            f->v0 = B;
            // Clearing the local marks the vertex as handed over, so the common frees below pass
            // it by.
            B = nullptr;
            if (nf) {
                free_mem(&nf->v1);
                nf->v1 = A;
                A = nullptr;
            }
        } else if (out[1]) {
            // The inside part is v0, A, C, v2, split into v0, C, v2 and A, C, v0.
            nf = clip_face_new(f, A, C, v[0]);
            free_mem(&f->v1);
            f->v1 = C;
            C = nullptr;
            if (nf) {
                free_mem(&nf->v0);
                nf->v0 = A;
                A = nullptr;
            }
        } else {
            // The inside part is v0, v1, C, B, split into v0, v1, B and v1, C, B.
            nf = clip_face_new(f, v[1], C, B);
            free_mem(&f->v2);
            f->v2 = B;
            B = nullptr;
            if (nf) {
                free_mem(&nf->v1);
                nf->v1 = C;
                C = nullptr;
            }
        }
        // the crossing that no face took (when the new face could not be made)
        free_mem(&A);
        free_mem(&B);
        free_mem(&C);
        ClipNode* added = nullptr;
        if (nf) alloc_mem(&added, sizeof(ClipNode));
        // Without memory for the second triangle, the first is still kept and drawn, so only part
        // of the face is lost.
        if (!added) {
            clip_face_free(nf);
            link = &node->next;
            continue;
        }
        added->face = nf;
        added->next = node->next;
        node->next = added;
        link = &added->next;  // the new triangle is already inside this plane
    }
}

void clip_list_frustum(int context, ClipNode** list) {
    RenderContext* ctx = sys3d_context(context);
    if (!ctx) return;
    Matrix4 identity;
    mat4_identity(&identity);
    // The vertices are now in camera space, so the planes are built unmoved, replacing the
    // object-space ones from the cull.
    sys3d_build_frustum(context, &identity);
    for (int p = PLANE_LEFT; p < PLANE_COUNT; p++) clip_list_plane(list, &ctx->planes[p]);
    // Projection waits for the last plane, since a crossing made by one plane may be cut away by
    // the next. The copied corners are projected again along with the new ones.
    for (ClipNode* n = *list; n; n = n->next) {
        vertex_project(n->face->v0);
        vertex_project(n->face->v1);
        vertex_project(n->face->v2);
    }
}

void clip_list_free(ClipNode** list) {
    ClipNode* n = *list;
    while (n) {
        ClipNode* next = n->next;
        clip_node_free(n);
        n = next;
    }
    *list = nullptr;
}

void sort_list_draw(uint32_t* frame, int context, SortEntry* list, int count) {
    RenderContext* ctx = sys3d_context(context);
    if (!ctx || !ctx->face_callback || !list) return;
    // A clipped face is freed when obj3d_render ends, so the callback must not keep the pointer.
    for (int i = 0; i < count; i++) ctx->face_callback(frame, context, list[i].face);
}

namespace {
// A depth as an unsigned key whose order is the reverse of the depths' (deepest first): NaN
// counts as -inf, -0 as +0, so equal depths give equal keys.
inline uint32_t depth_key(float depth) {
    float d = std::isnan(depth) ? -INFINITY : depth + 0.0f;
    uint32_t bits;
    memcpy(&bits, &d, 4);
    // Negative floats have bit patterns that grow as the value falls, so all bits flip; the others
    // only need the top bit set. Depth 2.0 (0x40000000) ends as key 0x3FFFFFFF and 1.0
    // (0x3F800000) as 0x407FFFFF, so the deeper face sorts first.
    const uint32_t up = bits & 0x80000000u ? ~bits : bits | 0x80000000u;  // ascending with the depth
    return ~up;
}
}  // namespace

void sort_list_by_depth(SortEntry* list, int n) {
    if (!list || n < 2) return;
    if (n < 64) {
        // NaN compares false with everything, which would break the ordering stable_sort requires.
        // Mapping it to -inf also matches depth_key, so both methods give the same order.
        auto key = [](const SortEntry& e) { return std::isnan(e.face->depth) ? -INFINITY : e.face->depth; };
        std::stable_sort(list, list + n, [&](const SortEntry& a, const SortEntry& b) { return key(a) > key(b); });
        return;
    }
    // least significant byte first, each pass stable: the order of a stable sort by depth. Per
    // thread (contexts render on their slots' threads), grown to the longest list seen.
    struct Keyed {
        uint32_t key, index;
    };
    thread_local std::vector<Keyed> a, b;
    thread_local std::vector<SortEntry> copy;
    // The three vectors grow together, so the size of a stands for all of them.
    if (a.size() < (size_t)n) a.resize((size_t)n), b.resize((size_t)n), copy.resize((size_t)n);
    uint32_t count[4][256] = {};
    for (int i = 0; i < n; i++) {
        const uint32_t k = depth_key(list[i].face->depth);
        a[(size_t)i] = {k, (uint32_t)i};
        // All four histograms can be filled in one pass, because reordering the entries later does
        // not change how often a byte value occurs.
        for (int p = 0; p < 4; p++) count[p][(k >> (8 * p)) & 255]++;
    }
    Keyed* from = a.data();
    Keyed* to = b.data();
    for (int p = 0; p < 4; p++) {
        if (count[p][(from[0].key >> (8 * p)) & 255] == (uint32_t)n) continue;  // one value: nothing moves
        uint32_t start[256];
        uint32_t sum = 0;
        // Running sums give each byte value its first slot: counts 3, 0, 2 start at 0, 3, 3.
        // Taking entries in order and advancing the slot keeps equal bytes in their earlier order.
        for (int v = 0; v < 256; v++) start[v] = sum, sum += count[p][v];
        for (int i = 0; i < n; i++) to[start[(from[i].key >> (8 * p)) & 255]++] = from[i];
        std::swap(from, to);
    }
    // The keys hold positions in the unsorted list, so it is copied before being overwritten.
    // Results are read through from, as skipped passes decide whether they end in a or b.
    memcpy(copy.data(), list, sizeof(SortEntry) * (size_t)n);
    for (int i = 0; i < n; i++) list[i] = copy[from[i].index];
}

void obj3d_render(uint32_t* frame, int context, Object3d* object) {
    RenderContext* ctx = sys3d_context(context);
    if (!ctx) return;
    ClipNode* clip = nullptr;
    obj3d_collect_clipped(object, &clip);
    clip_list_frustum(context, &clip);

    int inside = object->face_list ? object->counters[WORK_INSIDE_FACES] : 0;
    int count = inside;
    for (ClipNode* n = clip; n; n = n->next) count++;
    // Allocated on first use and kept in the context for later renders.
    if (!ctx->sort_list) alloc_mem(&ctx->sort_list, sizeof(SortEntry) * SLIST_NUM);
    // Inside faces are added first, so the limit drops clipped ones: with SLIST_NUM - 1 inside and
    // 3 clipped, one clipped face is drawn.
    if (count > SLIST_NUM) {
        log_line("visible > SLIST_NUM");
        count = SLIST_NUM;
    }
    if (ctx->sort_list) {
        SortEntry* list = ctx->sort_list;
        int n = 0;
        for (int i = 0; i < inside && n < count; i++) list[n++] = {object, object->face_list[i]};
        for (ClipNode* c = clip; c && n < count; c = c->next) list[n++] = {object, c->face};
        // Depths are taken after clipping, so a cut face is sorted by its remaining part, not by a
        // corner that was removed.
        for (int i = 0; i < n; i++) list[i].face->depth = face_depth(list[i].face);
        sort_list_by_depth(list, n);
        sort_list_draw(frame, context, list, n);
    }
    // Must follow the drawing, as the sort list points into these nodes' faces; its entries are
    // refilled on the next render.
    clip_list_free(&clip);
}
