// The written formulas, one step at a time, as the model that the tests and
// the fuzz targets hold the library against. Every step uses the library's
// exported vector operations in the order the formulas give them, and draws
// into a picture of its own, so that a faster library must land on the same
// doubles and the same pixels. Nothing here is clever: where the model skips
// work (the samples of a long line that cannot reach the picture), the
// argument sits beside it and a test checks it against the full walk.
//
// Plain C++, no test framework: the fuzz targets include it too.
#ifndef RAVOLT_TESTS_REFERENCE_H
#define RAVOLT_TESTS_REFERENCE_H

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "RV_functions.h"
#include "RV_math.h"
#include "RV_queries.h"
#include "bounds.h"

namespace reference {

constexpr uint32_t kBackground = 0x333333ff;
constexpr uint32_t kVertex = 0xffffffff;
constexpr uint32_t kReferenceNormal = 0x22ffffff;
constexpr uint32_t kIncidentNormal = 0xff22ffff;
constexpr uint32_t kPenetration = 0xff5555ff;
constexpr uint32_t kIncidentEdge = 0xffffffff;

// fmin and fmax as the query needs them. The C library's pair returns its
// second argument on two zeros, and a compiler may swap the arguments of the
// real ones; spelled out, the order is pinned. No NaN reaches them: extents
// start at infinity and only strict comparisons move them.
inline double fmin(double a, double b) { return a < b ? a : b; }
inline double fmax(double a, double b) { return a > b ? a : b; }

// ---- The picture ----

// The debug context's picture as the model sees it: the four sizes exactly as
// the context holds them (a caller may set them apart from each other), and
// a buffer, or none, in which case nothing is drawn.
struct frame {
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t half_width = 0;
    uint16_t half_height = 0;
    bool attached = false;  // the context's frame_buffer is not null
    std::vector<uint32_t> pixels;
};

// A picture of the given sizes holding one colour.
inline frame blank_frame(uint16_t width, uint16_t height, uint32_t colour = kBackground) {
    frame f;
    f.width = width;
    f.height = height;
    f.half_width = static_cast<uint16_t>(width >> 1);
    f.half_height = static_cast<uint16_t>(height >> 1);
    f.attached = true;
    f.pixels.assign(static_cast<std::size_t>(width) * height, colour);
    return f;
}

// The context's picture as it is now, its sizes and its pixels, into f.
inline void copy_frame(const RV_SDL& sdl, frame* f) {
    f->width = sdl.width;
    f->height = sdl.height;
    f->half_width = sdl.half_width;
    f->half_height = sdl.half_height;
    f->attached = sdl.frame_buffer != nullptr;
    f->pixels.clear();
    if (f->attached) {
        f->pixels.assign(sdl.frame_buffer, sdl.frame_buffer + static_cast<std::size_t>(sdl.width) * sdl.height);
    }
}

inline frame frame_of(const RV_SDL& sdl) {
    frame f;
    copy_frame(sdl, &f);
    return f;
}

// World point to pixel. Outside the picture, or NaN, the point is skipped;
// the column is screen_x truncated; the index is formed in integers, as the
// library forms it, so that a screen_x just below a whole number stays in its
// column; a row of height (screen_y 0 or nearly) lies past the end.
inline void plot_point(frame* f, RV_vector_2 point, uint32_t color) {
    if (!f->attached) return;
    double screen_x = static_cast<double>(f->half_width) + point.x;
    double screen_y = static_cast<double>(f->half_height) + point.y;
    if (!(screen_x >= 0.0 && screen_x < f->width && screen_y >= 0.0 && screen_y < f->height)) return;
    int row = static_cast<int>(static_cast<double>(f->height) - screen_y);
    int column = static_cast<int>(screen_x);
    std::size_t index = static_cast<std::size_t>(column) + static_cast<std::size_t>(row) * f->width;
    if (index < static_cast<std::size_t>(f->width) * f->height) f->pixels[index] = color;
}

// Sample i of a line of n samples: vector_2_lerp at t = i / n.
inline RV_vector_2 line_sample(RV_vector_2 a, RV_vector_2 b, int64_t i, int n) {
    double t = static_cast<double>(i) / static_cast<double>(n);
    return vector_2_lerp(a, b, t);
}

// Samples first..last-1 of a line, each by the full rule.
inline void plot_samples(frame* f, RV_vector_2 a, RV_vector_2 b, int n, uint32_t color, int64_t first, int64_t last) {
    for (int64_t i = first; i < last; i++) plot_point(f, line_sample(a, b, i, n), color);
}

// Narrows [*first, *last) to the samples of the line from a to b whose
// coordinate on one axis (x, or y) can land within [lo, hi]; every sample
// left out writes nothing.
//
// Why it holds. The exact line a + (b - a) * i / n is monotone in i. A
// computed sample misses it by less than 4 * 2^-53 (|a| + |b|) on each axis,
// plus a few subnormal steps (the division and the subtraction from 1 off by
// one rounding each, two products and a sum rounded once), so by less than
// e = 2^-50 (|a| + |b|) + 2^-1070. A bisection finds neighbours k - 1 and k
// on either side of lo - 4e (or of hi + 4e); sample k - 1, computed beyond
// that bound, puts the exact line beyond lo - 3e there, so every sample on
// that side of k is computed beyond lo - 2e, outside. The bisection needs no
// monotone sequence: it only keeps one index on each side of the bound.
inline void narrow_to_axis(RV_vector_2 a, RV_vector_2 b, bool y_axis, double lo, double hi, int n, int64_t* first,
                           int64_t* last) {
    auto coordinate = [&](int64_t i) {
        RV_vector_2 p = line_sample(a, b, i, n);
        return y_axis ? p.y : p.x;
    };
    double from = y_axis ? a.y : a.x, to = y_axis ? b.y : b.x;
    double e = std::fabs(from) * 0x1p-50 + std::fabs(to) * 0x1p-50 + 0x1p-1070;
    double below = lo - 4.0 * e, above = hi + 4.0 * e;
    if (from == to) {  // every sample near from: all of them, or none
        if (!(from >= below && from <= above)) *last = *first;
        return;
    }
    bool up = to > from;
    // The first index whose sample has reached bound in the direction of
    // travel; every sample before it falls short.
    auto first_reaching = [&](double bound) {
        int64_t short_of = -1, reached = n;
        while (reached - short_of > 1) {
            int64_t mid = short_of + (reached - short_of) / 2;
            double c = coordinate(mid);
            if (up ? c >= bound : c <= bound) {
                reached = mid;
            } else {
                short_of = mid;
            }
        }
        return reached;
    };
    // Samples before the line reaches the near bound lie short of the
    // window; from the first one past the far bound on, all lie beyond it.
    int64_t enter = first_reaching(up ? below : above);
    int64_t leave = first_reaching(up ? std::nextafter(above, INFINITY) : std::nextafter(below, -INFINITY));
    if (enter > *first) *first = enter;
    if (leave < *last) *last = leave;
}

// Lines of up to this many samples are walked whole.
constexpr int kWalkedWhole = 4096;

// The samples of a line, every one of them, in order: the written algorithm.
inline void draw_line_every_sample(frame* f, RV_vector_2 point_a, RV_vector_2 point_b, uint32_t color) {
    if (!f->attached) return;
    double length = distance_2(point_a, point_b);
    if (!(length < kSampleCountLimit)) return;  // NaN, infinite, or more samples than an int counts
    int num_pixels = static_cast<int>(length);
    plot_samples(f, point_a, point_b, num_pixels, color, 0, num_pixels);
}

// The same pixels, with the samples that provably miss the picture left out,
// so that lines of up to 2^31 samples stay quick.
inline void draw_line(frame* f, RV_vector_2 point_a, RV_vector_2 point_b, uint32_t color) {
    if (!f->attached) return;
    double length = distance_2(point_a, point_b);
    if (!(length < kSampleCountLimit)) return;
    int num_pixels = static_cast<int>(length);
    int64_t first = 0, last = num_pixels;
    if (num_pixels > kWalkedWhole) {
        // A sample off these ranges gives a screen coordinate below 0 or at
        // least the size, even after the rounding of the screen offset.
        double x_lo = -static_cast<double>(f->half_width) - 1.0;
        double x_hi = static_cast<double>(f->width) - f->half_width + 1.0;
        double y_lo = -static_cast<double>(f->half_height) - 1.0;
        double y_hi = static_cast<double>(f->height) - f->half_height + 1.0;
        narrow_to_axis(point_a, point_b, false, x_lo, x_hi, num_pixels, &first, &last);
        narrow_to_axis(point_a, point_b, true, y_lo, y_hi, num_pixels, &first, &last);
    }
    plot_samples(f, point_a, point_b, num_pixels, color, first, last);
}

// ---- Collision query ----

inline RV_vector_2 edge_end(const RV_shape* shape, int index) {
    return shape->transformed_points[(index + 1) % shape->point_count];
}

inline RV_vector_2 edge_normal(RV_vector_2 from, RV_vector_2 to) {
    return v2_normalize(v2_rotate_90(v2_ew_sub(from, to)));
}

// The contact point of a chosen pair of edges: the incident edge clipped to
// the reference edge's two side planes, its ends moved halfway back to the
// reference face, and the ends behind the face kept (both or neither: their
// midpoint). u is the reference edge's unit normal as the query has it.
inline RV_vector_2 contact_point(const RV_shape* reference, int r, const RV_shape* incident, int k, RV_vector_2 u) {
    RV_vector_2 P = reference->transformed_points[r];
    RV_vector_2 Q = edge_end(reference, r);
    RV_vector_2 C = incident->transformed_points[k];
    RV_vector_2 D = edge_end(incident, k);
    // 1. The reference edge and its squared length.
    RV_vector_2 t = v2_ew_sub(Q, P);
    double tt = v2_dot(t, t);
    // 2. The incident edge's ends along the reference edge: 0 at P, tt at Q.
    double c = v2_dot(v2_ew_sub(C, P), t);
    double d = v2_dot(v2_ew_sub(D, P), t);
    // 3. An incident edge wholly beyond one side plane: that end of the
    //    reference edge. Otherwise the part of C -> D inside both side
    //    planes, as a range of weights.
    if (c < 0 && d < 0) return P;
    if (tt - c < 0 && tt - d < 0) return Q;
    double lo = 0.0, hi = 1.0;
    if (c < 0) {
        double x = c / (c - d);
        lo = lo < x ? x : lo;
    }
    if (d < 0) {
        double x = c / (c - d);
        hi = x < hi ? x : hi;
    }
    double c2 = tt - c, d2 = tt - d;
    if (c2 < 0) {
        double x = c2 / (c2 - d2);
        lo = lo < x ? x : lo;
    }
    if (d2 < 0) {
        double x = c2 / (c2 - d2);
        hi = x < hi ? x : hi;
    }
    if (!(lo <= hi)) {  // NaN: the whole edge
        lo = 0.0;
        hi = 1.0;
    }
    // 4. The clipped ends.
    RV_vector_2 X0 = vector_2_lerp(C, D, lo);
    RV_vector_2 X1 = vector_2_lerp(C, D, hi);
    // 5. Their signed distances from the reference face, outwards.
    double s0 = v2_dot(v2_ew_sub(X0, P), u);
    double s1 = v2_dot(v2_ew_sub(X1, P), u);
    // 6. Each moved halfway back to the face.
    RV_vector_2 M0 = v2_ew_sub(X0, v2_mul(u, s0 * 0.5));
    RV_vector_2 M1 = v2_ew_sub(X1, v2_mul(u, s1 * 0.5));
    // 7. The ends behind the face.
    bool keep0 = s0 <= 0;
    bool keep1 = s1 <= 0;
    if (keep0 && !keep1) return M0;
    if (keep1 && !keep0) return M1;
    return vector_2_lerp(M0, M1, 0.5);
}

// project_points: the separating-axis query.
//
// 1. penetration starts at +infinity.
// 2., 3. Every edge of shape_a, then of shape_b: the projections of both
//    shapes' points onto it; an edge whose intervals miss each other returns
//    0.0 at once, drawing nothing. Otherwise its overlap in world units is a
//    candidate when its normal faces the other shape's position, and the
//    strictly smallest candidate wins.
//    No facing candidate (same positions, a shape against itself): the
//    strictly smallest overlap wins without the direction test, shape_a's
//    edges first, lower indices first. No overlap at all (no edges, or none
//    finite): 0.0, nothing drawn.
// 4. The reference edge's normal, 40 long, from the edge's midpoint.
// 5. The incident edge: the edge of the other shape whose normal has the
//    lowest dot product with the reference normal, lowest index on a tie;
//    each of its normals is drawn on the way.
// 6. The record, and the contact point of the two edges.
inline projected_points_data project_points(frame* f, RV_shape* shape_a, RV_shape* shape_b) {
    projected_points_data result = {};
    result.penetration = INFINITY;  // step 1
    RV_vector_2 smallest_penetrations_normal = {0, 0};
    struct candidate {
        double overlap;
        int index;
        RV_shape* owner;
        RV_vector_2 normal;
    } any = {INFINITY, 0, nullptr, {0, 0}};

    for (int side = 0; side < 2; side++) {
        RV_shape* owner = side == 0 ? shape_a : shape_b;
        RV_shape* other = side == 0 ? shape_b : shape_a;
        for (int i = 0; i < owner->point_count; i++) {
            // 2.1 and 2.2
            RV_vector_2 P = owner->transformed_points[i];
            RV_vector_2 Q = edge_end(owner, i);
            RV_vector_2 line_normal = edge_normal(P, Q);
            // 2.3 to 2.5
            double a_min = INFINITY, a_max = -INFINITY, b_min = INFINITY, b_max = -INFINITY;
            for (int j = 0; j < shape_a->point_count; j++) {
                double value = project_along_vectors_normal(P, Q, shape_a->transformed_points[j]);
                if (a_min > value) a_min = value;
                if (value > a_max) a_max = value;
            }
            for (int j = 0; j < shape_b->point_count; j++) {
                double value = project_along_vectors_normal(P, Q, shape_b->transformed_points[j]);
                if (b_min > value) b_min = value;
                if (value > b_max) b_max = value;
            }
            // 2.6
            if (!(a_max >= b_min && b_max >= a_min)) {
                projected_points_data separated = {};
                separated.penetration = 0.0;
                return separated;
            }
            // 2.7 to 2.9
            double overlap = distance_2(P, Q) * (fmin(a_max, b_max) - fmax(a_min, b_min));
            RV_vector_2 direction = v2_ew_sub(other->position, owner->position);
            if (v2_dot(direction, line_normal) > 0 && result.penetration > overlap) {
                result.penetration = overlap;
                result.reference_line_index = i;
                result.reference_shape = owner;
                result.incident_shape = other;
                smallest_penetrations_normal = line_normal;
            }
            if (any.overlap > overlap) any = {overlap, i, owner, line_normal};
        }
    }
    if (result.reference_shape == nullptr) {
        if (any.owner == nullptr) {
            projected_points_data none = {};
            none.penetration = 0.0;
            return none;
        }
        result.penetration = any.overlap;
        result.reference_line_index = any.index;
        result.reference_shape = any.owner;
        result.incident_shape = any.owner == shape_a ? shape_b : shape_a;
        smallest_penetrations_normal = any.normal;
    }

    // 4.
    const RV_shape* R = result.reference_shape;
    int r = result.reference_line_index;
    RV_vector_2 M = vector_2_lerp(R->transformed_points[r], edge_end(R, r), 0.5);
    draw_line(f, M, v2_ew_add(M, v2_mul(smallest_penetrations_normal, 40.0)), kReferenceNormal);

    // 5.
    const RV_shape* I = result.incident_shape;
    double lowest_dot = INFINITY;
    uint16_t incident_index = 0;
    for (int k = 0; k < I->point_count; k++) {
        RV_vector_2 line_start = I->transformed_points[k];
        RV_vector_2 line_end = edge_end(I, k);
        RV_vector_2 normal = edge_normal(line_start, line_end);
        RV_vector_2 middle = vector_2_lerp(line_start, line_end, 0.5);
        draw_line(f, middle, v2_ew_add(middle, v2_mul(normal, 40.0)), kIncidentNormal);
        double dot = v2_dot(normal, smallest_penetrations_normal);
        if (lowest_dot > dot) {
            lowest_dot = dot;
            incident_index = static_cast<uint16_t>(k);
        }
    }
    // 6.
    result.incident_line_index = incident_index;
    result.contact_point = contact_point(R, r, I, incident_index, smallest_penetrations_normal);
    return result;
}

// ---- Motion step and collision pass ----

// Every shape in slot order: the colliding flag cleared; a non-static shape
// moved by semi-implicit Euler (the new velocity moves the position); then
// the world points from the local ones, scaled, turned about (0, 0) and
// moved. v2_rot about (0, 0) subtracts and adds the zero origin: a -0
// component comes out +0. Its sine and cosine are the library's own,
// correctly rounded, so the model and every build agree on them.
inline void move_shapes(RV_scene* scene, double deltatime) {
    for (int i = 0; i < scene->shape_count; i++) {
        RV_shape* shape = scene->shapes[i];
        shape->flags = static_cast<uint16_t>(shape->flags & ~RV_SHAPE_IS_COLLIDING);
        if (!(shape->flags & RV_SHAPE_IS_STATIC)) {
            shape->velocity = v2_ew_add(shape->velocity, v2_mul(scene->gravity, deltatime));
            shape->position = v2_ew_add(shape->position, v2_mul(shape->velocity, deltatime));
            shape->angle = shape->angle + shape->angular_veclocity * deltatime;
        }
        for (int j = 0; j < shape->point_count; j++) {
            RV_vector_2 turned = v2_rot(v2_ew_mul(shape->points[j], shape->scale), {0.0, 0.0}, shape->angle);
            shape->transformed_points[j] = v2_ew_add(turned, shape->position);
        }
    }
}

// Every unordered pair once, (1, 0), (2, 0), (2, 1), ..., the later slot as
// the query's first argument. A nonzero penetration (NaN included) flags both
// shapes; then, unless the reference edge has no length, the penetration
// line from the edge's midpoint into the reference shape, and the incident
// edge over it.
inline void collide_pairs(frame* f, RV_scene* scene) {
    for (int i = 0; i < scene->shape_count; i++) {
        RV_shape* shape_1 = scene->shapes[i];
        for (int j = 0; j < scene->shape_count; j++) {
            if (!(i > j)) continue;
            RV_shape* shape_2 = scene->shapes[j];
            projected_points_data data = project_points(f, shape_1, shape_2);
            if (data.penetration == 0.0) continue;
            shape_1->flags = static_cast<uint16_t>(shape_1->flags | RV_SHAPE_IS_COLLIDING);
            shape_2->flags = static_cast<uint16_t>(shape_2->flags | RV_SHAPE_IS_COLLIDING);

            const RV_shape* R = data.reference_shape;
            int i0 = data.reference_line_index;
            RV_vector_2 p0 = R->transformed_points[i0];
            RV_vector_2 p1 = edge_end(R, i0);
            RV_vector_2 start = v2_mul(v2_ew_add(p0, p1), 0.5);
            RV_vector_2 edge = v2_ew_sub(p1, p0);
            RV_vector_2 normal = {edge.y, -edge.x};
            double len2 = v2_dot(normal, normal);
            if (len2 > 0) {
                normal = v2_mul(normal, 1.0 / std::sqrt(len2));
                RV_vector_2 end = v2_ew_add(start, v2_mul(normal, data.penetration));
                draw_line(f, start, end, kPenetration);
                const RV_shape* I = data.incident_shape;
                int k = data.incident_line_index;
                draw_line(f, I->transformed_points[k], edge_end(I, k), kIncidentEdge);
            }
        }
    }
}

// RV_tick: the motion step for every shape, then the collision pass.
inline int tick(frame* f, RV_scene* scene, double deltatime) {
    reference::move_shapes(scene, deltatime);  // not the library's, where both are seen
    collide_pairs(f, scene);
    return 0;
}

// RV_render_debug's first step: every world point in white, shape by shape,
// over what the tick drew. (It then presents the picture and clears it.)
inline void plot_vertices(frame* f, const RV_scene* scene) {
    for (int i = 0; i < scene->shape_count; i++) {
        const RV_shape* shape = scene->shapes[i];
        for (int j = 0; j < shape->point_count; j++) plot_point(f, shape->transformed_points[j], kVertex);
    }
}

// ---- The scene's queries ----
// The scan of every shape with the queries' written tests, on the world
// points as they stand.

// Point X in shape: every c_i <= 0 or every c_i >= 0, c_i for the edge from
// P to Q being (Q.x - P.x)(X.y - P.y) - (Q.y - P.y)(X.x - P.x), each
// difference and product rounded by itself. A NaN fails both; fewer than 3
// points contain nothing.
inline bool shape_contains(const RV_shape* shape, RV_vector_2 x) {
    if (shape->point_count < 3) return false;
    bool every_below = true, every_above = true;
    for (int i = 0; i < shape->point_count; i++) {
        RV_vector_2 p = shape->transformed_points[i], q = edge_end(shape, i);
        double left = (q.x - p.x) * (x.y - p.y);
        double right = (q.y - p.y) * (x.x - p.x);
        double c = left - right;
        if (!(c <= 0.0)) every_below = false;
        if (!(c >= 0.0)) every_above = false;
    }
    return every_below || every_above;
}

inline std::vector<int> query_point(const RV_scene* scene, RV_vector_2 x) {
    std::vector<int> slots;
    for (int i = 0; i < scene->shape_count; i++) {
        if (shape_contains(scene->shapes[i], x)) slots.push_back(i);
    }
    return slots;
}

// The box of the world points meets [lower, upper]: min x <= upper.x,
// max x >= lower.x, min y <= upper.y, max y >= lower.y. No points or a NaN
// coordinate meet nothing, and lower above upper on an axis is empty.
inline std::vector<int> query_box(const RV_scene* scene, RV_vector_2 lower, RV_vector_2 upper) {
    std::vector<int> slots;
    if (lower.x > upper.x || lower.y > upper.y) return slots;
    for (int i = 0; i < scene->shape_count; i++) {
        const RV_shape* shape = scene->shapes[i];
        bool has_nan = false;
        double min_x = INFINITY, max_x = -INFINITY, min_y = INFINITY, max_y = -INFINITY;
        for (int j = 0; j < shape->point_count; j++) {
            RV_vector_2 p = shape->transformed_points[j];
            has_nan = has_nan || std::isnan(p.x) || std::isnan(p.y);
            min_x = fmin(min_x, p.x);
            max_x = fmax(max_x, p.x);
            min_y = fmin(min_y, p.y);
            max_y = fmax(max_y, p.y);
        }
        if (shape->point_count == 0 || has_nan) continue;
        if (min_x <= upper.x && max_x >= lower.x && min_y <= upper.y && max_y >= lower.y) slots.push_back(i);
    }
    return slots;
}

// The segment from start to end crosses the edge from p to q: the two
// segments' boxes meet (closed), den = d.x e.y - d.y e.x is not 0, and
// t = (w.x e.y - w.y e.x) / den and u = (w.x d.y - w.y d.x) / den lie in
// [0, 1], with d = end - start, e = q - p and w = p - start.
inline bool crosses(RV_vector_2 start, RV_vector_2 end, RV_vector_2 p, RV_vector_2 q, double* t) {
    bool boxes_meet = fmin(p.x, q.x) <= fmax(start.x, end.x) && fmax(p.x, q.x) >= fmin(start.x, end.x) &&
                      fmin(p.y, q.y) <= fmax(start.y, end.y) && fmax(p.y, q.y) >= fmin(start.y, end.y);
    RV_vector_2 d = v2_ew_sub(end, start);
    RV_vector_2 e = v2_ew_sub(q, p);
    RV_vector_2 w = v2_ew_sub(p, start);
    double den = d.x * e.y - d.y * e.x;
    if (!boxes_meet || den == 0.0) return false;
    double along = (w.x * e.y - w.y * e.x) / den;
    double across = (w.x * d.y - w.y * d.x) / den;
    *t = along;
    return 0.0 <= along && along <= 1.0 && 0.0 <= across && across <= 1.0;
}

// Every crossed edge of every shape of at least 2 points, by t, then slot,
// then edge; point start + d t and the edge's normal.
inline std::vector<RV_ray_hit> cast_ray(const RV_scene* scene, RV_vector_2 start, RV_vector_2 end) {
    std::vector<RV_ray_hit> hits;
    RV_vector_2 d = v2_ew_sub(end, start);
    for (int i = 0; i < scene->shape_count; i++) {
        const RV_shape* shape = scene->shapes[i];
        if (shape->point_count < 2) continue;
        for (int j = 0; j < shape->point_count; j++) {
            RV_vector_2 p = shape->transformed_points[j], q = edge_end(shape, j);
            double t;
            if (crosses(start, end, p, q, &t)) hits.push_back({i, j, t, v2_ew_add(start, v2_mul(d, t)), edge_normal(p, q)});
        }
    }
    for (std::size_t a = 1; a < hits.size(); a++) {  // insertion sort: the rule spelt out
        for (std::size_t b = a; b > 0; b--) {
            const RV_ray_hit &x = hits[b - 1], &y = hits[b];
            bool later = x.fraction > y.fraction ||
                         (x.fraction == y.fraction && (x.slot > y.slot || (x.slot == y.slot && x.edge > y.edge)));
            if (!later) break;
            std::swap(hits[b - 1], hits[b]);
        }
    }
    return hits;
}

// ---- Comparisons ----
// Each returns an empty string when the library's result is the model's,
// else what differs. Every bit counts, the sign of a zero included, except a
// NaN's sign and payload: where both operands are NaN, either may come out.

inline bool same_bits(double got, double want) {
    return std::isnan(want) ? std::isnan(got) : std::bit_cast<uint64_t>(got) == std::bit_cast<uint64_t>(want);
}

inline std::string describe(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g (0x%016llx)", value,
                  static_cast<unsigned long long>(std::bit_cast<uint64_t>(value)));
    return text;
}

