// RV_validate_scene: a scene's mistakes in plain words, each decided from the
// records' fields and the shapes' local points, so that it holds before the
// first tick. Uses the records (RV_structs.h), edges.h and the C++ library only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "RV_validate.h"
#include "edges.h"

namespace {
// The number of problems found, and the first one's words in the caller's buffer.
struct validation_report {
    int problems;
    char* message;
    std::size_t size;
};
}  // namespace

__attribute__((format(printf, 2, 3))) static void note_problem(validation_report* r, const char* format, ...) {
    if (r->problems++ == 0 && r->size > 0) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(r->message, r->size, format, args);
        va_end(args);
    }
}

static void validate_finite(validation_report* r, int slot, const char* field, RV_vector_2 v) {
    if (!std::isfinite(v.x)) {
        note_problem(r, "shapes[%d]->%s.x is not finite (%g)", slot, field, v.x);
    } else if (!std::isfinite(v.y)) {
        note_problem(r, "shapes[%d]->%s.y is not finite (%g)", slot, field, v.y);
    }
}

// The sign of t1 + t2, or 0 where rounding may have decided it. The terms are
// products of edges, and each edge is a rounded difference of two points: each
// term lies within a relative 3u + O(u^2) of its value for the exact
// differences (u = 2^-53), and the sum adds one more rounding, so the sum is
// within about 4u (|t1| + |t2|) of the exact one; 8u = 2^-50 covers that, and
// 2^-1070 covers products that underflow (each off by at most 2^-1075). A sum
// that overflows fails both strict tests.
static int validate_sign(double t1, double t2) {
    double sum = t1 + t2;
    double bound = 0x1p-50 * (std::fabs(t1) + std::fabs(t2)) + 0x1p-1070;
    if (sum > bound) return 1;
    if (sum < -bound) return -1;
    return 0;
}

// Positive when b turns counter-clockwise from a (y up).
static int validate_cross(RV_vector_2 a, RV_vector_2 b) { return validate_sign(a.x * b.y, -(a.y * b.x)); }

static int validate_dot(RV_vector_2 a, RV_vector_2 b) { return validate_sign(a.x * b.x, a.y * b.y); }

static RV_vector_2 validate_edge(const RV_shape* shape, int k) {
    RV_vector_2 p = shape->points[k], q = shape->points[next_index(shape, k)];
    return {q.x - p.x, q.y - p.y};
}

// Repeated points, winding and convexity of finite local points, at least three.
// Plan: walk the edges once, from the first that has a length, skipping those
// that have none. The turn at a point is the sure sign of the cross product of
// the edge that leaves it with the last edge before it; 0 (collinear, or too
// close to call) passes. The winding is that of the turns where they agree and
// that of the signed area where they do not, and then the first turn against
// it is where the outline stops being convex. Turns that agree still make a
// star when the outline goes round more than once: measured from the first
// edge, the directions of the later edges leave its side, cross to the other
// and must never come back. A collinear turn that reverses the direction makes
// a spike with no inside.
static void validate_outline(validation_report* r, int slot, const RV_shape* shape) {
    const int n = shape->point_count;
    const RV_vector_2* p = shape->points;
    for (int k = 0; k < n; k++) {
        int next = next_index(shape, k);
        if (p[k].x == p[next].x && p[k].y == p[next].y) {
            note_problem(r, "shapes[%d]->points[%d] and points[%d] are the same point (%g, %g)", slot, k, next, p[k].x,
                         p[k].y);
            break;
        }
    }
    int first = 0;
    while (first < n && validate_edge(shape, first).x == 0 && validate_edge(shape, first).y == 0) first++;
    if (first == n) return;  // a single point, repeated

    const RV_vector_2 reference = validate_edge(shape, first);
    RV_vector_2 previous = reference;
    int first_left = -1, first_right = -1, first_back = -1, round_again = -1;
    int side = 0;  // the side of the reference edge that the directions went to first
    bool crossed = false;
    for (int m = 1; m <= n; m++) {
        const int k = (first + m) % n;
        const RV_vector_2 e = validate_edge(shape, k);
        if (e.x == 0 && e.y == 0) continue;
        const int turn = validate_cross(previous, e);
        if (turn > 0 && first_left < 0) first_left = k;
        if (turn < 0 && first_right < 0) first_right = k;
        if (turn == 0 && first_back < 0 && validate_dot(previous, e) < 0) first_back = k;
        previous = e;
        const int s = m < n ? validate_cross(reference, e) : 0;
        if (s == 0) continue;
        if (side == 0) {
            side = s;
        } else if (s != side) {
            crossed = true;
        } else if (crossed && round_again < 0) {
            round_again = k;
        }
    }

    bool counter_clockwise = first_left >= 0 && first_right < 0;
    int against = -1;
    if (first_left >= 0 && first_right >= 0) {
        double area = 0;  // twice the signed area, about point 0
        for (int k = 1; k + 1 < n; k++) {
            area += (p[k].x - p[0].x) * (p[k + 1].y - p[0].y) - (p[k].y - p[0].y) * (p[k + 1].x - p[0].x);
        }
        counter_clockwise = area > 0;
        against = counter_clockwise ? first_right : first_left;
    }
    if (counter_clockwise) {
        note_problem(r, "shapes[%d]: points are counter-clockwise; give them clockwise with y up", slot);
    }
    if (against >= 0) {
        note_problem(r, "shapes[%d] is not convex: the turn changes sign at points[%d] (%g, %g)", slot, against,
                     p[against].x, p[against].y);
    } else if (first_back >= 0) {
        note_problem(r, "shapes[%d] is not convex: the outline turns back on itself at points[%d] (%g, %g)", slot,
                     first_back, p[first_back].x, p[first_back].y);
    } else if (round_again >= 0) {
        note_problem(r, "shapes[%d] is not convex: the outline goes round more than once, from points[%d] (%g, %g)",
                     slot, round_again, p[round_again].x, p[round_again].y);
    }
}

