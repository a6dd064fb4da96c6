// libravolt: a two-dimensional physics core for convex polygons with its own
// software debug renderer. One source file, in the order of the system: the
// debug context, the records, line drawing, the collision query, the tick,
// the frame presentation and the window.

#define RV_MATH_IMPLEMENTATION
#include "RV_math.h"

#include "RV_functions.h"

#include <SDL.h>

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// ---- Debug context ----

// Zero until RV_init: sizes 0, pointers null, is_running 0.
RV_API_DATA RV_context context;
RV_context context = {};

// ---- Shape and scene records ----

RV_API RV_shape* RV_new_shape(void) {
    static const RV_vector_2 default_square[4] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};

    RV_shape* shape = static_cast<RV_shape*>(std::malloc(sizeof(RV_shape)));
    if (shape == nullptr) {
        return nullptr;
    }
    shape->position = {0, 0};
    shape->velocity = {0, 0};
    shape->angle = 0;
    shape->angular_veclocity = 0;
    shape->flags = 0;
    shape->mass = 1;
    shape->moment_of_intertia = 1;
    shape->point_count = 4;
    shape->points = static_cast<RV_vector_2*>(std::malloc(4 * sizeof(RV_vector_2)));
    shape->transformed_points = shape->points == nullptr
                                    ? nullptr
                                    : static_cast<RV_vector_2*>(std::malloc(4 * sizeof(RV_vector_2)));
    // Leave nothing half-built: a caller that gets null owns nothing.
    if (shape->transformed_points == nullptr) {
        std::free(shape->points);
        std::free(shape);
        return nullptr;
    }
    std::memcpy(shape->points, default_square, sizeof default_square);
    shape->scale = {1, 1};
    shape->tick_transform_function = nullptr;
    shape->tick_points_function = nullptr;
    return shape;
}

RV_API RV_scene* RV_new_scene(void) {
    RV_scene* scene = static_cast<RV_scene*>(std::malloc(sizeof(RV_scene)));
    if (scene == nullptr) {
        return nullptr;
    }
    scene->shape_count = 0;
    scene->shapes = nullptr;
    scene->gravity = {0, -300};
    return scene;
}

// ---- Frame buffer drawing ----

// World point to frame buffer pixel. The column is screen_x truncated and the
// index is formed in integers: truncating screen_x + row * width as one
// double would round a screen_x just below a whole number up, one column to
// the right, or at the right edge into the next row.
static void plot_point(RV_vector_2 point, uint32_t color) {
    const RV_SDL& sdl = context.sdl;
    double screen_x = static_cast<double>(sdl.half_width) + point.x;
    double screen_y = static_cast<double>(sdl.half_height) + point.y;
    // Written so that NaN fails every test; it also keeps the conversions
    // below inside the int range.
    if (!(screen_x >= 0.0 && screen_x < sdl.width && screen_y >= 0.0 && screen_y < sdl.height)) {
        return;
    }
    int row = static_cast<int>(static_cast<double>(sdl.height) - screen_y);
    int column = static_cast<int>(screen_x);
    std::size_t index = static_cast<std::size_t>(column) + static_cast<std::size_t>(row) * sdl.width;
    // row is height when screen_y is 0 or nearly so: past the end, dropped.
    if (sdl.frame_buffer != nullptr && index < static_cast<std::size_t>(sdl.width) * sdl.height) {
        sdl.frame_buffer[index] = color;
    }
}

// Narrows [*first, *last) to the samples whose coordinate on one axis can
// land in [lo, hi). A computed sample misses a + (b - a) * i / num_pixels by
// less than 2^-50 (|a| + |b|); the margin covers that, the rounding of the
// bounds computed here and the screen offset, so every sample left out lies
// outside the picture and would have written nothing.
static void narrow_to_axis(double a, double b, double lo, double hi, int num_pixels, int* first, int* last) {
    double margin = 2.0 + (std::fabs(a) + std::fabs(b) + std::fabs(lo) + std::fabs(hi)) * 0x1p-40;
    double d = b - a;
    if (d == 0.0) {  // a == b: every sample has this coordinate, or none does
        if (!(a >= lo - margin && a <= hi + margin)) *last = *first;
        return;
    }
    double t0 = (lo - margin - a) / d, t1 = (hi + margin - a) / d;
    double t_lo = std::max(std::min(t0, t1), -1.0), t_hi = std::min(std::max(t0, t1), 2.0);
    double n = static_cast<double>(num_pixels);
    double i_lo = std::floor(t_lo * n) - 2.0, i_hi = std::ceil(t_hi * n) + 2.0;
    if (!(i_lo < i_hi)) {
        *last = *first;
        return;
    }
    if (i_lo > *first) *first = static_cast<int>(std::min(i_lo, n));
    if (i_hi < *last) *last = static_cast<int>(std::max(i_hi, 0.0));
}