inline void compare_double(std::string* out, const char* what, double got, double want) {
    if (!same_bits(got, want)) *out += std::string(what) + ": " + describe(got) + " where " + describe(want) + "; ";
}

inline void compare_vector(std::string* out, const char* what, RV_vector_2 got, RV_vector_2 want) {
    std::string name = what;
    compare_double(out, (name + ".x").c_str(), got.x, want.x);
    compare_double(out, (name + ".y").c_str(), got.y, want.y);
}

// The query's record, field by field. When the penetration is 0.0 the other
// fields carry no meaning and are not compared.
inline std::string record_difference(const projected_points_data& got, const projected_points_data& want) {
    std::string out;
    compare_double(&out, "penetration", got.penetration, want.penetration);
    if (want.penetration == 0.0 || !out.empty()) return out;
    if (got.reference_shape != want.reference_shape) out += "reference_shape differs; ";
    if (got.incident_shape != want.incident_shape) out += "incident_shape differs; ";
    if (got.reference_line_index != want.reference_line_index) {
        out += "reference_line_index " + std::to_string(got.reference_line_index) + " where " +
               std::to_string(want.reference_line_index) + "; ";
    }
    if (got.incident_line_index != want.incident_line_index) {
        out += "incident_line_index " + std::to_string(got.incident_line_index) + " where " +
               std::to_string(want.incident_line_index) + "; ";
    }
    compare_vector(&out, "contact_point", got.contact_point, want.contact_point);
    return out;
}