static void validate_shape(validation_report* r, int slot, const RV_shape* shape) {
    if (shape->points == nullptr) note_problem(r, "shapes[%d]->points is NULL", slot);
    if (shape->transformed_points == nullptr) {
        note_problem(r, "shapes[%d]->transformed_points is NULL; each tick writes the world points there", slot);
    }
    if (shape->point_count < 3) {
        note_problem(r, "shapes[%d]->point_count is %d; a polygon needs at least 3 points", slot, shape->point_count);
    }
    bool finite_points = shape->points != nullptr;
    for (int k = 0; finite_points && k < shape->point_count; k++) {
        RV_vector_2 q = shape->points[k];
        if (!std::isfinite(q.x) || !std::isfinite(q.y)) {
            note_problem(r, "shapes[%d]->points[%d].%s is not finite (%g)", slot, k, std::isfinite(q.x) ? "y" : "x",
                         std::isfinite(q.x) ? q.y : q.x);
            finite_points = false;
        }
    }
    validate_finite(r, slot, "scale", shape->scale);
    validate_finite(r, slot, "position", shape->position);
    validate_finite(r, slot, "velocity", shape->velocity);
    if (!std::isfinite(shape->angle)) note_problem(r, "shapes[%d]->angle is not finite (%g)", slot, shape->angle);
    if (!std::isfinite(shape->angular_veclocity)) {
        note_problem(r, "shapes[%d]->angular_veclocity is not finite (%g)", slot, shape->angular_veclocity);
    }
    const RV_vector_2 scale = shape->scale;
    const bool finite_scale = std::isfinite(scale.x) && std::isfinite(scale.y);  // or reported above
    if (finite_scale && (scale.x == 0 || scale.y == 0)) {
        note_problem(r, "shapes[%d]->scale.%s is 0, which flattens the shape", slot, scale.x == 0 ? "x" : "y");
    } else if (finite_scale && ((scale.x < 0) != (scale.y < 0))) {
        note_problem(r,
                     "shapes[%d]->scale is (%g, %g): one negative component mirrors the shape and turns its clockwise "
                     "points counter-clockwise",
                     slot, scale.x, scale.y);
    }
    if (finite_points && shape->point_count >= 3) validate_outline(r, slot, shape);
}

// For each slot, the earliest slot that holds the same shape (itself if none):
// the slots sorted by address, and each run of one address led by its lowest
// slot. O(n log n), so that 65,535 slots of one shape cost no more than any.
static void validate_repeats(RV_shape* const* shapes, int count, uint32_t* order, uint32_t* earliest) {
    for (int i = 0; i < count; i++) order[i] = static_cast<uint32_t>(i);
    std::sort(order, order + count, [shapes](uint32_t a, uint32_t b) {
        auto pa = reinterpret_cast<std::uintptr_t>(shapes[a]), pb = reinterpret_cast<std::uintptr_t>(shapes[b]);
        return pa != pb ? pa < pb : a < b;
    });
    for (int k = 0; k < count; k++) {
        uint32_t i = order[k];
        bool repeat = k > 0 && shapes[i] != nullptr && shapes[order[k - 1]] == shapes[i];
        earliest[i] = repeat ? earliest[order[k - 1]] : i;
    }
}

// RV_validate_scene's work; main.cpp exports it.
static int validate_scene(const RV_scene* scene, char* message, size_t size) {
    validation_report r = {0, message, size};
    if (size > 0) message[0] = '\0';
    if (scene == nullptr) {
        note_problem(&r, "scene is NULL");
        return r.problems;
    }
    if (!std::isfinite(scene->gravity.x) || !std::isfinite(scene->gravity.y)) {
        note_problem(&r, "scene->gravity is not finite (%g, %g)", scene->gravity.x, scene->gravity.y);
    }
    const int count = scene->shape_count;
    if (count == 0) return r.problems;
    if (scene->shapes == nullptr) {
        note_problem(&r, "scene->shapes is NULL while scene->shape_count is %d", count);
        return r.problems;
    }

    constexpr int kSmallScene = 64;  // slots whose scratch fits on the stack
    uint32_t small[2 * kSmallScene];
    uint32_t* scratch =
        count <= kSmallScene ? small : static_cast<uint32_t*>(std::malloc(2 * sizeof(uint32_t) * count));
    if (scratch == nullptr) {
        if (size > 0) std::snprintf(message, size, "could not check the scene: out of memory");
        return -1;
    }
    uint32_t* earliest = scratch + count;
    validate_repeats(scene->shapes, count, scratch, earliest);
    for (int i = 0; i < count; i++) {
        const RV_shape* shape = scene->shapes[i];
        if (shape == nullptr) {
            note_problem(&r, "shapes[%d] is NULL", i);
        } else if (earliest[i] != static_cast<uint32_t>(i)) {
            // Its fields are the earlier slot's, checked there.
            note_problem(&r, "shapes[%d] is the same shape as shapes[%u]; each slot needs a shape of its own", i,
                         earliest[i]);
        } else {
            validate_shape(&r, i, shape);
        }
    }
    if (scratch != small) std::free(scratch);
    return r.problems;
}
