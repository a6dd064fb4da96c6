// The scene's queries: the shapes at a point, those that meet a box and the
// edges that a segment crosses, for the world points of the scene's latest
// tick. Each is the written test on every shape, or on the candidates that
// the broad phase's grid names, proved to hold every shape the test accepts
// (bounds.h). May use the bounds, edges, the broad phase and the scene's state.
#pragma once

#include "RV_math.h"
#include "RV_queries.h"
#include "RV_structs.h"
#include "bounds.h"
#include "edges.h"
#include "scene_state.h"
#include "switchboard.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

// ---- The written tests ----

// Every c_i <= 0, or every c_i >= 0: the boundary counts, either winding
// works, and a NaN fails both.
static bool shape_contains(const RV_shape* shape, RV_vector_2 x) {
    if (shape->point_count < 3) return false;
    const RV_vector_2* p = shape->transformed_points;
    bool all_below = true, all_above = true;
    for (int i = 0; i < shape->point_count && (all_below || all_above); i++) {
        RV_vector_2 from = p[i], to = p[next_index(shape, i)];
        double c = (to.x - from.x) * (x.y - from.y) - (to.y - from.y) * (x.x - from.x);
        all_below = all_below && c <= 0.0;
        all_above = all_above && c >= 0.0;
    }
    return all_below || all_above;
}

// Whether the box of the shape's world points meets the closed box; a shape
// with no points or a NaN coordinate meets none.
static bool shape_meets_box(const RV_shape* shape, RV_vector_2 lower, RV_vector_2 upper) {
    if (shape->point_count == 0) return false;
    const RV_vector_2* p = shape->transformed_points;
    double lo_x = p[0].x, hi_x = p[0].x, lo_y = p[0].y, hi_y = p[0].y;
    for (int i = 0; i < shape->point_count; i++) {
        if (std::isnan(p[i].x) || std::isnan(p[i].y)) return false;
        lo_x = std::min(lo_x, p[i].x);
        hi_x = std::max(hi_x, p[i].x);
        lo_y = std::min(lo_y, p[i].y);
        hi_y = std::max(hi_y, p[i].y);
    }
    return lo_x <= upper.x && hi_x >= lower.x && lo_y <= upper.y && hi_y >= lower.y;
}

// A box with lower above upper on an axis meets nothing.
static bool box_is_empty(RV_vector_2 lower, RV_vector_2 upper) { return lower.x > upper.x || lower.y > upper.y; }

namespace {
// A cast segment: its ends, d = end - start, its box and |d.x| + |d.y|.
struct ray {
    RV_vector_2 start, end, d;
    double lo_x, hi_x, lo_y, hi_y;
    double length;
};
}  // namespace

static ray ray_of(RV_vector_2 start, RV_vector_2 end) {
    RV_vector_2 d = v2_ew_sub(end, start);
    return {start, end, d, std::min(start.x, end.x), std::max(start.x, end.x), std::min(start.y, end.y),
            std::max(start.y, end.y), std::fabs(d.x) + std::fabs(d.y)};
}

// Whether the segment crosses the edge from p to q, at *t along it.
static bool crosses(const ray& r, RV_vector_2 p, RV_vector_2 q, double* t) {
    // Segments whose boxes are apart never meet. Nearly collinear, the
    // quotients below are rounding alone and may cross an edge far along
    // the segment's line, beyond either end; the boxes keep such an edge out.
    if (!(std::min(p.x, q.x) <= r.hi_x && std::max(p.x, q.x) >= r.lo_x && std::min(p.y, q.y) <= r.hi_y &&
          std::max(p.y, q.y) >= r.lo_y)) {
        return false;
    }
    RV_vector_2 e = v2_ew_sub(q, p), w = v2_ew_sub(p, r.start);
    double den = r.d.x * e.y - r.d.y * e.x;
    if (den == 0.0) return false;
    double along = (w.x * e.y - w.y * e.x) / den;
    double across = (w.x * r.d.y - w.y * r.d.x) / den;
    if (!(along >= 0.0 && along <= 1.0 && across >= 0.0 && across <= 1.0)) return false;
    *t = along;
    return true;
}

// ---- Answers ----