// A shape after a tick: its record (the doubles by value, the rest by their
// bits) and its world_count world points, held at got.transformed_points and
// want_world.
inline std::string shape_difference(const RV_shape& got, const RV_shape& want, const RV_vector_2* want_world) {
    std::string out;
    if (got.points != want.points || got.transformed_points != want.transformed_points) out += "arrays moved; ";
    if (got.point_count != want.point_count) out += "point_count differs; ";
    if (got.flags != want.flags) {
        out += "flags " + std::to_string(got.flags) + " where " + std::to_string(want.flags) + "; ";
    }
    compare_vector(&out, "scale", got.scale, want.scale);
    compare_vector(&out, "position", got.position, want.position);
    compare_vector(&out, "velocity", got.velocity, want.velocity);
    compare_double(&out, "angle", got.angle, want.angle);
    compare_double(&out, "angular_veclocity", got.angular_veclocity, want.angular_veclocity);
    compare_double(&out, "mass", got.mass, want.mass);
    compare_double(&out, "moment_of_intertia", got.moment_of_intertia, want.moment_of_intertia);
    if (got.tick_transform_function != want.tick_transform_function ||
        got.tick_points_function != want.tick_points_function) {
        out += "function pointers differ; ";
    }
    if (got.point_count == want.point_count) {
        for (int j = 0; j < got.point_count; j++) {
            std::string point;
            compare_vector(&point, "", got.transformed_points[j], want_world[j]);
            if (!point.empty()) {
                out += "world point " + std::to_string(j) + point + " ";
                break;
            }
        }
    }
    return out;
}

