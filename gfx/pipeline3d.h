// The 3D pipeline: one object and a camera in, painter's-order face callbacks out.
//
// A source renders an object per frame with sys3d_set_near, sys3d_set_far, obj3d_cull,
// obj3d_transform, obj3d_project, sys3d_set_face_callback and obj3d_render, in that order;
// obj3d_render may run several times after one cull, with different callbacks.
#pragma once
#include <cstdint>

#include "gfx/model3d.h"
#include "gfx/sys3d.h"

// The per-render list of faces that cross the frustum; each node owns a heap copy of its face
// and of the face's three vertices.
struct ClipNode {
    Face3d* face;
    ClipNode* next;
};

// The context's six planes, built in camera space and moved by m.
void sys3d_build_frustum(int context, const Matrix4* m);
float plane_distance(const Plane* plane, const Vertex3d* vertex);         // model position
float plane_distance_camera(const Plane* plane, const Vertex3d* vertex);  // camera position

// Culls in object space and refills the object's work lists. camera is the camera's placement
// (camera to world). Returns 0, or -1 when the object's matrix is singular (nothing is visible).
int obj3d_cull(int context, Object3d* object, const Matrix4* camera);
// Camera positions of the listed vertices and normals. Returns 0, or -1 when the camera matrix is
// singular (the object's lists are then emptied, so nothing is drawn).
int obj3d_transform(Object3d* object, const Matrix4* camera);
void obj3d_project(Object3d* object);
// As obj3d_project for one vertex; a camera z of 0 gives the frame centre.
void vertex_project(Vertex3d* vertex);
// Clips, sorts far to near and hands every visible face to the context's callback.
void obj3d_render(uint32_t* frame, int context, Object3d* object);
void sort_list_draw(uint32_t* frame, int context, SortEntry* list, int count);
// Orders the list far to near (larger face depth first), stably: equal depths keep their order;
// a NaN depth sorts last.
void sort_list_by_depth(SortEntry* list, int n);

// The largest camera z of the face's corners.
float face_depth(const Face3d* face);
// qsort order over SortEntry, larger depths first.
int face_depth_compare(const void* a, const void* b);
// A new heap vertex between a and b (camera position, u, v and intensity); null when out of memory.
Vertex3d* vertex_lerp(const Vertex3d* a, const Vertex3d* b, float t);
// Where p + t d meets the plane.
float plane_segment_param(const Plane* plane, const float* p, const float* d);

// Appends a copy of the face at *tail and moves *tail to the new node's link.
void clip_list_push(ClipNode*** tail, const Face3d* face);
void obj3d_collect_clipped(Object3d* object, ClipNode** list);
void clip_list_plane(ClipNode** list, const Plane* plane);
void clip_list_frustum(int context, ClipNode** list);
void clip_list_free(ClipNode** list);
