// The fast collision query: the record and the markers of written_query, the
// written values of every edge computed side by side in lanes. May use the
// lanes and the written formulas, to which it hands every pair it cannot
// decide.
#pragma once

#include "bounds.h"
#include "lanes.h"
#include "switchboard.h"
#include "written_collision.h"

#include <cmath>
#include <type_traits>

// The record and the markers of written_query, with far less work. Plan:
//  1. The edges of both shapes go into lanes, W at a time, shape_a's first:
//     P, n = (Q - P) turned clockwise (project_along_vectors_normal's n) and
//     nn = dot(n, n).
//  2. Separation. A projection is dot(X - P, n) / nn with the same nn for
//     every point of an edge, and dividing by a positive finite number keeps
//     the order: the extreme projections are the quotients of the extreme
//     dot products, and dot products whose intervals meet give quotients
//     whose intervals meet. Where they miss, a gap wide enough survives both
//     divisions, so most edges decide without dividing. Any separating edge
//     gives 0.0, whichever it is.
//  3. The written values of every edge, in lanes, before anything is chosen,
//     so that the divisions and roots of all edges run side by side: for
//     the extreme dot products H and L, h = H / nn and l = L / nn are the
//     written extremes (by the same order), the overlap is sqrt(nn) (h - l),
//     distance_2(P, Q) adding the same two squares as nn, the unit normal is
//     -n times 1 / sqrt(nn) (edge_normal's: the quarter turn of P - Q is -n),
//     and the facing test is the written dot of the direction with it.
//  4. The reference edge: the least overlap of a facing edge, the first in
//     the written order on a tie (shape_a's edges, lower index first).
//     Steps 5 and 6 go ahead on a guess of it, from (H - L) times the
//     processor's estimate of 1 / sqrt(nn) and the sign of dot(direction, n),
//     which is ready long before the quotients and roots; the record is
//     kept only where the written overlaps and facing tests choose the same
//     edge, alone, and is made again from the written choice otherwise.
//  5. The incident edge: the least written dot of its unit normal with the
//     reference normal, the lower index on a tie; with the markers as
//     written when drawing is on.
//  6. The contact point is contact_point_of's, with selects in place of its
//     branches: in lanes for every incident edge at once, beside step 5, in
//     shapes whose edges all fit in the lanes' fixed count.
// Equal values give the same choice whatever their bits, so only the sign of
// a zero overlap can differ from the written one: where both quotients of
// the chosen edge are zero, the signs come from the points' order, and the
// overlap is taken point by point. A pair with more edges than the lanes
// keep, an nn outside [kEdgeMin, kEdgeMax], or no edge that faces the other
// shape, goes to written_query.

// How often each shortcut gave up, compiled in only for the program that
// reports it (bench/query_stats.cpp): the library itself counts nothing.
namespace {
struct query_stats {
    long long queries, separated, divided_gaps;
    long long written_edges, written_range, written_facing;  // written_query instead, by cause
    long long unsure_facing, guess_missed;  // the choice made again: the facing tests differ, or the guess
    long long zero_overlaps;
};
}  // namespace
[[maybe_unused]] static query_stats rv_query_stats;

[[gnu::always_inline]] static inline void count_query(long long query_stats::*cause) {
    if constexpr (build::query_stats) {
        rv_query_stats.*cause += 1;
    }
}

namespace {
// The query's state: both shapes' edges in lanes, E of each at most, in
// groups of W. Groups 0 to G - 1 hold shape_a's edges, G to 2G - 1 shape_b's,
// so that edge i of side s is bit s * E + i of one word over all lanes.
// Lanes past a shape's last edge repeat it and are masked wherever they
// could count. A Full state has exactly E points in both shapes: no lane is
// masked and every loop has a fixed count, so the whole query unrolls.
template <class L, int E, bool Full>
struct query_lanes {
    static constexpr int G = E / L::width;
    using f64 = typename L::f64;
    RV_shape* shape[2];
    int count[2];
    f64 px[2 * G], py[2 * G], qx[2 * G], qy[2 * G];
    f64 nx[2 * G], ny[2 * G], nn[2 * G];
    // The least of both shapes' largest dot products, and the largest of
    // their least: H and L.
    f64 high[2 * G], low[2 * G];
    // Step 3: the unit normals; the overlaps of the edges that face the
    // other shape by the quick test and by the written one, INFINITY for
    // the others, so that the least is the choice; and the guesses of the
    // overlaps, by the quick test.
    f64 ux[2 * G], uy[2 * G], overlap[2 * G], facing_overlap[2 * G], guess[2 * G];
};
}  // namespace