// A picture: the library's pixels against the model's, by sizes and every
// pixel; the first few that differ are named.
inline std::string frame_difference(const uint32_t* got, const frame& want) {
    if (!want.attached) return got == nullptr ? "" : "a picture where none was expected";
    if (got == nullptr) return "no picture";
    if (std::memcmp(got, want.pixels.data(), want.pixels.size() * sizeof(uint32_t)) == 0) return "";
    std::string out;
    std::size_t wrong = 0;
    for (std::size_t p = 0; p < want.pixels.size(); p++) {
        if (got[p] == want.pixels[p]) continue;
        if (++wrong <= 4) {
            char text[96];
            std::snprintf(text, sizeof text, "column %zu row %zu: 0x%08x where 0x%08x; ", p % want.width,
                          p / want.width, got[p], want.pixels[p]);
            out += text;
        }
    }
    if (wrong > 4) out += std::to_string(wrong) + " pixels differ";
    return out;
}

// ---- Running the library beside the model ----

// What a tick may change in a scene's shapes, slot by slot: the records and
// their world points. A shape in two slots is saved twice, alike.
struct scene_state {
    std::vector<RV_shape> records;
    std::vector<std::vector<RV_vector_2>> world;
};

inline scene_state save(const RV_scene& scene) {
    scene_state state;
    for (int i = 0; i < scene.shape_count; i++) {
        const RV_shape* shape = scene.shapes[i];
        state.records.push_back(*shape);
        state.world.emplace_back(shape->transformed_points, shape->transformed_points + shape->point_count);
    }
    return state;
}