// Each lane is one sample of vector_2_lerp and plot_point, rounded exactly
// as they round. The lerp's start at (0, 0) is left out: it only turns a -0
// into +0, which the screen offset added next does as well. Ordered
// comparisons put NaN outside.
static void plot_samples_sse2(double a_x, double a_y, double b_x, double b_y, int num_pixels, uint32_t color, int first,
                              int last) {
    const RV_SDL& sdl = context.sdl;
    const __m128d n = _mm_set1_pd(static_cast<double>(num_pixels));
    const __m128d one = _mm_set1_pd(1.0), zero = _mm_setzero_pd();
    const __m128d ax = _mm_set1_pd(a_x), ay = _mm_set1_pd(a_y);
    const __m128d bx = _mm_set1_pd(b_x), by = _mm_set1_pd(b_y);
    const __m128d half_w = _mm_set1_pd(static_cast<double>(sdl.half_width));
    const __m128d half_h = _mm_set1_pd(static_cast<double>(sdl.half_height));
    const __m128d w = _mm_set1_pd(static_cast<double>(sdl.width)), h = _mm_set1_pd(static_cast<double>(sdl.height));
    const std::size_t pixel_count = static_cast<std::size_t>(sdl.width) * sdl.height;
    // A 64-bit counter: stepping past a last index near 2^31 - 1 must not wrap.
    for (int64_t i = first; i < last; i += 2) {
        // The lane past the end may wrap to a negative index; it is masked.
        __m128i sample = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(i)), _mm_setr_epi32(0, 1, 0, 0));
        __m128d t = _mm_div_pd(_mm_cvtepi32_pd(sample), n);
        __m128d w0 = _mm_sub_pd(one, t);
        __m128d screen_x = _mm_add_pd(half_w, _mm_add_pd(_mm_mul_pd(ax, w0), _mm_mul_pd(bx, t)));
        __m128d screen_y = _mm_add_pd(half_h, _mm_add_pd(_mm_mul_pd(ay, w0), _mm_mul_pd(by, t)));
        __m128d inside = _mm_and_pd(_mm_and_pd(_mm_cmpge_pd(screen_x, zero), _mm_cmplt_pd(screen_x, w)),
                                    _mm_and_pd(_mm_cmpge_pd(screen_y, zero), _mm_cmplt_pd(screen_y, h)));
        int lanes = _mm_movemask_pd(inside) & (last - i >= 2 ? 3 : 1);
        if (lanes == 0) continue;
        alignas(16) int rows[4], columns[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(rows), _mm_cvttpd_epi32(_mm_sub_pd(h, screen_y)));
        _mm_store_si128(reinterpret_cast<__m128i*>(columns), _mm_cvttpd_epi32(screen_x));
        // In sample order: where two samples share a pixel the later wins.
        for (int lane = 0; lane < 2; lane++) {
            std::size_t index =
                static_cast<std::size_t>(columns[lane]) + static_cast<std::size_t>(rows[lane]) * sdl.width;
            // row is height when screen_y is 0 or nearly so: past the end, dropped.
            if ((lanes >> lane & 1) && index < pixel_count) sdl.frame_buffer[index] = color;
        }
    }
}

// The same, four samples at a time. AVX2 brings no FMA: every product and
// sum is still rounded by itself.
__attribute__((target("avx2"))) static void plot_samples_avx2(double a_x, double a_y, double b_x, double b_y,
                                                              int num_pixels, uint32_t color, int first, int last) {
    const RV_SDL& sdl = context.sdl;
    const __m256d n = _mm256_set1_pd(static_cast<double>(num_pixels));
    const __m256d one = _mm256_set1_pd(1.0), zero = _mm256_setzero_pd();
    const __m256d ax = _mm256_set1_pd(a_x), ay = _mm256_set1_pd(a_y);
    const __m256d bx = _mm256_set1_pd(b_x), by = _mm256_set1_pd(b_y);
    const __m256d half_w = _mm256_set1_pd(static_cast<double>(sdl.half_width));
    const __m256d half_h = _mm256_set1_pd(static_cast<double>(sdl.half_height));
    const __m256d w = _mm256_set1_pd(static_cast<double>(sdl.width));
    const __m256d h = _mm256_set1_pd(static_cast<double>(sdl.height));
    const __m128i width = _mm_set1_epi32(sdl.width), count = _mm_set1_epi32(sdl.width * sdl.height);
    const __m128i steps = _mm_setr_epi32(0, 1, 2, 3);
    for (int64_t i = first; i < last; i += 4) {
        __m256d t = _mm256_div_pd(_mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(static_cast<int>(i)), steps)), n);
        __m256d w0 = _mm256_sub_pd(one, t);
        __m256d screen_x = _mm256_add_pd(half_w, _mm256_add_pd(_mm256_mul_pd(ax, w0), _mm256_mul_pd(bx, t)));
        __m256d screen_y = _mm256_add_pd(half_h, _mm256_add_pd(_mm256_mul_pd(ay, w0), _mm256_mul_pd(by, t)));
        __m256d inside = _mm256_and_pd(
            _mm256_and_pd(_mm256_cmp_pd(screen_x, zero, _CMP_GE_OQ), _mm256_cmp_pd(screen_x, w, _CMP_LT_OQ)),
            _mm256_and_pd(_mm256_cmp_pd(screen_y, zero, _CMP_GE_OQ), _mm256_cmp_pd(screen_y, h, _CMP_LT_OQ)));
        __m128i rows = _mm256_cvttpd_epi32(_mm256_sub_pd(h, screen_y));
        __m128i columns = _mm256_cvttpd_epi32(screen_x);
        // 32 bits suffice where the whole buffer is indexed below 2^31
        // (checked by the caller); lanes outside hold garbage and are masked.
        __m128i index = _mm_add_epi32(columns, _mm_mullo_epi32(rows, width));
        // row is height when screen_y is 0 or nearly so: past the end, dropped.
        int lanes = _mm256_movemask_pd(inside) & _mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(index, count))) &
                    ((1 << std::min<int64_t>(last - i, 4)) - 1);
        if (lanes == 0) continue;
        alignas(16) int indices[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(indices), index);
        // In sample order: where two samples share a pixel the later wins.
        for (int lane = 0; lane < 4; lane++) {
            if (lanes >> lane & 1) sdl.frame_buffer[indices[lane]] = color;
        }
    }
}