// (index + 1) mod count without a branch: the index is data.
static int next_of(int count, int index) {
    int next = index + 1;
    return next & -static_cast<int>(next < count);
}

// The groups of side s in use.
template <class L, int E, bool Full>
[[gnu::always_inline]] static inline int groups_of(const query_lanes<L, E, Full>& q, int side) {
    return Full ? E / L::width : (q.count[side] + L::width - 1) / L::width;
}

// The lanes of group g that hold an edge, as a mask and as bits.
template <class L, int E, bool Full>
[[gnu::always_inline]] static inline typename L::mask used_lanes(const query_lanes<L, E, Full>& q, int g) {
    constexpr int G = E / L::width;
    return Full ? L::splat(0.0) == L::splat(0.0) : lanes::first_mask<L>(q.count[g / G] - L::width * (g % G));
}
template <class L, int E, bool Full>
[[gnu::always_inline]] static inline int used_bits(const query_lanes<L, E, Full>& q, int g) {
    return Full ? (1 << L::width) - 1 : L::bits(used_lanes(q, g));
}

// Lane `lane` of a run of groups, lane = W * group + lane within it.
template <class V>
[[gnu::always_inline]] static inline std::decay_t<decltype(V{}[0])> at_lane(const V* groups, int lane) {
    std::decay_t<decltype(V{}[0])> value;
    std::memcpy(&value, reinterpret_cast<const char*>(groups) + sizeof value * lane, sizeof value);
    return value;
}

// The edge bit (side * E + index) of a lane, and the lane of an edge bit:
// the order of lanes within a group is its own inverse.
template <class L>
[[gnu::always_inline]] static inline int edge_at(int lane) {
    const unsigned at = static_cast<unsigned>(lane), within = at % L::width;  // unsigned: no sign to keep
    return static_cast<int>(at - within + static_cast<unsigned>(L::lane_of_edge(static_cast<int>(within))));
}

// Group g's P and Q, x and y apart: whole vectors of points where the group
// is whole, else point by point.
template <class L, int E, bool Full>
[[gnu::always_inline]] static inline void load_group(const query_lanes<L, E, Full>& q, int g, typename L::f64* px,
                                                     typename L::f64* py, typename L::f64* qx,
                                                     typename L::f64* qy) {
    constexpr int W = L::width, G = E / W;
    const RV_shape* shape = q.shape[g / G];
    const RV_vector_2* points = shape->transformed_points;
    const int count = Full ? E : q.count[g / G];
    const int first = W * (g % G);
    if (Full || first + W <= count) {
        L::load_edges(points, first, count, px, py, qx, qy);
        return;
    }
    RV_vector_2 at[W];
    for (int k = 0; k < W; k++) at[k] = points[std::min(first + L::lane_of_edge(k), count - 1)];
    L::gather(at, px, py);
    for (int k = 0; k < W; k++) at[k] = points[next_index(shape, std::min(first + L::lane_of_edge(k), count - 1))];
    L::gather(at, qx, qy);
}

// Folds dot(X - P, n) into the extremes for a point X, in lanes or one
// point for all lanes.
template <class L, class X>
[[gnu::always_inline]] static inline void fold_dot(X x, X y, typename L::f64 px, typename L::f64 py,
                                                   typename L::f64 nx, typename L::f64 ny, typename L::f64* min,
                                                   typename L::f64* max) {
    typename L::f64 dot = (x - px) * nx + (y - py) * ny;
    *min = dot < *min ? dot : *min;
    *max = dot > *max ? dot : *max;
}