inline void restore(RV_scene* scene, const scene_state& state) {
    for (int i = 0; i < scene->shape_count; i++) {
        RV_shape* shape = scene->shapes[i];
        *shape = state.records[i];
        for (int j = 0; j < shape->point_count; j++) shape->transformed_points[j] = state.world[i][j];
    }
}

inline std::string scene_difference(const RV_scene& scene, const scene_state& want) {
    for (int i = 0; i < scene.shape_count; i++) {
        std::string d = shape_difference(*scene.shapes[i], want.records[i], want.world[i].data());
        if (!d.empty()) return "slot " + std::to_string(i) + ": " + d;
    }
    return "";
}

// The model's copy of the context's picture for the comparisons below, one
// for all of them: a fresh megabyte per call would cost more than the
// comparison, where the fuzz targets make one per input.
inline frame* model_picture() {
    static frame picture;
    copy_frame(RV_get_context()->sdl, &picture);
    return &picture;
}

// project_points by the library and by the model, from the same shapes and
// the same picture (the debug context's, if any): what differs in the record,
// then in the picture. *got receives the library's record.
inline std::string query_against_model(RV_shape* shape_a, RV_shape* shape_b, projected_points_data* got = nullptr) {
    frame* model = model_picture();
    projected_points_data want = project_points(model, shape_a, shape_b);
    projected_points_data result = ::project_points(shape_a, shape_b);
    if (got != nullptr) *got = result;
    std::string record = record_difference(result, want);
    if (!record.empty()) return "record: " + record;
    std::string picture = frame_difference(RV_get_context()->sdl.frame_buffer, *model);
    return picture.empty() ? "" : "picture: " + picture;
}