namespace {
// Slots, given in ascending order, into the caller's array, counted past
// its capacity.
struct slot_output {
    int* slots;
    int capacity;
    int count;
};

// Hits into the caller's array: while it fills, a heap with the farthest
// kept hit on top, so that the nearest capacity hits stay; counted past it.
// A kept hit holds its edge's ends in place of its point and normal, which
// are worked out for the kept hits alone once the heap is sorted.
struct hit_output {
    RV_ray_hit* hits;
    int capacity;
    int kept;
    int64_t count;  // a scene has up to 65,535 shapes of 65,535 edges
};
}  // namespace

static void put_slot(slot_output& out, int slot) {
    if (out.count < out.capacity) out.slots[out.count] = slot;
    out.count++;
}

// Nearest first: by fraction, then slot, then edge. A slot names each edge
// once, so no two hits tie.
static bool nearer(const RV_ray_hit& a, const RV_ray_hit& b) {
    if (a.fraction != b.fraction) return a.fraction < b.fraction;
    if (a.slot != b.slot) return a.slot < b.slot;
    return a.edge < b.edge;
}

static void put_hit(hit_output& out, const RV_ray_hit& hit) {
    out.count++;
    if (out.kept < out.capacity) {
        out.hits[out.kept++] = hit;
        std::push_heap(out.hits, out.hits + out.kept, nearer);
    } else if (out.kept > 0 && nearer(hit, out.hits[0])) {
        std::pop_heap(out.hits, out.hits + out.kept, nearer);
        out.hits[out.kept - 1] = hit;
        std::push_heap(out.hits, out.hits + out.kept, nearer);
    }
}

static int finish_hits(const ray& r, hit_output& out) {
    std::sort_heap(out.hits, out.hits + out.kept, nearer);
    for (int k = 0; k < out.kept; k++) {
        RV_ray_hit& hit = out.hits[k];
        RV_vector_2 from = hit.point, to = hit.normal;
        hit.point = v2_ew_add(r.start, v2_mul(r.d, hit.fraction));
        hit.normal = edge_normal(from, to);
    }
    return static_cast<int>(std::min<int64_t>(out.count, INT_MAX));
}

// The edges of the shape in slot that the segment crosses.
static void cast_at(const ray& r, const RV_shape* shape, int slot, hit_output& out) {
    if (shape->point_count < 2) return;
    const RV_vector_2* p = shape->transformed_points;
    for (int i = 0; i < shape->point_count; i++) {
        RV_vector_2 from = p[i], to = p[next_index(shape, i)];
        double t;
        if (crosses(r, from, to, &t)) {
            put_hit(out, {slot, i, t, from, to});
        }
    }
}

// ---- The scans: every shape, as written ----

static int scan_point(const RV_scene* scene, RV_vector_2 x, int* slots, int capacity) {
    slot_output out = {slots, capacity, 0};
    for (int i = 0; i < scene->shape_count; i++) {
        if (shape_contains(scene->shapes[i], x)) put_slot(out, i);
    }
    return out.count;
}

static int scan_box(const RV_scene* scene, RV_vector_2 lower, RV_vector_2 upper, int* slots, int capacity) {
    slot_output out = {slots, capacity, 0};
    for (int i = 0; i < scene->shape_count; i++) {  // an empty box was answered before
        if (shape_meets_box(scene->shapes[i], lower, upper)) put_slot(out, i);
    }
    return out.count;
}

static int scan_ray(const RV_scene* scene, const ray& r, RV_ray_hit* hits, int capacity) {
    hit_output out = {hits, capacity, 0, 0};
    for (int i = 0; i < scene->shape_count; i++) cast_at(r, scene->shapes[i], i, out);
    return finish_hits(r, out);
}

// Where the index's proofs hold (bounds.h); elsewhere the queries scan.
static bool within_query_range(RV_vector_2 v) {
    return std::fabs(v.x) <= kQueryMaxCoordinate && std::fabs(v.y) <= kQueryMaxCoordinate;  // NaN fails
}