// dot(X - P, n) for every point X of shape, reduced to its extremes, for
// each group of a side; a NaN fails both comparisons and changes neither.
// Two groups at most take each point once for both, which keeps the
// point's lanes in registers; more take the points once per group, which
// keeps the extremes in registers.
template <class L, int E, bool Full>
[[gnu::always_inline]] static inline void dot_extents(const typename L::f64* px, const typename L::f64* py,
                                                      const typename L::f64* nx, const typename L::f64* ny,
                                                      int groups, const RV_shape* shape, typename L::f64* min,
                                                      typename L::f64* max) {
    constexpr int G = E / L::width;
    const int count = Full ? E : shape->point_count;
    for (int k = 0; k < groups; k++) {
        min[k] = L::splat(INFINITY);
        max[k] = -min[k];
    }
    if constexpr (G <= 2) {
        for (int j = 0; j < count; j++) {
            const RV_vector_2 x = shape->transformed_points[j];
            for (int k = 0; k < groups; k++) fold_dot<L>(x.x, x.y, px[k], py[k], nx[k], ny[k], &min[k], &max[k]);
        }
    } else {
        for (int k = 0; k < groups; k++) {
            for (int j = 0; j < count; j++) {
                const RV_vector_2 x = shape->transformed_points[j];
                fold_dot<L>(x.x, x.y, px[k], py[k], nx[k], ny[k], &min[k], &max[k]);
            }
        }
    }
}


// Step 2 for the lanes whose intervals of dot products miss each other:
// whether the quotients of any of them miss as well. They miss on the side
// where the dot products do: a_max against b_min, else b_max against a_min.
template <class L>
[[gnu::always_inline]] static inline bool quotients_miss(typename L::f64 a_min, typename L::f64 a_max,
                                                         typename L::f64 b_min, typename L::f64 b_max,
                                                         typename L::f64 nn, typename L::mask missing) {
    using f64 = typename L::f64;
    using lanes::abs;
    const typename L::mask a_first = a_max < b_min;
    const f64 end = a_first ? a_max : b_max;
    const f64 start = a_first ? b_min : a_min;
    const f64 size = abs<L>(start) + abs<L>(end);
    const typename L::mask gap =
        (start - end > size * kGapSlack) & (size * (1 / kSmallestQuotient) > nn) & (size < nn * kLargestQuotient);
    if (L::bits(gap & missing) != 0) return true;
    count_query(&query_stats::divided_gaps);
    return L::bits(missing & (end / nn < start / nn)) != 0;
}