// The four-lane path forms indices up to (height + 1) * width in 32 bits;
// the sizes are tested on every line, since a caller may set them.
static void plot_samples(double ax, double ay, double bx, double by, int num_pixels, uint32_t color, int first,
                         int last) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    const RV_SDL& sdl = context.sdl;
    bool small = static_cast<std::size_t>(sdl.width) * (sdl.height + 1u) < (std::size_t{1} << 31);
    if (avx2 && small) {
        plot_samples_avx2(ax, ay, bx, by, num_pixels, color, first, last);
    } else {
        plot_samples_sse2(ax, ay, bx, by, num_pixels, color, first, last);
    }
}

// Lines of up to this many samples are sampled whole: finding their visible
// range would cost more than it saves.
constexpr int kShortLine = 64;

RV_API void draw_line(RV_vector_2 point_a, RV_vector_2 point_b, uint32_t color) {
    const RV_SDL& sdl = context.sdl;
    if (sdl.frame_buffer == nullptr) {
        return;  // nothing could be written
    }
    // The coordinates one by one from here: handled as pairs, GCC packs them
    // through the stack, and the length waits on that store's forwarding.
    const double ax = point_a.x, ay = point_a.y, bx = point_b.x, by = point_b.y;
    // distance_2, the same roundings.
    double dx = ax - bx, dy = ay - by;
    double length = std::sqrt(dx * dx + dy * dy);
    // NaN, infinite and lengths of 2^31 or more give no samples; the test
    // also keeps the conversion to int defined.
    if (!(length < 2147483648.0)) {
        return;
    }
    int num_pixels = static_cast<int>(length);
    // Samples outside the picture write nothing: only the range of sample
    // indices that can reach it is visited, each sample by the full rule.
    int first = 0, last = num_pixels;
    if (num_pixels > kShortLine) {
        narrow_to_axis(ax, bx, -static_cast<double>(sdl.half_width), static_cast<double>(sdl.width) - sdl.half_width,
                       num_pixels, &first, &last);
        narrow_to_axis(ay, by, -static_cast<double>(sdl.half_height), static_cast<double>(sdl.height) - sdl.half_height,
                       num_pixels, &first, &last);
    }
    if (first < last) {
        plot_samples(ax, ay, bx, by, num_pixels, color, first, last);
    }
}

// ---- Collision query ----

// Plan:
//  1. For every edge of shape_a, then of shape_b, project all points of both
//     shapes onto the edge's normal. An edge whose two intervals do not meet
//     separates the shapes: return 0.0 at once, drawing nothing.
//  2. Otherwise the overlap along that edge (in world units) is a candidate
//     reference edge if its normal faces the other shape's position; the
//     strictly smallest overlap wins, so on a tie the edge seen first stays.
//  3. No edge separated and none faced the other shape (same positions, a
//     shape against itself): fall back to the strictly smallest overlap
//     without the direction test. If not even that exists (no edges, or
//     non-finite geometry), report no contact.
//  4. Draw the reference normal, then pick the incident edge: the edge of the
//     other shape whose normal points most nearly against it, drawing each
//     of its normals on the way.
//
// How it is computed, with the same doubles:
//  - A separated pair returns 0.0 whichever separating edge is found, so the
//    separation test runs over all edges before any candidate is weighed.
//  - Four edges at a time, one per lane: the lanes of one point's
//    projections are independent of each other.
//  - A projection is dot(X - P, n) / dot(n, n) with the same n for every
//    point of an edge. Dividing by a positive finite number is monotone, so
//    the extreme projection is the quotient of the extreme dot product: two
//    divisions per edge instead of one per point. Where that number is not
//    positive and finite, or the sign of a zero matters, the edge is
//    recomputed point by point.
//  - The unit normals computed while weighing the candidates are the ones
//    step 4 needs: they are kept, not computed again.

static RV_vector_2 edge_normal(RV_vector_2 from, RV_vector_2 to) {
    return v2_normalize(v2_rotate_90(v2_ew_sub(from, to)));
}

// (index + 1) mod point_count for an index below point_count, without a
// division.
static RV_vector_2 edge_end(const RV_shape* shape, int index) {
    return shape->transformed_points[index + 1 < shape->point_count ? index + 1 : 0];
}

namespace {
constexpr int kLanes = 4;
typedef double lane_doubles __attribute__((vector_size(8 * kLanes)));
typedef int64_t lane_mask __attribute__((vector_size(8 * kLanes)));

// Up to four consecutive edges of one shape, one per lane; unused lanes
// repeat the last edge.
struct edge_lanes {
    int count;                // lanes in use
    lane_doubles px, py;      // the edge runs from P
    lane_doubles qx, qy;      // to Q
    lane_doubles nx, ny;      // project_along_vectors_normal's Q - P turned clockwise
    lane_doubles nn;          // dot(n, n): also the squared length of the edge
};

// Dot-product extents of both shapes' points on the lanes' edges.
struct lane_extents {
    lane_doubles a_min, a_max, b_min, b_max;
};

struct reference_candidate {
    double overlap;
    int index;
    const RV_shape* owner;
};

// Extents of the first edges kept from the separation test for the
// candidates, and their unit normals kept from the candidates for step 4:
// 64 edges of each shape.
constexpr int kKeptGroups = 16;

struct kept_normals {
    lane_doubles x[kKeptGroups], y[kKeptGroups];
};
}  // namespace