#if RV_FAST_PATHS
// ---- The index: the broad phase's grid in levels ----
//
// Everything the queries read of the grid is in this section. They rely on
// what a tick leaves in its scene's broad_phase_scratch (broad_phase.h):
//  - count and shapes: the slots and the shapes array of the tick that
//    built the grid; count is dropped to 0 before every tick, so a grid that
//    the latest tick did not build is never read;
//  - boxes[slot]: lo/hi, the slot's widened box as doubles, infinite for a
//    shape that does not qualify (the proofs in bounds.h hold for the rest),
//    and for a slot on the grid its first cell, cell_x0 and cell_y0;
//  - unbinned[0, unbinned_count): the slots off the grid, ascending;
//  - level_list[0, level_count): the levels that hold slots, each with a box
//    that holds its slots' boxes, the cells of that box (first_x to last_x,
//    first_y to last_y), and whether they wrap round the level's buckets
//    (wraps) or span fewer than 2^32 on each axis (narrow); cell_of grows
//    with its argument, and cell_origin gives a cell the same double
//    wherever it is asked;
//  - a slot on a level is listed in the bucket (bucket_of) of every cell
//    from cell_of of its box's low corner to that of its high corner, at most
//    kSpan on each axis, no two of them in one bucket, and each level is at
//    least kSpan buckets wide and high; each bucket's entries ascend by slot;
//    an entry's float box holds its slot's box less the origin of the cell
//    it is filed for, exactly (bounds.h (g)), and its cell_x0 and cell_y0
//    are the low 32 bits of the slot's first cell.

// The grid of the scene's latest tick; null when that tick built none.
static const broad_phase_scratch* query_grid(const scene_state& state, const RV_scene* scene) {
    const broad_phase_scratch& grid = state.grid;
    bool built = grid.count >= kMinShapes && grid.count == scene->shape_count && grid.shapes == scene->shapes;
    return built ? &grid : nullptr;
}

static void drop_query_grid(scene_state& state) { state.grid.count = 0; }

// Candidates are gathered on the stack; more than this many and a query
// tests every slot's box in turn instead.
constexpr int kMostCandidates = 1024;

static bool box_holds(double lo_x, double hi_x, double lo_y, double hi_y, RV_vector_2 x) {
    return lo_x <= x.x && x.x <= hi_x && lo_y <= x.y && x.y <= hi_y;
}

static bool boxes_meet(double lo_x, double hi_x, double lo_y, double hi_y, RV_vector_2 lower, RV_vector_2 upper) {
    return lo_x <= upper.x && hi_x >= lower.x && lo_y <= upper.y && hi_y >= lower.y;
}

namespace {
// A cell of one level and its origin.
struct cell_at {
    int64_t x, y;
    double origin_x, origin_y;
};

// How far a cell lies from the first cell of an entry's slot, on each axis.
struct cell_offset {
    uint64_t x, y;
};
}  // namespace

static cell_at cell_at_of(int64_t x, int64_t y, const grid_level& level) {
    return {x, y, cell_origin(x, level), cell_origin(y, level)};
}

// The offsets of cell c from the first cell of the slot of an entry in c's
// bucket, from the low 32 bits. Where the entry is filed for c they are its
// place among the slot's cells, below kSpan; where it is filed for another
// cell of the bucket they are below kSpan only if that cell lies a multiple
// of 2^32 cells from c on both axes (the slot's cells share no bucket, and
// the bucket's cells repeat at least kSpan apart): never on a narrow level.
static cell_offset low_offset(const grid_entry& e, const cell_at& c) {
    return {static_cast<uint32_t>(static_cast<uint32_t>(c.x) - e.cell_x0),
            static_cast<uint32_t>(static_cast<uint32_t>(c.y) - e.cell_y0)};
}

// The same from the slot's first cell in full: exact on any level.
static cell_offset full_offset(const broad_phase_scratch& grid, const grid_entry& e, const cell_at& c) {
    const slot_box& b = grid.boxes[e.slot];
    return {static_cast<uint64_t>(c.x - b.cell_x0), static_cast<uint64_t>(c.y - b.cell_y0)};
}

static bool filed_here(const cell_offset& o) { return o.x < kSpan && o.y < kSpan; }

// Whether an entry read for cell c may be one filed for c: false only for
// one filed for another cell of its bucket. On a level whose cells do not
// wrap round its buckets, each bucket holds one of them.
static bool may_be_filed_here(const grid_level& level, const grid_entry& e, const cell_at& c) {
    return !level.wraps || filed_here(low_offset(e, c));
}

// Every slot whose box passes near(box), each put through answers(slot), in
// order: the fallback where the cells or the candidates are too many.
template <class Near, class Answers>
static void every_slot(const broad_phase_scratch& grid, Near near, Answers answers) {
    for (int i = 0; i < grid.count; i++) {
        if (near(grid.boxes[i])) answers(i);
    }
}