// Steps 1 and 2 for the edges of one side: their lanes and extents, and
// whether one separates the shapes. Lanes out of range go into
// *out_of_range: such an edge may still separate, since a separating edge
// decides whatever the others hold, and its test is only a comparison.
//
// In a shape of four points, the points two and three on from an edge's
// start are the start and the end of the edge two on, already in lanes
// (at_offset; with more points, so many vectors would not stay in
// registers, and the points are loaded one by one instead); the edge's own
// start and end project to exactly 0 (X - P is zero for P, and for Q the
// products (Q.x - P.x) n.x and (Q.y - P.y) n.y cancel), so zero stands for
// them. Only the sign of a zero extent can differ, and where it would show,
// with both quotients zero, the overlap is taken point by point.
template <int side, class L, int E, bool Full>
[[gnu::always_inline]] static inline bool separate_side(query_lanes<L, E, Full>* q, typename L::mask* out_of_range) {
    using f64 = typename L::f64;
    using mask = typename L::mask;
    constexpr int G = E / L::width;
    constexpr bool kOffsets = Full && E == 4;
    // One group's tail: its state, and whether it separates the shapes.
    auto finish = [&](int k, f64 px, f64 py, f64 qx, f64 qy, f64 nx, f64 ny, f64 own_min, f64 own_max,
                      f64 other_min, f64 other_max) {
        const int g = side * G + k;
        const f64 nn = nx * nx + ny * ny;
        q->px[g] = px;
        q->py[g] = py;
        q->qx[g] = qx;
        q->qy[g] = qy;
        const f64 a_min = side == 0 ? own_min : other_min, a_max = side == 0 ? own_max : other_max;
        const f64 b_min = side == 0 ? other_min : own_min, b_max = side == 0 ? other_max : own_max;
        q->nx[g] = nx;
        q->ny[g] = ny;
        q->nn[g] = nn;
        q->high[g] = lanes::min(a_max, b_max);
        q->low[g] = lanes::max(a_min, b_min);
        const mask used = used_lanes(*q, g);
        const mask in_range = (nn >= kEdgeMin) & (nn <= kEdgeMax);
        *out_of_range |= used & ~in_range;
        const mask missing = ~((a_max >= b_min) & (b_max >= a_min)) & used & in_range;
        return L::bits(missing) != 0 && quotients_miss<L>(a_min, a_max, b_min, b_max, nn, missing);
    };
    const int groups = groups_of(*q, side);
    if constexpr (G >= 2 && !kOffsets) {
        // Several groups: one at a time, and the first that separates ends
        // it, which spares an apart pair the other groups' work. Boxes in
        // two lanes keep the offsets below.
        for (int k = 0; k < groups; k++) {
            f64 gx, gy, hx, hy, own_min, own_max, other_min, other_max;
            load_group(*q, side * G + k, &gx, &gy, &hx, &hy);
            const f64 mx = hy - gy, my = -(hx - gx);
            dot_extents<L, E, Full>(&gx, &gy, &mx, &my, 1, q->shape[side], &own_min, &own_max);
            dot_extents<L, E, Full>(&gx, &gy, &mx, &my, 1, q->shape[1 - side], &other_min, &other_max);
            if (finish(k, gx, gy, hx, hy, mx, my, own_min, own_max, other_min, other_max)) return true;
        }
        return false;
    }
    f64 px[G], py[G], qx[G], qy[G], nx[G], ny[G];
    for (int k = 0; k < groups; k++) {
        load_group(*q, side * G + k, &px[k], &py[k], &qx[k], &qy[k]);
        nx[k] = qy[k] - py[k];
        ny[k] = -(qx[k] - px[k]);
    }
    f64 own_min[G], own_max[G], other_min[G], other_max[G];
    if constexpr (kOffsets) {
        for (int k = 0; k < groups; k++) {
            own_min[k] = own_max[k] = L::splat(0.0);
            for (int j = 2; j < E; j++) {
                fold_dot<L>(L::at_offset(px, qx, G, k, j), L::at_offset(py, qy, G, k, j), px[k], py[k], nx[k], ny[k],
                            &own_min[k], &own_max[k]);
            }
        }
    } else {
        dot_extents<L, E, Full>(px, py, nx, ny, groups, q->shape[side], own_min, own_max);
    }
    dot_extents<L, E, Full>(px, py, nx, ny, groups, q->shape[1 - side], other_min, other_max);
    for (int k = 0; k < groups; k++) {
        if (finish(k, px[k], py[k], qx[k], qy[k], nx[k], ny[k], own_min[k], own_max[k], other_min[k], other_max[k])) {
            return true;
        }
    }
    return false;
}

// Step 3 for group g, whose edges face the other shape if their normals
// point along direction. Bits of the lanes where the quick facing test
// differs from the written one go into *unsure.
template <class L, int E, bool Full>
[[gnu::always_inline]] static inline void weigh_group(query_lanes<L, E, Full>* q, int g, RV_vector_2 direction,
                                                      int* unsure) {
    using f64 = typename L::f64;
    using mask = typename L::mask;
    const f64 nx = q->nx[g], ny = q->ny[g], nn = q->nn[g];
    const f64 root = L::sqrt(nn);
    const f64 inverse = 1.0 / root;
    const f64 ux = -(nx * inverse), uy = -(ny * inverse);
    const f64 h = q->high[g] / nn, l = q->low[g] / nn;
    const f64 overlap = root * (h - l);
    // The written best starts at INFINITY and takes only a smaller overlap.
    const mask used = used_lanes(*q, g), counts = (overlap < INFINITY) & used;
    const mask facing = direction.x * ux + direction.y * uy > 0.0;
    const mask quick = direction.x * nx + direction.y * ny < 0.0;
    // Where an overlap is not below INFINITY, or the two tests differ, the
    // written ones decide instead: the quick key waits for neither.
    *unsure |= L::bits(((facing ^ quick) & counts) | (used & ~counts));
    q->ux[g] = ux;
    q->uy[g] = uy;
    q->overlap[g] = quick & used ? overlap : INFINITY;
    q->facing_overlap[g] = facing & counts ? overlap : INFINITY;
    q->guess[g] = quick & used ? (q->high[g] - q->low[g]) * L::rsqrt_guess(nn) : INFINITY;
}