// draw_line by the model and the library onto the same picture: what
// differs in it.
inline std::string line_against_model(RV_vector_2 point_a, RV_vector_2 point_b, uint32_t color) {
    frame* model = model_picture();
    draw_line(model, point_a, point_b, color);
    ::draw_line(point_a, point_b, color);
    return frame_difference(RV_get_context()->sdl.frame_buffer, *model);
}

// RV_tick by the model, then, from the same state, by the library: what
// differs in the shapes (records, world points, flags), then in the picture.
inline std::string tick_against_model(RV_scene* scene, double deltatime) {
    frame* model = model_picture();
    scene_state before = save(*scene);
    tick(model, scene, deltatime);
    scene_state want = save(*scene);
    restore(scene, before);
    if (RV_tick(scene, deltatime) != 0) return "RV_tick returned nonzero";
    std::string shapes = scene_difference(*scene, want);
    if (!shapes.empty()) return shapes;
    std::string picture = frame_difference(RV_get_context()->sdl.frame_buffer, *model);
    return picture.empty() ? "" : "picture: " + picture;
}

// RV_render_debug against the model's vertices over the picture as it
// stands: what the window then shows, read back from SDL's software
// renderer, and the frame buffer cleared after it. Needs the window of
// RV_init, and opaque pixels: the texture is blended onto the window.
inline std::string present_against_model(RV_scene* scene) {
    const RV_SDL& sdl = RV_get_context()->sdl;
    frame* model = model_picture();
    plot_vertices(model, scene);
    if (RV_render_debug(scene) != 0) return "RV_render_debug returned nonzero";
    static std::vector<uint32_t> presented;
    presented.resize(static_cast<std::size_t>(sdl.width) * sdl.height);
    if (SDL_RenderReadPixels(sdl.renderer, nullptr, SDL_PIXELFORMAT_BGRA8888, presented.data(), sdl.width * 4) != 0) {
        return std::string("the presented frame could not be read: ") + SDL_GetError();
    }
    std::string difference = frame_difference(presented.data(), *model);
    if (!difference.empty()) return "presented: " + difference;
    std::size_t count = static_cast<std::size_t>(sdl.width) * sdl.height;
    for (std::size_t p = 0; p < count; p++) {
        if (sdl.frame_buffer[p] != kBackground) return "pixel " + std::to_string(p) + " not cleared after presenting";
    }
    return "";
}