// The candidates found on the grid (slot << 1, and 1 where the slot surely
// answers), ascending, merged with the slots off the grid whose boxes pass
// near(box); each that is not sure is put through answers(slot), in order.
template <class Near, class Answers, class Put>
static void merge_off_grid(const broad_phase_scratch& grid, const uint32_t* found, int count, Near near,
                           Answers answers, Put put) {
    int next = 0;
    for (int off = 0; off <= grid.unbinned_count; off++) {
        int off_slot = off < grid.unbinned_count ? grid.unbinned[off] : INT_MAX;
        for (; next < count && static_cast<int>(found[next] >> 1) < off_slot; next++) {
            int slot = static_cast<int>(found[next] >> 1);
            if (found[next] & 1) {
                put(slot);
            } else {
                answers(slot);
            }
        }
        if (off < grid.unbinned_count && near(grid.boxes[off_slot])) answers(off_slot);
    }
}

// The shapes at x (bounds.h (p)): on each level whose box holds x, the
// slots filed for x's cell whose float boxes hold x less the cell's origin;
// off the grid, those whose boxes hold x; in slot order. A slot lies on one
// level and in one bucket of x's cell, so it is found once.
static int grid_point(const broad_phase_scratch& grid, const RV_scene* scene, RV_vector_2 x, int* slots,
                      int capacity) {
    slot_output out = {slots, capacity, 0};
    auto near = [x](const slot_box& b) { return box_holds(b.lo_x, b.hi_x, b.lo_y, b.hi_y, x); };
    auto answers = [&](int slot) {
        if (shape_contains(scene->shapes[slot], x)) put_slot(out, slot);
    };
    uint32_t found[kMostCandidates];
    int count = 0;
    for (int l = 0; l < grid.level_count; l++) {
        const grid_level& level = grid.levels[grid.level_list[l]];
        if (!box_holds(level.lo_x, level.hi_x, level.lo_y, level.hi_y, x)) continue;
        cell_at c = cell_at_of(cell_of(x.x, level), cell_of(x.y, level), level);
        RV_vector_2 at = {x.x - c.origin_x, x.y - c.origin_y};
        uint32_t b = bucket_of(level, static_cast<uint32_t>(c.x), static_cast<uint32_t>(c.y));
        for (uint32_t k = grid.bucket_start[b]; k < grid.bucket_start[b + 1]; k++) {
            const grid_entry& e = grid.entries[k];
            if (!may_be_filed_here(level, e, c) || !box_holds(e.lo_x, e.hi_x, e.lo_y, e.hi_y, at)) continue;
            if (count == kMostCandidates) {
                every_slot(grid, near, answers);
                return out.count;
            }
            found[count++] = uint32_t{e.slot} << 1;
        }
    }
    if (grid.level_count > 1) sort_slots(found, count);
    merge_off_grid(grid, found, count, near, answers, [&](int slot) { put_slot(out, slot); });
    return out.count;
}

// Whether the shape of a grid entry surely meets the query box, given less
// the entry's cell origin, the larger of whose magnitudes is origin: its
// float box meets it by more than its bounds can lie from the points'
// (bounds.h (b)).
static bool surely_meets(const grid_entry& e, double lo_x, double hi_x, double lo_y, double hi_y, double origin) {
    double most = std::max(std::max(std::fabs(e.lo_x), std::fabs(e.hi_x)), std::max(std::fabs(e.lo_y), std::fabs(e.hi_y)));
    // Infinite for a box beyond float's range: never sure.
    double inset = kSureBoxShare * (origin + most) + kSureBoxFloor;
    return e.lo_x + inset <= hi_x && e.hi_x - inset >= lo_x && e.lo_y + inset <= hi_y && e.hi_y - inset >= lo_y;
}

namespace {
// The cells of one level that a box query reads: the query's, within the
// level's box.
struct level_cells {
    const grid_level* level;
    int64_t x0, y0, x1, y1;
};
}  // namespace