// The lanes that hold the least of `groups` groups of keys, as bits; none
// when the least is not below INFINITY, which every lane that may not win
// holds.
template <class L>
[[gnu::always_inline]] static inline uint64_t least_lanes(const typename L::f64* keys, int groups) {
    if (groups < 1) __builtin_unreachable();  // every side has an edge
    typename L::f64 least = keys[0];
    for (int k = 1; k < groups; k++) least = lanes::min(keys[k], least);
    least = L::least(least);
    uint64_t at_least = 0;  // lanes
    for (int k = 0; k < groups; k++) at_least |= static_cast<uint64_t>(L::bits(keys[k] == least)) << (L::width * k);
    return least[0] < INFINITY ? at_least : 0;
}

// The first of those lanes in the written order, -1 when there are none. The
// least is nearly always in one lane, whose place needs no reordering.
template <class L>
[[gnu::always_inline]] static inline int first_least(const typename L::f64* keys, int groups) {
    const uint64_t at_least = least_lanes<L>(keys, groups);
    if (at_least == 0) return -1;
    if ((at_least & (at_least - 1)) != 0) [[unlikely]] {
        return edge_at<L>(__builtin_ctzll(L::edge_order(at_least)));
    }
    return __builtin_ctzll(at_least);
}

// Step 5 without drawing: the lane of the incident edge among the groups of
// side `side`.
template <class L, int E, bool Full>
[[gnu::always_inline]] static inline int choose_incident(const query_lanes<L, E, Full>& q, int side,
                                                         RV_vector_2 reference_normal) {
    using f64 = typename L::f64;
    constexpr int G = E / L::width;
    const int groups = groups_of(q, side);
    f64 dots[G];
    for (int k = 0; k < groups; k++) {
        const int g = side * G + k;
        const f64 dot = q.ux[g] * reference_normal.x + q.uy[g] * reference_normal.y;
        dots[k] = (dot < INFINITY) & used_lanes(q, g) ? dot : INFINITY;  // as the written lowest_dot starts
    }
    const int lane = first_least<L>(dots, groups);
    return lane < 0 ? 0 : lane;  // as the written index starts
}

// contact_point_of for every edge of side `side` as the incident edge, each
// lane its written steps with selects in place of the branches, into x and y:
// so that the point is under way while the incident edge is chosen, and
// the choice only picks a lane. p and q are the reference edge's ends.
template <class L, int E, bool Full>
[[gnu::always_inline]] static inline void contact_points(const query_lanes<L, E, Full>& lanes_of, int side,
                                                         RV_vector_2 p, RV_vector_2 q, RV_vector_2 normal,
                                                         typename L::f64* x, typename L::f64* y) {
    using f64 = typename L::f64;
    using mask = typename L::mask;
    constexpr int G = E / L::width;
    const double tx = q.x - p.x, ty = q.y - p.y;
    const double tt = tx * tx + ty * ty;
    for (int k = 0; k < groups_of(lanes_of, side); k++) {
        const int g = side * G + k;
        const f64 cx = lanes_of.px[g], cy = lanes_of.py[g], dx = lanes_of.qx[g], dy = lanes_of.qy[g];
        const f64 c_along = (cx - p.x) * tx + (cy - p.y) * ty;
        const f64 d_along = (dx - p.x) * tx + (dy - p.y) * ty;
        const f64 c_beyond = tt - c_along, d_beyond = tt - d_along;
        const f64 cross_p = c_along / (c_along - d_along), cross_q = c_beyond / (c_beyond - d_beyond);
        const mask c_before = c_along < 0.0, d_before = d_along < 0.0;
        const mask c_after = c_beyond < 0.0, d_after = d_beyond < 0.0;
        f64 lo = L::splat(0.0), hi = L::splat(1.0);
        lo = c_before ? lanes::max(cross_p, lo) : lo;
        hi = d_before ? lanes::min(cross_p, hi) : hi;
        lo = c_after ? lanes::max(cross_q, lo) : lo;
        hi = d_after ? lanes::min(cross_q, hi) : hi;
        const mask clipped = lo <= hi;
        const f64 w0 = clipped ? lo : 0.0, w1 = clipped ? hi : 1.0;
        const f64 keep0 = 1.0 - w0, keep1 = 1.0 - w1;
        const f64 x0 = (0.0 + cx * keep0) + dx * w0, y0 = (0.0 + cy * keep0) + dy * w0;
        const f64 x1 = (0.0 + cx * keep1) + dx * w1, y1 = (0.0 + cy * keep1) + dy * w1;
        const f64 s0 = (x0 - p.x) * normal.x + (y0 - p.y) * normal.y;
        const f64 s1 = (x1 - p.x) * normal.x + (y1 - p.y) * normal.y;
        const f64 half0 = s0 * 0.5, half1 = s1 * 0.5;
        const f64 mx0 = x0 - normal.x * half0, my0 = y0 - normal.y * half0;
        const f64 mx1 = x1 - normal.x * half1, my1 = y1 - normal.y * half1;
        const f64 middle_x = (0.0 + mx0 * (1.0 - 0.5)) + mx1 * 0.5;
        const f64 middle_y = (0.0 + my0 * (1.0 - 0.5)) + my1 * 0.5;
        const mask behind0 = s0 <= 0.0, behind1 = s1 <= 0.0;
        f64 px = behind0 == behind1 ? middle_x : behind0 ? mx0 : mx1;
        f64 py = behind0 == behind1 ? middle_y : behind0 ? my0 : my1;
        const mask all_after = c_after & d_after, all_before = c_before & d_before;
        px = all_after ? q.x : px;
        py = all_after ? q.y : py;
        x[k] = all_before ? p.x : px;
        y[k] = all_before ? p.y : py;
    }
}