// Inlined into both builds of its callers.
[[gnu::always_inline]] static inline void load_edges(const RV_shape* owner, int first, edge_lanes* e) {
    int count = owner->point_count;
    const RV_vector_2* points = owner->transformed_points;
    e->count = std::min(kLanes, count - first);
    // Built in registers: lanes stored one by one and loaded whole would
    // wait for the stores.
    if (e->count == kLanes) {
        // Four whole points per pair of loads, then split into x and y.
        lane_doubles p01, p23, q01, q23;
        std::memcpy(&p01, points + first, sizeof p01);
        std::memcpy(&p23, points + first + 2, sizeof p23);
        std::memcpy(&q01, points + first + 1, sizeof q01);
        if (first + kLanes < count) {
            std::memcpy(&q23, points + first + 3, sizeof q23);
        } else {
            q23 = lane_doubles{points[first + 3].x, points[first + 3].y, points[0].x, points[0].y};
        }
        e->px = __builtin_shufflevector(p01, p23, 0, 2, 4, 6);
        e->py = __builtin_shufflevector(p01, p23, 1, 3, 5, 7);
        e->qx = __builtin_shufflevector(q01, q23, 0, 2, 4, 6);
        e->qy = __builtin_shufflevector(q01, q23, 1, 3, 5, 7);
    } else {
        RV_vector_2 p[kLanes], q[kLanes];
        for (int k = 0; k < kLanes; k++) {
            int i = first + std::min(k, e->count - 1);
            p[k] = points[i];
            q[k] = edge_end(owner, i);
        }
        e->px = lane_doubles{p[0].x, p[1].x, p[2].x, p[3].x};
        e->py = lane_doubles{p[0].y, p[1].y, p[2].y, p[3].y};
        e->qx = lane_doubles{q[0].x, q[1].x, q[2].x, q[3].x};
        e->qy = lane_doubles{q[0].y, q[1].y, q[2].y, q[3].y};
    }
    e->nx = e->qy - e->py;
    e->ny = -(e->qx - e->px);
    e->nn = e->nx * e->nx + e->ny * e->ny;
}

// dot(X - P, n) for every point of one shape, reduced to its extremes per
// lane. A NaN dot product fails the comparison and changes neither.
[[gnu::always_inline]] static inline void dot_extents(const edge_lanes* e, const RV_shape* shape, lane_doubles* min,
                                                      lane_doubles* max) {
    lane_doubles lo = {INFINITY, INFINITY, INFINITY, INFINITY};
    lane_doubles hi = -lo;
    for (int j = 0; j < shape->point_count; j++) {
        RV_vector_2 x = shape->transformed_points[j];
        lane_doubles dot = (x.x - e->px) * e->nx + (x.y - e->py) * e->ny;
        lo = dot < lo ? dot : lo;
        hi = dot > hi ? dot : hi;
    }
    *min = lo;
    *max = hi;
}

// Step 1 for four edges of owner: their extents, and for each lane in use a
// bit (0..3) if its edge separates the shapes and a bit (4..7) if it has no
// usable divisor. Where the divisor is usable the extreme projections are
// quotients of extreme dot products, and two divisions per edge decide.
// Inlined into both builds of the query (see query).
[[gnu::always_inline]] static inline int project_edges(const RV_shape* owner, int first, const RV_shape* shape_a,
                                                       const RV_shape* shape_b, edge_lanes* e, lane_extents* x) {
    load_edges(owner, first, e);
    dot_extents(e, shape_a, &x->a_min, &x->a_max);
    dot_extents(e, shape_b, &x->b_min, &x->b_max);
    // The intervals miss each other on the side where the dot products do,
    // if anywhere: a_max against b_min, else b_max against a_min.
    lane_mask a_first = x->a_max < x->b_min;
    lane_doubles end = a_first ? x->a_max : x->b_max;
    lane_doubles start = a_first ? x->b_min : x->a_min;
    // Only a positive finite divisor keeps the order of the dot products.
    lane_mask usable = (e->nn > 0.0) & (e->nn < INFINITY);
    // A gap wider than 2^-50 of the values' size survives the rounding of
    // both quotients, as long as neither leaves the normal range
    // (2^-960 < |quotient| < 2^960); only a narrower gap needs the divisions.
    lane_doubles size = (start < 0 ? -start : start) + (end < 0 ? -end : end);
    lane_mask wide = (start - end > size * 0x1p-50) & (size > e->nn * 0x1p-960) & (size < e->nn * 0x1p960);
    lane_mask narrow = (end < start) & ~wide & usable;
    lane_mask gap = wide;
    for (int k = 0; k < kLanes; k++) {
        if (narrow[k]) {
            gap = end / e->nn < start / e->nn;
            break;
        }
    }
    lane_mask bit = {1, 2, 4, 8};
    lane_mask flagged = (gap & usable & bit) | (~usable & (bit << 4));
    int in_use = (1 << e->count) - 1;
    return static_cast<int>(flagged[0] | flagged[1] | flagged[2] | flagged[3]) & (in_use | in_use << 4);
}

static double projection(const edge_lanes& e, int k, RV_vector_2 x) {
    return ((x.x - e.px[k]) * e.nx[k] + (x.y - e.py[k]) * e.ny[k]) / e.nn[k];
}