// The shapes whose boxes meet the query's (bounds.h (b)): on each level,
// each slot taken in the first cell that it and the query share, which
// holds it, so that it is taken once, and read only where its float box
// cannot decide; off the grid, tested in turn. The first shared cell has
// the later of the two first cells on each axis: a slot is taken where its
// offset is 0 or the query's cells begin. Offsets come from the entry on a
// narrow level, from the slot's box on a wide one.
static int grid_box(const broad_phase_scratch& grid, const RV_scene* scene, RV_vector_2 lower, RV_vector_2 upper,
                    int* slots, int capacity) {
    slot_output out = {slots, capacity, 0};
    auto near = [lower, upper](const slot_box& b) { return boxes_meet(b.lo_x, b.hi_x, b.lo_y, b.hi_y, lower, upper); };
    auto answers = [&](int slot) {
        if (shape_meets_box(scene->shapes[slot], lower, upper)) put_slot(out, slot);
    };
    level_cells read[kLevels];
    int levels = 0;
    double cells = 0;
    for (int l = 0; l < grid.level_count; l++) {
        const grid_level& level = grid.levels[grid.level_list[l]];
        if (!boxes_meet(level.lo_x, level.hi_x, level.lo_y, level.hi_y, lower, upper)) continue;
        level_cells& r = read[levels++];
        r = {&level, std::max(cell_of(lower.x, level), level.first_x), std::max(cell_of(lower.y, level), level.first_y),
             std::min(cell_of(upper.x, level), level.last_x), std::min(cell_of(upper.y, level), level.last_y)};
        cells += (static_cast<double>(r.x1 - r.x0) + 1) * (static_cast<double>(r.y1 - r.y0) + 1);
    }
    if (cells > grid.count) {
        every_slot(grid, near, answers);
        return out.count;
    }
    uint32_t found[kMostCandidates];
    int count = 0;
    for (int l = 0; l < levels; l++) {
        const level_cells& r = read[l];
        const grid_level& level = *r.level;
        for (int64_t y = r.y0; y <= r.y1; y++) {
            double origin_y = cell_origin(y, level);
            double lo_y = lower.y - origin_y, hi_y = upper.y - origin_y;
            for (int64_t x = r.x0; x <= r.x1; x++) {
                cell_at c = {x, y, cell_origin(x, level), origin_y};
                double lo_x = lower.x - c.origin_x, hi_x = upper.x - c.origin_x;
                double origin = std::max(std::fabs(c.origin_x), std::fabs(origin_y));
                uint32_t b = bucket_of(level, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
                for (uint32_t k = grid.bucket_start[b]; k < grid.bucket_start[b + 1]; k++) {
                    const grid_entry& e = grid.entries[k];
                    if (e.lo_x > hi_x || e.hi_x < lo_x || e.lo_y > hi_y || e.hi_y < lo_y) continue;
                    cell_offset o = level.narrow ? low_offset(e, c) : full_offset(grid, e, c);
                    if (!filed_here(o) || (o.x != 0 && x != r.x0) || (o.y != 0 && y != r.y0)) continue;
                    if (count == kMostCandidates) {
                        every_slot(grid, near, answers);
                        return out.count;
                    }
                    found[count++] = uint32_t{e.slot} << 1 | surely_meets(e, lo_x, hi_x, lo_y, hi_y, origin);
                }
            }
        }
    }
    sort_slots(found, count);
    merge_off_grid(grid, found, count, near, answers, [&](int slot) { put_slot(out, slot); });
    return out.count;
}

// Whether a box, less an origin, grown by its reach (bounds.h (r)), may meet
// the segment: false only where the two are apart on an axis, or the box
// lies on one side of the segment's line. Over the box, (p - start) x d differs from its
// value at the box's centre c by at most h.x |d.y| + h.y |d.x| (h the half
// sides); the slack covers the rounding of c, h and the products (each
// within 2^-50 of the terms it multiplies) and the distance, at most
// u (|d.x| + |d.y|) from the line of d, of the true segment. The growth's
// second term covers the rounding of each grown bound, at most 2^-53 of its
// magnitude, which |c.x| + |c.y| + size bounds, and as much again for the
// centre's sum with the origin (exact for an origin of 0): at most 3 of its
// 8 parts. An infinite box meets everything.
static bool near_segment(const ray& r, double lo_x, double hi_x, double lo_y, double hi_y, double origin_x,
                         double origin_y) {
    if (!(lo_x > -INFINITY && lo_y > -INFINITY && hi_x < INFINITY && hi_y < INFINITY)) return true;
    double cx = (lo_x + hi_x) * 0.5 + origin_x, cy = (lo_y + hi_y) * 0.5 + origin_y;
    double size = (hi_x - lo_x) + (hi_y - lo_y);
    double grow = kRayReach * (r.length + size) + 0x1p-50 * (std::fabs(cx) + std::fabs(cy) + size);
    double hx = (hi_x - lo_x) * 0.5 + grow, hy = (hi_y - lo_y) * 0.5 + grow;
    if (r.hi_x < cx - hx || r.lo_x > cx + hx || r.hi_y < cy - hy || r.lo_y > cy + hy) return false;
    double ax = std::fabs(r.d.x), ay = std::fabs(r.d.y);
    double wx = cx - r.start.x, wy = cy - r.start.y;
    double side = wx * r.d.y - wy * r.d.x;
    double spread = hx * ay + hy * ax;
    double slack = 0x1p-48 * ((std::fabs(wx) + std::fabs(cx) + hx) * ay + (std::fabs(wy) + std::fabs(cy) + hy) * ax +
                              r.length * r.length) +
                   0x1p-1000;
    return std::fabs(side) <= spread + slack;
}

// Calls visit(cell, bucket) for each cell of the level, within its box's
// cells, that lies within pad of the segment, column by column; false, at
// once, when that would take more cells than *room, which it counts down.
template <class Visit>
static bool walk_along(const grid_level& level, const ray& r, double pad, double* room, Visit visit) {
    int64_t x0 = std::max(cell_of(r.lo_x - pad, level), level.first_x);
    int64_t x1 = std::min(cell_of(r.hi_x + pad, level), level.last_x);
    if (static_cast<double>(x1 - x0) >= *room) return false;
    // Nearly vertical, the slope would overflow: each column takes the
    // segment's whole height.
    bool steep = !(std::fabs(r.d.x) > 0x1p-40 * std::fabs(r.d.y));
    double slope = steep ? 0.0 : r.d.y / r.d.x;
    for (int64_t x = x0; x <= x1; x++) {
        double lo = r.lo_y, hi = r.hi_y;
        if (!steep) {
            double xa = std::clamp(cell_origin(x, level) - pad, r.lo_x, r.hi_x);
            double xb = std::clamp(cell_origin(x + 1, level) + pad, r.lo_x, r.hi_x);
            double ya = r.start.y + (xa - r.start.x) * slope, yb = r.start.y + (xb - r.start.x) * slope;
            lo = std::max(std::min(ya, yb), r.lo_y);
            hi = std::min(std::max(ya, yb), r.hi_y);
        }
        int64_t y0 = std::max(cell_of(lo - pad, level), level.first_y);
        int64_t y1 = std::min(cell_of(hi + pad, level), level.last_y);
        if (y0 > y1) continue;
        *room -= static_cast<double>(y1 - y0) + 1;
        if (*room < 0) return false;
        for (int64_t y = y0; y <= y1; y++) {
            visit(cell_at_of(x, y, level), bucket_of(level, static_cast<uint32_t>(x), static_cast<uint32_t>(y)));
        }
    }
    return true;
}

// Room for the slots met along a segment; where a bucket's entries would
// overrun what is left of it, the query tests every slot's box in turn.
constexpr uint32_t kMostEntriesAlong = 2048;

// The edges the segment crosses (bounds.h (r)): the written test on the
// shapes whose boxes, grown by their reach, may meet the segment. A crossed
// edge has a point in its slot's box within its reach of the segment, and
// that point's cell is one of the slot's, so the slots on a level lie in
// its cells within pad of the segment: a slot there spans at most kSpan of
// the level's cells an axis, so its box's sides add up to at most 2 kSpan
// cells; pad covers the reach, the grown bounds and the rounding of each
// column's range, a few operations of 2^-52 each. In such a cell the
// slot's entry less the cell's origin holds its box less the origin. A slot met
// in several cells is tested again in each, and its shape once. The
// levels together read at most as many cells as there are slots.
static int grid_ray(const broad_phase_scratch& grid, const RV_scene* scene, const ray& r, RV_ray_hit* hits,
                    int capacity) {
    auto near = [&r](const slot_box& b) { return near_segment(r, b.lo_x, b.hi_x, b.lo_y, b.hi_y, 0.0, 0.0); };
    uint16_t found[kMostEntriesAlong];
    uint32_t count = 0;
    double room = grid.count;
    double ends = std::fabs(r.start.x) + std::fabs(r.start.y) + std::fabs(r.end.x) + std::fabs(r.end.y);
    bool walked = true;
    for (int l = 0; l < grid.level_count && walked; l++) {
        const grid_level& level = grid.levels[grid.level_list[l]];
        double span = (2 * kSpan + 1) * level.size;
        double pad = kRayReach * (r.length + span) + 0x1p-40 * (ends + span);
        walked = walk_along(level, r, pad, &room, [&](const cell_at& c, uint32_t b) {
            uint32_t start = grid.bucket_start[b], end = grid.bucket_start[b + 1];
            if (end - start > kMostEntriesAlong - count) {
                count = kMostEntriesAlong;  // no room for them all: every slot's box instead
                return;
            }
            for (uint32_t k = start; k < end; k++) {
                const grid_entry& e = grid.entries[k];
                if (may_be_filed_here(level, e, c) &&
                    near_segment(r, e.lo_x, e.hi_x, e.lo_y, e.hi_y, c.origin_x, c.origin_y)) {
                    found[count++] = e.slot;
                }
            }
        });
    }
    hit_output out = {hits, capacity, 0, 0};
    if (!walked || count == kMostEntriesAlong) {
        every_slot(grid, near, [&](int slot) { cast_at(r, scene->shapes[slot], slot, out); });
        return finish_hits(r, out);
    }
    sort_slots(found, static_cast<int>(count));
    count = static_cast<uint32_t>(std::unique(found, found + count) - found);
    for (uint32_t c = 0; c < count; c++) __builtin_prefetch(scene->shapes[found[c]]);
    for (uint32_t c = 0; c < count; c++) __builtin_prefetch(scene->shapes[found[c]]->transformed_points);
    for (uint32_t c = 0; c < count; c++) cast_at(r, scene->shapes[found[c]], found[c], out);
    for (int off = 0; off < grid.unbinned_count; off++) {
        int slot = grid.unbinned[off];
        if (near(grid.boxes[slot])) cast_at(r, scene->shapes[slot], slot, out);
    }
    return finish_hits(r, out);
}
#else
// The plain build has no grid: every query scans.
static const broad_phase_scratch* query_grid(const scene_state&, const RV_scene*) { return nullptr; }
static void drop_query_grid(scene_state&) {}
static int grid_point(const broad_phase_scratch&, const RV_scene* scene, RV_vector_2 x, int* slots, int capacity) {
    return scan_point(scene, x, slots, capacity);
}
static int grid_box(const broad_phase_scratch&, const RV_scene* scene, RV_vector_2 lower, RV_vector_2 upper,
                    int* slots, int capacity) {
    return scan_box(scene, lower, upper, slots, capacity);
}
static int grid_ray(const broad_phase_scratch&, const RV_scene* scene, const ray& r, RV_ray_hit* hits, int capacity) {
    return scan_ray(scene, r, hits, capacity);
}
#endif

// ---- The three queries ----

// The state of a scene that was ticked; null for one never ticked.
static const scene_state* ticked_state(const RV_scene* scene) {
    const scene_state* state = scene == nullptr ? nullptr : find_scene_state(scene);
    return state != nullptr && state->ticked ? state : nullptr;
}

static int query_point(const scene_state& state, const RV_scene* scene, RV_vector_2 x, int* slots, int capacity) {
    const broad_phase_scratch* grid = query_grid(state, scene);
    if (grid == nullptr || !within_query_range(x)) return scan_point(scene, x, slots, capacity);
    return grid_point(*grid, scene, x, slots, capacity);
}

static int query_box(const scene_state& state, const RV_scene* scene, RV_vector_2 lower, RV_vector_2 upper,
                     int* slots, int capacity) {
    const broad_phase_scratch* grid = query_grid(state, scene);
    if (box_is_empty(lower, upper)) return 0;
    if (grid == nullptr || !within_query_range(lower) || !within_query_range(upper)) {
        return scan_box(scene, lower, upper, slots, capacity);
    }
    return grid_box(*grid, scene, lower, upper, slots, capacity);
}

static int cast_ray(const scene_state& state, const RV_scene* scene, RV_vector_2 start, RV_vector_2 end,
                    RV_ray_hit* hits, int capacity) {
    const broad_phase_scratch* grid = query_grid(state, scene);
    ray r = ray_of(start, end);
    if (r.d.x == 0.0 && r.d.y == 0.0) return 0;  // every den is 0
    if (grid == nullptr || !within_query_range(start) || !within_query_range(end) || !(r.length >= kRayMinLength)) {
        return scan_ray(scene, r, hits, capacity);
    }
    return grid_ray(*grid, scene, r, hits, capacity);
}