// contact_point_of without a branch for the data to mispredict, and with a
// short path after its one division. The ends of the clipped edge are
// lerps of c and d at weights that are always 0 or 1, cross_p or cross_q,
// since fmin and fmax return one of their arguments: so both pairs of
// candidates, [0, 1] and [cross_p, cross_q], go through the lerp, the
// distance in front of the face and the move halfway back, each as
// contact_point_of computes them, while the clipping decides which of them
// x0 and x1 are. The clipping keeps lo and -hi, since fmin(x, hi) is
// -fmax(-x, -hi) exactly, so that both ends clip alike. Lanes hold the two
// ends of the incident edge, then the two candidates.
[[gnu::always_inline]] static inline RV_vector_2 fast_contact_point(RV_vector_2 p, RV_vector_2 q, RV_vector_2 normal,
                                                                    RV_vector_2 c, RV_vector_2 d) {
    using pair = lanes::set<2>::f64;
    using pair_mask = lanes::set<2>::mask;
    // vector_2_lerp(c, d, w), dot(x - p, normal) and x - normal (s 0.5), for
    // two weights w at once.
    auto move_back = [&](pair w, pair* mx, pair* my, pair* s) {
        const pair keep = 1.0 - w;
        const pair x = (0.0 + c.x * keep) + d.x * w;
        const pair y = (0.0 + c.y * keep) + d.y * w;
        *s = (x - p.x) * normal.x + (y - p.y) * normal.y;
        const pair half = *s * 0.5;
        *mx = x - normal.x * half;
        *my = y - normal.y * half;
    };
    pair plain_x, plain_y, plain_s;
    move_back(pair{0.0, 1.0}, &plain_x, &plain_y, &plain_s);
    const double tx = q.x - p.x, ty = q.y - p.y;
    const double tt = tx * tx + ty * ty;
    const pair ends_x = {c.x, d.x}, ends_y = {c.y, d.y};
    const pair along = (ends_x - p.x) * tx + (ends_y - p.y) * ty;  // c_along, d_along
    const pair beyond = tt - along;                                // c_beyond, d_beyond
    const pair from = __builtin_shufflevector(along, beyond, 0, 2), to = __builtin_shufflevector(along, beyond, 1, 3);
    const pair cross = from / (from - to);  // cross_p, cross_q
    pair cut_x, cut_y, cut_s;
    move_back(cross, &cut_x, &cut_y, &cut_s);
    // The clipping, lane 0 for lo and lane 1 for -hi.
    const pair flip = {1.0, -1.0};
    const pair_mask before = along < 0.0, after = beyond < 0.0;
    const pair start = {0.0, -1.0};
    const pair at_p = __builtin_shufflevector(cross, cross, 0, 0) * flip;
    const pair_mask take_p = before & (at_p > start);
    const pair bounds = take_p ? at_p : start;
    const pair at_q = __builtin_shufflevector(cross, cross, 1, 1) * flip;
    const pair_mask take_q = after & (at_q > bounds);
    const pair ends = (take_q ? at_q : bounds) * flip;  // lo, hi
    const pair_mask clipped = __builtin_shufflevector(ends, ends, 0, 0) <= __builtin_shufflevector(ends, ends, 1, 1);
    const pair_mask use_q = take_q & clipped, use_p = take_p & ~take_q & clipped;
    // x0 and x1 moved back, and their distances in front of the face.
    auto pick = [&](pair plain, pair cut) {
        return use_q ? __builtin_shufflevector(cut, cut, 1, 1) : use_p ? __builtin_shufflevector(cut, cut, 0, 0) : plain;
    };
    const pair mx = pick(plain_x, cut_x), my = pick(plain_y, cut_y), s = pick(plain_s, cut_s);
    const pair m0 = __builtin_shufflevector(mx, my, 0, 2), m1 = __builtin_shufflevector(mx, my, 1, 3);
    const pair middle = (0.0 + m0 * (1.0 - 0.5)) + m1 * 0.5;
    const pair_mask behind = s <= 0.0;
    const pair_mask behind0 = __builtin_shufflevector(behind, behind, 0, 0);
    const pair_mask behind1 = __builtin_shufflevector(behind, behind, 1, 1);
    pair point = behind0 == behind1 ? middle : behind0 ? m0 : m1;
    const pair_mask all_after = after & __builtin_shufflevector(after, after, 1, 0);
    const pair_mask all_before = before & __builtin_shufflevector(before, before, 1, 0);
    point = all_after ? pair{q.x, q.y} : point;
    point = all_before ? pair{p.x, p.y} : point;
    return {point[0], point[1]};
}