// A query's slots from the library against the model's: asked with room
// for all, with room for one fewer and with none, each count as the model's.
template <class Ask>
inline std::string slots_against_model(Ask ask, const std::vector<int>& want) {
    int n = static_cast<int>(want.size());
    if (int count = ask(nullptr, 0); count != n) {
        return "count " + std::to_string(count) + " where " + std::to_string(n);
    }
    std::vector<int> got(want.size() + 1, -7);
    for (int capacity : {n, n - 1}) {
        if (capacity < 0) continue;
        std::fill(got.begin(), got.end(), -7);
        if (int count = ask(got.data(), capacity); count != n) {
            return "count " + std::to_string(count) + " with capacity " + std::to_string(capacity);
        }
        for (int k = 0; k < capacity; k++) {
            if (got[k] != want[k]) return "slot " + std::to_string(k) + " is " + std::to_string(got[k]) +
                                          " where " + std::to_string(want[k]);
        }
        if (got[capacity] != -7) return "written past capacity " + std::to_string(capacity);
    }
    return "";
}

inline std::string point_against_model(const RV_scene* scene, RV_vector_2 x) {
    return slots_against_model([&](int* slots, int capacity) { return RV_query_point(scene, x, slots, capacity); },
                               query_point(scene, x));
}

inline std::string box_against_model(const RV_scene* scene, RV_vector_2 lower, RV_vector_2 upper) {
    return slots_against_model(
        [&](int* slots, int capacity) { return RV_query_box(scene, lower, upper, slots, capacity); },
        query_box(scene, lower, upper));
}