// The projections' extremes on the edge of lane k, point by point, as the
// plan states them: strict comparisons, so NaN changes no extent and the
// first of equal values stays.
static void projection_extents(const edge_lanes& e, int k, const RV_shape* shape, double* min, double* max) {
    *min = INFINITY;
    *max = -INFINITY;
    for (int j = 0; j < shape->point_count; j++) {
        double value = projection(e, k, shape->transformed_points[j]);
        if (*min > value) *min = value;
        if (value > *max) *max = value;
    }
}

// Rare paths, kept out of line and out of the lanes' builds.
[[gnu::noinline]] static bool separated_by_point(const edge_lanes& e, int k, const RV_shape* shape_a,
                                                 const RV_shape* shape_b) {
    double a_min, a_max, b_min, b_max;
    projection_extents(e, k, shape_a, &a_min, &a_max);
    projection_extents(e, k, shape_b, &b_min, &b_max);
    return !(a_max >= b_min && b_max >= a_min);
}

// Step 1 over the edges of owner; keeps the first groups' extents. Which
// separating edge is found first does not matter: the answer is only yes.
[[gnu::always_inline]] static inline bool any_edge_separates(const RV_shape* owner, const RV_shape* shape_a,
                                                             const RV_shape* shape_b, lane_extents* kept) {
    for (int first = 0, group = 0; first < owner->point_count; first += kLanes, group++) {
        edge_lanes e;
        lane_extents spare;
        int flagged = project_edges(owner, first, shape_a, shape_b, &e, group < kKeptGroups ? &kept[group] : &spare);
        if (flagged & 15) {
            return true;
        }
        for (int k = 0, unusable = flagged >> 4; unusable != 0; k++, unusable >>= 1) {
            if ((unusable & 1) && separated_by_point(e, k, shape_a, shape_b)) {
                return true;
            }
        }
    }
    return false;
}

// Per lane: the overlap along the edge and whether its normal faces the
// other shape, each as the plan computes them.
[[gnu::always_inline]] static inline void weigh_edges(const RV_shape* owner, int first, const lane_extents* x,
                                                      RV_vector_2 direction, edge_lanes* e, lane_doubles* overlap,
                                                      lane_doubles* facing_dot, lane_doubles* normal_x,
                                                      lane_doubles* normal_y, lane_doubles* high_out) {
    load_edges(owner, first, e);
    // fmin and fmax of the projections are the quotients of the dot
    // products' min and max (no NaN among these).
    lane_doubles high = (x->a_max < x->b_max ? x->a_max : x->b_max) / e->nn;
    lane_doubles low = (x->a_min > x->b_min ? x->a_min : x->b_min) / e->nn;
    // distance_2(P, Q) and the normal's length are both the square root of
    // the same sum of squares as nn. That sum is never negative (at worst
    // NaN), so the square root instruction gives sqrt's value and sqrt
    // would set no errno.
    lane_doubles length;
    __m128d nn01, nn23;
    std::memcpy(&nn01, &e->nn, sizeof nn01);
    std::memcpy(&nn23, reinterpret_cast<const char*>(&e->nn) + sizeof nn01, sizeof nn23);
    __m128d length01 = _mm_sqrt_pd(nn01), length23 = _mm_sqrt_pd(nn23);
    std::memcpy(&length, &length01, sizeof length01);
    std::memcpy(reinterpret_cast<char*>(&length) + sizeof length01, &length23, sizeof length23);
    *overlap = length * (high - low);
    *high_out = high;
    // edge_normal(P, Q) = v2_normalize(v2_rotate_90(P - Q)), whose squared
    // length is nn as well.
    lane_doubles factor = 1.0 / length;
    *normal_x = (e->py - e->qy) * factor;
    *normal_y = -(e->px - e->qx) * factor;
    *facing_dot = direction.x * *normal_x + direction.y * *normal_y;
}

// The lane's overlap where the shortcut does not hold: no usable divisor,
// or fmin and fmax both zero, whose signs decide the sign of the overlap.
// On two zeros the C library's fmin and fmax return their second argument,
// and GCC may swap their arguments, as it treats them as commutative; so
// they are spelled out here in the order the formula writes them. None of
// the extents is NaN.
[[gnu::noinline]] static double overlap_by_point(const edge_lanes& e, int k, const RV_shape* shape_a,
                                                 const RV_shape* shape_b) {
    double a_min, a_max, b_min, b_max;
    projection_extents(e, k, shape_a, &a_min, &a_max);
    projection_extents(e, k, shape_b, &b_min, &b_max);
    double high = a_max < b_max ? a_max : b_max, low = a_min > b_min ? a_min : b_min;
    return std::sqrt(e.nn[k]) * (high - low);
}

// Step 2 for the edges of owner, in index order.
[[gnu::always_inline]] static inline void examine_edges(const RV_shape* owner, const RV_shape* other,
                                                        const RV_shape* shape_a, const RV_shape* shape_b,
                                                        const lane_extents* kept, kept_normals* normals,
                                                        reference_candidate* facing, reference_candidate* any) {
    RV_vector_2 direction = v2_ew_sub(other->position, owner->position);
    // Held in registers through the loop, not re-read behind the stores.
    reference_candidate best_facing = *facing, best_any = *any;
    for (int first = 0, group = 0; first < owner->point_count; first += kLanes, group++) {
        edge_lanes e;
        lane_extents fresh;
        const lane_extents* x = &fresh;
        if (group < kKeptGroups) {
            x = &kept[group];
        } else {
            project_edges(owner, first, shape_a, shape_b, &e, &fresh);
        }
        lane_doubles overlap, facing_dot, normal_x, normal_y, high;
        weigh_edges(owner, first, x, direction, &e, &overlap, &facing_dot, &normal_x, &normal_y, &high);
        if (group < kKeptGroups) {
            normals->x[group] = normal_x;
            normals->y[group] = normal_y;
        }
        // Lanes whose shortcut does not hold, found for all four at once.
        lane_mask redo = ((overlap == 0.0) & (high == 0.0)) | ~((e.nn > 0.0) & (e.nn < INFINITY));
        for (int k = 0; k < e.count; k++) {
            if (redo[k]) {
                overlap[k] = overlap_by_point(e, k, shape_a, shape_b);
            }
            if (facing_dot[k] > 0 && best_facing.overlap > overlap[k]) {
                best_facing = {overlap[k], first + k, owner};
            }
            if (best_any.overlap > overlap[k]) {
                best_any = {overlap[k], first + k, owner};
            }
        }
    }
    *facing = best_facing;
    *any = best_any;
}