// Steps 5 and 6 for the reference edge in `lane`: the record, with the
// incident edge, its markers when drawing is on, and the contact point.
template <class L, int E, bool Full>
[[gnu::always_inline]] static inline projected_points_data record_of(const query_lanes<L, E, Full>& q, int lane,
                                                                     bool drawing) {
    constexpr int G = E / L::width;
    const unsigned bit = static_cast<unsigned>(edge_at<L>(lane));
    const int side = static_cast<int>(bit / E), index = static_cast<int>(bit % E);
    RV_shape* owner = q.shape[side];
    RV_shape* incident = q.shape[1 - side];
    double penetration = at_lane(q.overlap, lane);
    const double nn = at_lane(q.nn, lane);
    if (penetration == 0.0 && at_lane(q.high, lane) / nn == 0.0 && at_lane(q.low, lane) / nn == 0.0) {
        count_query(&query_stats::zero_overlaps);
        penetration = 0.0;
        edge_overlap(owner->transformed_points[index], owner->transformed_points[next_index(owner, index)],
                     q.shape[0], q.shape[1], &penetration);
    }
    const RV_vector_2 normal = {at_lane(q.ux, lane), at_lane(q.uy, lane)};
    const RV_vector_2 p = {at_lane(q.px, lane), at_lane(q.py, lane)};
    const RV_vector_2 p_next = {at_lane(q.qx, lane), at_lane(q.qy, lane)};
    typename L::f64 xs[G], ys[G];
    if constexpr (Full) contact_points(q, 1 - side, p, p_next, normal, xs, ys);
    const int incident_lane = drawing ? edge_at<L>(written_incident({penetration, index, owner, normal}, incident))
                                      : choose_incident(q, 1 - side, normal);
    const int incident_index = edge_at<L>(incident_lane);
    projected_points_data result = {};
    result.penetration = penetration;
    result.reference_line_index = index;
    result.incident_line_index = incident_index;
    result.reference_shape = owner;
    result.incident_shape = incident;
    if constexpr (Full) {
        result.contact_point = {at_lane(xs, incident_lane), at_lane(ys, incident_lane)};
    } else {
        const RV_vector_2* incident_points = incident->transformed_points;
        result.contact_point =
            fast_contact_point(p, p_next, normal, incident_points[incident_index],
                               incident_points[next_of(incident->point_count, incident_index)]);
    }
    return result;
}

// Step 4 by the written facing test, where the guess may be wrong or
// drawing is on, and steps 5 and 6 after it.
template <class L, int E, bool Full>
[[gnu::always_inline]] static inline projected_points_data settle_reference(query_lanes<L, E, Full>* q) {
    constexpr int G = E / L::width;
    const int groups = G + groups_of(*q, 1);  // shape_b's groups beyond its edges were never written
    for (int k = 0; k < groups; k++) q->overlap[k] = q->facing_overlap[k];
    const int lane = first_least<L>(q->overlap, groups);
    if (lane < 0) {
        count_query(&query_stats::written_facing);
        return written_query(q->shape[0], q->shape[1]);
    }
    return record_of(*q, lane, rv_context.sdl.frame_buffer != nullptr);
}