inline std::string hit_difference(const RV_ray_hit& got, const RV_ray_hit& want) {
    std::string out;
    if (got.slot != want.slot || got.edge != want.edge) {
        out += "slot " + std::to_string(got.slot) + " edge " + std::to_string(got.edge) + " where slot " +
               std::to_string(want.slot) + " edge " + std::to_string(want.edge) + "; ";
    }
    compare_double(&out, "fraction", got.fraction, want.fraction);
    compare_vector(&out, "point", got.point, want.point);
    compare_vector(&out, "normal", got.normal, want.normal);
    return out;
}

// RV_cast_ray against the model: every hit, with room for all, for one
// fewer, for one and for none.
inline std::string ray_against_model(const RV_scene* scene, RV_vector_2 start, RV_vector_2 end) {
    std::vector<RV_ray_hit> want = cast_ray(scene, start, end);
    int n = static_cast<int>(want.size());
    if (int count = RV_cast_ray(scene, start, end, nullptr, 0); count != n) {
        return "count " + std::to_string(count) + " where " + std::to_string(n);
    }
    std::vector<RV_ray_hit> got(want.size() + 1);
    for (int capacity : {n, n - 1, 1}) {
        if (capacity < 0 || capacity > n) continue;
        for (RV_ray_hit& hit : got) hit = {-7, -7, 0.0, {0.0, 0.0}, {0.0, 0.0}};
        if (int count = RV_cast_ray(scene, start, end, got.data(), capacity); count != n) {
            return "count " + std::to_string(count) + " with capacity " + std::to_string(capacity);
        }
        for (int k = 0; k < capacity; k++) {
            std::string d = hit_difference(got[k], want[k]);
            if (!d.empty()) return "hit " + std::to_string(k) + " of " + std::to_string(n) + ": " + d;
        }
        if (got[capacity].slot != -7) return "written past capacity " + std::to_string(capacity);
    }
    return "";
}

}  // namespace reference

#endif  // RAVOLT_TESTS_REFERENCE_H