// Steps 1 to 3: false when an edge separates the shapes.
[[gnu::always_inline]] static inline bool choose_reference(const RV_shape* shape_a, const RV_shape* shape_b,
                                                           kept_normals* normals_a, kept_normals* normals_b,
                                                           reference_candidate* facing, reference_candidate* any) {
    lane_extents kept_a[kKeptGroups], kept_b[kKeptGroups];
    if (any_edge_separates(shape_a, shape_a, shape_b, kept_a) ||
        any_edge_separates(shape_b, shape_a, shape_b, kept_b)) {
        return false;
    }
    examine_edges(shape_a, shape_b, shape_a, shape_b, kept_a, normals_a, facing, any);
    examine_edges(shape_b, shape_a, shape_a, shape_b, kept_b, normals_b, facing, any);
    return true;
}

// edge_normal of an edge of owner, kept from step 2 where it was computed.
[[gnu::always_inline]] static inline RV_vector_2 kept_normal(const RV_shape* owner, int index,
                                                             const kept_normals& normals) {
    if (index < kLanes * kKeptGroups) {
        return {normals.x[index / kLanes][index % kLanes], normals.y[index / kLanes][index % kLanes]};
    }
    return edge_normal(owner->transformed_points[index], edge_end(owner, index));
}

// The whole query, inlined into an AVX2 build and a baseline build so that
// the lanes never cross a call. AVX2 brings no FMA: every product and sum is
// still rounded by itself.
[[gnu::always_inline]] static inline projected_points_data query(RV_shape* shape_a, RV_shape* shape_b) {
    projected_points_data result = {};
    // Two initialisers, not a copy: GCC builds the copy through the stack.
    reference_candidate facing = {INFINITY, 0, nullptr};
    reference_candidate any = {INFINITY, 0, nullptr};
    kept_normals normals_a, normals_b;
    if (!choose_reference(shape_a, shape_b, &normals_a, &normals_b, &facing, &any)) {
        return result;  // separated: penetration 0.0
    }
    const reference_candidate* reference = facing.owner != nullptr ? &facing : &any;
    if (reference->owner == nullptr) {
        return result;  // no edge at all, or no finite overlap
    }
    RV_shape* r = reference->owner == shape_a ? shape_a : shape_b;
    RV_shape* incident = r == shape_a ? shape_b : shape_a;
    const kept_normals& r_normals = r == shape_a ? normals_a : normals_b;
    const kept_normals& incident_normals = r == shape_a ? normals_b : normals_a;
    result.penetration = reference->overlap;
    result.reference_line_index = reference->index;
    result.reference_shape = r;
    result.incident_shape = incident;

    RV_vector_2 r_start = r->transformed_points[reference->index];
    RV_vector_2 r_end = edge_end(r, reference->index);
    RV_vector_2 reference_normal = kept_normal(r, reference->index, r_normals);
    bool drawing = context.sdl.frame_buffer != nullptr;
    if (drawing) {
        RV_vector_2 middle = vector_2_lerp(r_start, r_end, 0.5);
        draw_line(middle, v2_ew_add(middle, v2_mul(reference_normal, 40.0)), 0x22ffffff);
    }

    double lowest_dot = INFINITY;
    uint16_t incident_index = 0;
    for (int k = 0; k < incident->point_count; k++) {
        RV_vector_2 line_start = incident->transformed_points[k];
        RV_vector_2 line_end = edge_end(incident, k);
        RV_vector_2 normal = kept_normal(incident, k, incident_normals);
        if (drawing) {
            RV_vector_2 edge_middle = vector_2_lerp(line_start, line_end, 0.5);
            draw_line(edge_middle, v2_ew_add(edge_middle, v2_mul(normal, 40.0)), 0xff22ffff);
        }
        double dot = v2_dot(normal, reference_normal);
        if (lowest_dot > dot) {  // strict: the lowest index wins a tie
            lowest_dot = dot;
            incident_index = static_cast<uint16_t>(k);
        }
    }
    result.incident_line_index = incident_index;
    return result;
}

__attribute__((target("avx2"))) static projected_points_data query_avx2(RV_shape* shape_a, RV_shape* shape_b) {
    return query(shape_a, shape_b);
}

static projected_points_data query_baseline(RV_shape* shape_a, RV_shape* shape_b) {
    return query(shape_a, shape_b);
}

static const bool cpu_has_avx2 = __builtin_cpu_supports("avx2");

RV_API projected_points_data project_points(RV_shape* shape_a, RV_shape* shape_b) {
    return cpu_has_avx2 ? query_avx2(shape_a, shape_b) : query_baseline(shape_a, shape_b);
}