// The plan above, for shapes of up to E points each; every pair that it
// cannot decide goes to written_query.
template <class L, int E, bool Full>
[[gnu::always_inline]] static inline projected_points_data fast_query_in(RV_shape* shape_a, RV_shape* shape_b) {
    constexpr int G = E / L::width;
    // Steps 1 and 2: the first separating group ends the query.
    query_lanes<L, E, Full> q;
    q.shape[0] = shape_a;
    q.shape[1] = shape_b;
    q.count[0] = shape_a->point_count;
    q.count[1] = shape_b->point_count;
    typename L::mask out_of_range = {};
    if (separate_side<0>(&q, &out_of_range) || separate_side<1>(&q, &out_of_range)) {
        count_query(&query_stats::separated);
        return {};
    }
    if (L::bits(out_of_range) != 0) {
        count_query(&query_stats::written_range);
        return written_query(shape_a, shape_b);
    }
    // Step 3, then 4: shape_a's groups not in use hold INFINITY, so that both
    // sides' groups are one run in the written order.
    const RV_vector_2 toward_b = v2_ew_sub(shape_b->position, shape_a->position);
    const RV_vector_2 toward_a = v2_ew_sub(shape_a->position, shape_b->position);
    int unsure = 0;
    for (int k = 0; k < G; k++) {
        if (k < groups_of(q, 0)) {
            weigh_group(&q, k, toward_b, &unsure);
        } else {
            q.overlap[k] = q.facing_overlap[k] = q.guess[k] = L::splat(INFINITY);
        }
    }
    for (int k = 0; k < groups_of(q, 1); k++) weigh_group(&q, G + k, toward_a, &unsure);
    // Steps 5 and 6 go ahead on the guess (lane 0 where there is none), and
    // the record stands where the written overlaps choose that edge alone
    // and the quick facing test, which differs from the written one only
    // where dot(direction, n) is within rounding of zero, agreed on every
    // edge. The branch is foreseen, so that nothing waits for the quotients
    // and roots; otherwise the choice is made again as written.
    const int guess = std::max(first_least<L>(q.guess, G + groups_of(q, 1)), 0);
    const uint64_t least = least_lanes<L>(q.overlap, G + groups_of(q, 1));
    if (unsure != 0 || least != uint64_t{1} << guess || rv_context.sdl.frame_buffer != nullptr) [[unlikely]] {
        if (unsure != 0) count_query(&query_stats::unsure_facing);
        else if (least != uint64_t{1} << guess) count_query(&query_stats::guess_missed);
        return settle_reference(&q);
    }
    return record_of(q, guess, false);
}

// Every pair but two four-point shapes, through one function per target
// (fast_pass.h): the common case keeps the small frame of its own instance.
// Eight points each, the other common polygon, also unrolls.
template <class L>
static projected_points_data fast_query_other(RV_shape* shape_a, RV_shape* shape_b);

template <class L>
[[gnu::always_inline]] static inline projected_points_data fast_query_rest(RV_shape* shape_a, RV_shape* shape_b) {
    const int count_a = shape_a->point_count, count_b = shape_b->point_count;
    if (count_a == 8 && count_b == 8) return fast_query_in<L, 8, true>(shape_a, shape_b);
    if (count_a == 0 || count_b == 0) return written_query(shape_a, shape_b);  // no edge: no contact
    const int most = std::max(count_a, count_b);
    if (most <= 8) return fast_query_in<L, 8, false>(shape_a, shape_b);
    if (most <= kMaxEdges) return fast_query_in<L, kMaxEdges, false>(shape_a, shape_b);
    count_query(&query_stats::written_edges);
    return written_query(shape_a, shape_b);
}

template <class L>
[[gnu::always_inline]] static inline projected_points_data fast_query(RV_shape* shape_a, RV_shape* shape_b) {
    count_query(&query_stats::queries);
    if (shape_a->point_count == 4 && shape_b->point_count == 4) return fast_query_in<L, 4, true>(shape_a, shape_b);
    return fast_query_other<L>(shape_a, shape_b);
}
