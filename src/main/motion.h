// The motion step: every shape moved by semi-implicit Euler and its world
// points recomputed. Uses the public headers only.
#pragma once

#include "RV_math.h"
#include "RV_structs.h"

#include <cmath>

// World point of a local point: v2_rot about (0, 0) with cos and sin taken
// once per shape. The subtraction and addition of the zero origin stay, as
// v2_rot has them: adding +0 turns a -0 component into +0.
static RV_vector_2 to_world(RV_vector_2 local, RV_vector_2 scale, double c, double s, RV_vector_2 position) {
    const RV_vector_2 origin = {0.0, 0.0};
    RV_vector_2 v = v2_ew_sub(v2_ew_mul(local, scale), origin);
    RV_vector_2 turned = {c * v.x - v.y * s, s * v.x + c * v.y};
    return v2_ew_add(v2_ew_add(turned, origin), position);
}

// Slots first to end - 1; each slot's shape is its own, so slots moved on
// different threads share nothing. The sine and cosine are rv_sincos; the
// bench times the same step with the C library's.
using sin_cos_function = void (*)(double, double*, double*);
template <sin_cos_function sin_cos = rv_sincos>
static void move_slots(RV_scene* scene, double deltatime, int first, int end) {
    for (int i = first; i < end; i++) {
        RV_shape* shape = scene->shapes[i];
        shape->flags = static_cast<uint16_t>(shape->flags & ~RV_SHAPE_IS_COLLIDING);
        if (!(shape->flags & RV_SHAPE_IS_STATIC)) {
            // Semi-implicit Euler: the position moves with the new velocity.
            shape->velocity = v2_ew_add(shape->velocity, v2_mul(scene->gravity, deltatime));
            shape->position = v2_ew_add(shape->position, v2_mul(shape->velocity, deltatime));
            shape->angle = shape->angle + shape->angular_veclocity * deltatime;
        }
        double s, c;
        sin_cos(shape->angle, &s, &c);
        for (int j = 0; j < shape->point_count; j++) {
            shape->transformed_points[j] = to_world(shape->points[j], shape->scale, c, s, shape->position);
        }
    }
}

static void move_shapes(RV_scene* scene, double deltatime) { move_slots(scene, deltatime, 0, scene->shape_count); }