// ---- Motion step and collision pass ----

// World point of a local point: v2_rot about (0, 0) with cos and sin taken
// once per shape. The subtraction and addition of the zero origin stay, as
// v2_rot has them: adding +0 turns a -0 component into +0.
static RV_vector_2 to_world(RV_vector_2 local, RV_vector_2 scale, double c, double s, RV_vector_2 position) {
    const RV_vector_2 origin = {0.0, 0.0};
    RV_vector_2 v = v2_ew_sub(v2_ew_mul(local, scale), origin);
    RV_vector_2 turned = {c * v.x - v.y * s, s * v.x + c * v.y};
    return v2_ew_add(v2_ew_add(turned, origin), position);
}

static void move_shapes(RV_scene* scene, double deltatime) {
    for (int i = 0; i < scene->shape_count; i++) {
        RV_shape* shape = scene->shapes[i];
        shape->flags = static_cast<uint16_t>(shape->flags & ~RV_SHAPE_IS_COLLIDING);
        if (!(shape->flags & RV_SHAPE_IS_STATIC)) {
            // Semi-implicit Euler: the position moves with the new velocity.
            shape->velocity = v2_ew_add(shape->velocity, v2_mul(scene->gravity, deltatime));
            shape->position = v2_ew_add(shape->position, v2_mul(shape->velocity, deltatime));
            shape->angle = shape->angle + shape->angular_veclocity * deltatime;
        }
        double c = std::cos(shape->angle);
        double s = std::sin(shape->angle);
        for (int j = 0; j < shape->point_count; j++) {
            shape->transformed_points[j] = to_world(shape->points[j], shape->scale, c, s, shape->position);
        }
    }
}

// Plan: every unordered pair once, (1, 0), (2, 0), (2, 1), ..., with the
// later slot as the query's first argument. A nonzero penetration (NaN
// included) flags both shapes; then the penetration line runs from the
// reference edge's midpoint into the reference shape, and the incident edge
// is drawn over it. The query is inlined, in the build chosen once per pass.
[[gnu::always_inline]] static inline void collide_pairs(RV_scene* scene) {
    for (int i = 0; i < scene->shape_count; i++) {
        RV_shape* shape_1 = scene->shapes[i];
        for (int j = 0; j < i; j++) {
            RV_shape* shape_2 = scene->shapes[j];
            projected_points_data data = query(shape_1, shape_2);
            if (data.penetration == 0.0) {
                continue;
            }
            shape_1->flags = static_cast<uint16_t>(shape_1->flags | RV_SHAPE_IS_COLLIDING);
            shape_2->flags = static_cast<uint16_t>(shape_2->flags | RV_SHAPE_IS_COLLIDING);

            const RV_shape* reference = data.reference_shape;
            int i0 = data.reference_line_index;
            RV_vector_2 p0 = reference->transformed_points[i0];
            RV_vector_2 p1 = edge_end(reference, i0);
            RV_vector_2 start = v2_mul(v2_ew_add(p0, p1), 0.5);
            RV_vector_2 edge = v2_ew_sub(p1, p0);
            RV_vector_2 normal = {edge.y, -edge.x};
            double len2 = v2_dot(normal, normal);
            if (len2 > 0) {
                normal = v2_mul(normal, 1.0 / std::sqrt(len2));
                RV_vector_2 end = v2_ew_add(start, v2_mul(normal, data.penetration));
                draw_line(start, end, 0xff5555ff);
                const RV_shape* incident = data.incident_shape;
                int k = data.incident_line_index;
                draw_line(incident->transformed_points[k], edge_end(incident, k), 0xffffffff);
            }
        }
    }
}

__attribute__((target("avx2"))) static void collide_pairs_avx2(RV_scene* scene) {
    collide_pairs(scene);
}

static void collide_pairs_baseline(RV_scene* scene) {
    collide_pairs(scene);
}

RV_API int RV_tick(RV_scene* scene, double deltatime) {
    move_shapes(scene, deltatime);  // stage 1: every shape before any pair
    // stage 2
    if (cpu_has_avx2) {
        collide_pairs_avx2(scene);
    } else {
        collide_pairs_baseline(scene);
    }
    return 0;
}

// ---- Frame presentation ----

// Plan: plot the vertices on top of this tick's markers, drain the event
// queue, upload the frame buffer through the texture lock row by row at the
// texture's own pitch, copy and present, then clear for the next frame. Only
// objects that exist are used, so a failed RV_init leaves this harmless.
RV_API int RV_render_debug(RV_scene* scene) {
    RV_SDL& sdl = context.sdl;
    for (int i = 0; i < scene->shape_count; i++) {
        const RV_shape* shape = scene->shapes[i];
        for (int j = 0; j < shape->point_count; j++) {
            plot_point(shape->transformed_points[j], 0xffffffff);
        }
    }

    SDL_Event event;
    while (SDL_PollEvent(&event) > 0) {
        if (event.type == SDL_QUIT) {
            context.is_running = 0;
        }
    }

    std::size_t row_bytes = static_cast<std::size_t>(sdl.width) * 4;
    if (sdl.frame_buffer_texture != nullptr) {
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(sdl.frame_buffer_texture, nullptr, &pixels, &pitch) == 0) {
            if (sdl.frame_buffer != nullptr) {
                if (static_cast<std::size_t>(pitch) == row_bytes) {
                    std::memcpy(pixels, sdl.frame_buffer, row_bytes * sdl.height);
                } else {
                    for (int r = 0; r < sdl.height; r++) {
                        std::memcpy(static_cast<unsigned char*>(pixels) + static_cast<std::size_t>(r) * pitch,
                                    sdl.frame_buffer + static_cast<std::size_t>(r) * sdl.width, row_bytes);
                    }
                }
            }
            SDL_UnlockTexture(sdl.frame_buffer_texture);
        }
    }
    if (sdl.renderer != nullptr) {
        SDL_RenderCopy(sdl.renderer, sdl.frame_buffer_texture, nullptr, nullptr);
        SDL_RenderPresent(sdl.renderer);
    }

    if (sdl.frame_buffer != nullptr) {
        std::size_t pixel_count = static_cast<std::size_t>(sdl.width) * sdl.height;
        for (std::size_t p = 0; p < pixel_count; p++) {
            sdl.frame_buffer[p] = 0x333333ff;
        }
    }
    return 0;
}

// ---- Debug context and window ----

RV_API RV_context* RV_get_context(void) {
    return &context;
}

// A video driver that shows nothing, chosen by SDL itself because no display
// was found, would run the demo invisibly; only a driver that the user asked
// for (SDL_VIDEODRIVER or its hint) may be headless.
static bool headless_by_accident() {
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    bool headless = driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0 ||
                                          std::strcmp(driver, "evdev") == 0);
    return headless && (asked == nullptr || asked[0] == '\0');
}

// Undoes a failed RV_init so that no field points at something destroyed,
// and keeps SDL's error text, which the destroy calls may overwrite.
static int fail_init(int step) {
    char reason[256];
    SDL_strlcpy(reason, SDL_GetError(), sizeof reason);
    RV_SDL& sdl = context.sdl;
    if (sdl.frame_buffer_texture != nullptr) SDL_DestroyTexture(sdl.frame_buffer_texture);
    if (sdl.renderer != nullptr) SDL_DestroyRenderer(sdl.renderer);
    if (sdl.window != nullptr) SDL_DestroyWindow(sdl.window);
    sdl.frame_buffer_texture = nullptr;
    sdl.renderer = nullptr;
    sdl.window = nullptr;
    context.is_running = 0;
    SDL_SetError("%s", reason);
    return step;
}

// SDL's error text when no display was found: the cause and the two ways
// out, in one line, with SDL's own words in brackets.
static void set_no_display_error(const char* sdl_reason) {
    char reason[256];
    SDL_strlcpy(reason, sdl_reason, sizeof reason);  // it may be SDL's own buffer
    const char* display = SDL_getenv("DISPLAY");
    const char* ways_out = "use a desktop or Xvfb, or SDL_VIDEODRIVER=dummy SDL_RENDER_DRIVER=software for a headless run";
    if (display == nullptr || display[0] == '\0') {
        SDL_SetError("no display, DISPLAY is not set (%s); %s", reason, ways_out);
    } else {
        SDL_SetError("no display, the X server at DISPLAY=%s does not answer (%s); %s", display, reason, ways_out);
    }
}

RV_API int RV_init(void) {
    RV_SDL& sdl = context.sdl;
    if (sdl.frame_buffer != nullptr) {
        return RV_INIT_OK;  // already open: a second window would orphan the first
    }
    SDL_Init(0);
    context.flags = 0;
    sdl.width = 500;
    sdl.height = 500;
    sdl.half_width = static_cast<uint16_t>(sdl.width >> 1);
    sdl.half_height = static_cast<uint16_t>(sdl.height >> 1);

    sdl.window = SDL_CreateWindow("RAVOLT DEBUG", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, sdl.width,
                                  sdl.height, 0);
    if (sdl.window == nullptr) {
        if (SDL_WasInit(SDL_INIT_VIDEO)) {
            return fail_init(RV_INIT_WINDOW);
        }
        set_no_display_error(SDL_GetError());
        return fail_init(RV_INIT_NO_DISPLAY);
    }
    if (headless_by_accident()) {
        char reason[64];
        SDL_snprintf(reason, sizeof reason, "SDL fell back to its headless \"%s\" driver", SDL_GetCurrentVideoDriver());
        set_no_display_error(reason);
        return fail_init(RV_INIT_NO_DISPLAY);
    }
    sdl.renderer = SDL_CreateRenderer(sdl.window, -1, SDL_RENDERER_ACCELERATED);
    if (sdl.renderer == nullptr) {
        // Machines without a GPU still get a picture.
        sdl.renderer = SDL_CreateRenderer(sdl.window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (sdl.renderer == nullptr) {
        return fail_init(RV_INIT_RENDERER);
    }
    sdl.frame_buffer_texture = SDL_CreateTexture(sdl.renderer, SDL_PIXELFORMAT_BGRA8888, SDL_TEXTUREACCESS_STREAMING,
                                                 sdl.width, sdl.height);
    if (sdl.frame_buffer_texture == nullptr) {
        return fail_init(RV_INIT_TEXTURE);
    }
    std::size_t pixel_count = static_cast<std::size_t>(sdl.width) * sdl.height;
    uint32_t* frame_buffer = static_cast<uint32_t*>(std::malloc(pixel_count * 4));
    if (frame_buffer == nullptr) {
        SDL_OutOfMemory();
        return fail_init(RV_INIT_FRAME_BUFFER);
    }
    // The first frame shows the background, not whatever the block held.
    for (std::size_t p = 0; p < pixel_count; p++) {
        frame_buffer[p] = 0x333333ff;
    }
    sdl.frame_buffer = frame_buffer;
    context.is_running = 1;
    return RV_INIT_OK;
}
