// The broad phase: a grid of cells in levels, each level's cells 16 times as
// wide as the level below's, over the shapes' widened boxes, that proves
// pairs apart so that the fast pass can leave them out. Uses the public
// records and the bounds.
#pragma once

#include "RV_structs.h"
#include "bounds.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// The pass may leave a pair out only where the query would return 0.0 and
// draw nothing: where some edge of the two shapes separates their points as
// the query computes the projections. The broad phase proves that for pairs
// whose boxes lie far enough apart and hands the pass every other pair, in
// the pass's own order.
//
// What a tick leaves in its scene's broad_phase_scratch, valid until the
// scene's next tick (a spatial index for anything asked after the tick):
//  - boxes[slot], for slots 0 .. count - 1: the slot's widened box in
//    doubles (infinite for a shape that does not qualify), its level, and
//    the cells it covers on that level, x from cell_x0 to cell_x0 + span_x
//    and y likewise; level kOffGrid for a slot off the grid.
//  - levels[m]: level m's cells are size = 16^m / inverse_0 wide; a point's
//    cell is (floor(x * inverse), floor(y * inverse)) (cell_of), cell
//    (x, y) has its origin at (x * size, y * size) (cell_origin) and lies in
//    bucket base + ((x & width_mask) | (y & height_mask) << width_shift)
//    (bucket_of). level_list[0 .. level_count) names the levels that hold
//    slots, lowest first; the others are stale.
//  - entries[bucket_start[b] .. bucket_start[b + 1]): the slots in bucket
//    b, ascending, one entry for each cell of theirs that the bucket holds,
//    with the slot's box less that cell's origin as floats rounded
//    outwards, and the low 32 bits of the slot's first cell.
//  - unbinned[0 .. unbinned_count): the slots off the grid, ascending.
//
// Plan:
//  1. Per slot, from its world points: the box of the points, widened by a
//     margin when the shape qualifies (below). A shape that does not
//     qualify gets an infinite box, which meets every box.
//  2. Level 0's cells are twice the mean box of the bulk: the boxes no
//     larger than eight times the median box, binned by binary exponent.
//     Every qualifying shape goes to the lowest level where its box covers
//     at most kSpan cells on each axis, and is listed, in slot order, in
//     each bucket of a cell its box covers there. Shapes that do not
//     qualify, and those no level takes, go to one list in slot order.
//  3. For slot i the pass gets every slot j < i whose widened box meets
//     i's, ascending. The pairs on one level are found bucket by bucket, in
//     memory order, each counted in the first cell the two boxes share;
//     the pairs across levels by each slot reading the cells that its box
//     covers on every higher level, counted likewise; all are filed by
//     their later slot, and the list's slots are merged in when the pass
//     asks. In a crowd of more than kPairsPerSlot pairs a slot, or whose
//     buckets hold more than kTestsPerSlot pairs of entries a slot, slot i
//     reads its cells on every level instead, or, where that would read more
//     cells and entries than there are slots below i, tests those slots one
//     by one. Every pair left out is one whose boxes are apart on an axis.
//  4. Lists are made a few slots ahead of the pass, and the shapes they
//     name fetched meanwhile: at N = 65,535 every shape's record is a
//     cache miss.
//
// Why a grid: of the prototypes tried on rotating boxes (a grid of cells
// twice the mean box or of the mean box, sort and sweep on x kept from tick
// to tick, Box2D's dynamic tree moved every tick), the coarser grid found
// the pairs and put them in the pass's order fastest at every N up to
// 65,535; the boxes sharing an x range grow as sqrt(N). The grid is rebuilt
// every tick in O(N) and keeps no order between ticks. Reading each slot's
// buckets in slot order missed the cache on every bucket at 65,535, hence
// the pairs found in memory order (step 3).
//
// Why levels, 64-bit cells and boxes less their cell's origin: one cell
// size fails a scene with a few huge shapes (the mean grows until every
// small shape shares a few cells), one whose sizes spread over decades (no
// size suits them all, and a list of the large ones tested against every
// slot is quadratic), and one spread wider than 32-bit cells reach (the
// cells at the edges fill). The median's bin sets the cells by the bulk
// alone; larger shapes climb to a level of their size, and a slot reads the
// few cells its box covers on each higher level that holds anything (a
// level's overall box comes first, so that a scene of one huge shape reads
// it only where that shape is). Levels 16 times apart found the pairs of
// sizes spread log-uniformly over five decades fastest; 2, 4, 8 and 32
// times apart were slower there, and all of them alike on the other scenes
// (bench/NOTES.md). A box's margin grows with its coordinates, so no placed
// box's cells come near the clamp (place_box); floats less a cell's origin
// keep a box far out as tight as one near the origin. Why a pair left out
// is separated in the query's own arithmetic is proved beside the bounds
// (bounds.h).

namespace {
// A shape whose box spans more cells than this on an axis goes up a level;
// each level is at least this many buckets wide and high, so no two cells
// of one shape share a bucket.
constexpr int kSpan = 4;
// Fewer shapes than this: the grid would cost more than the queries it saves.
constexpr int kMinShapes = 3;
// Room for pairs found on the grid, per slot; a crowd with more is handled
// slot by slot.
constexpr int kPairsPerSlot = 8;
// Pairs of entries sharing a bucket, per slot, beyond which the grid's
// pairs are not looked for: a crowd whose buckets hold hundreds of slots
// finds more pairs than fit anyway, after testing many times as many.
constexpr int kTestsPerSlot = 8 * kPairsPerSlot;
// Lists are made this many slots ahead of the pass (step 4): waiting on the
// shapes' records cost as much as the queries at N = 65,535.
constexpr int kAhead = 4;
// The lists of slots that a cursor keeps room for, each of room for every slot.
constexpr int kCursorLists = kAhead + 2;
// Each level's cells are 2^kLevelShift times as wide as the level below's;
// a shape larger than 3 * 16^23 cells of level 0 stays off the grid.
constexpr int kLevelShift = 4;
constexpr int kLevels = 24;
constexpr uint8_t kOffGrid = 0xff;
// Cell indices are clamped to this magnitude, which no placed box reaches
// (place_box): clamped cells would crowd. The difference of two clamped
// cells fits in 64 bits.
constexpr double kCellLimit = 0x1p61;
// The bins of box sizes: a box's larger side by binary exponent, which lies
// in [-202, 253] for a qualifying shape (bounds.h), offset by kSizeBinZero.
// The bulk is the boxes up to kBulkBins bins above the median's.
constexpr int kSizeBins = 512;
constexpr int kSizeBinZero = 256;
constexpr int kBulkBins = 2;

// A slot's box widened by its margin, its level and the cells it covers
// there. A shape that does not qualify has an infinite box.
struct slot_box {
    double lo_x, hi_x, lo_y, hi_y;
    int64_t cell_x0, cell_y0;
    uint8_t span_x, span_y;  // cells covered beyond the first, on each axis
    uint8_t level;           // kOffGrid: on the list off the grid
};

// A slot in a bucket, with its box less the origin of the cell that it is
// filed for, rounded outwards to float: a bucket is scanned in a cache line
// or two. A float box only widens a box, so boxes found apart as floats are
// apart; two boxes are compared only less the same origin, where the
// subtraction keeps their order.
struct grid_entry {
    float lo_x, hi_x, lo_y, hi_y;
    uint32_t cell_x0, cell_y0;  // the low 32 bits of the slot's first cell
    uint16_t slot;
};

// One level of the grid.
struct grid_level {
    double inverse;  // cells per world unit
    double size;     // world units per cell
    uint32_t base;   // its first bucket
    uint32_t buckets;
    uint32_t width_mask, height_mask, width_shift;
    // This tick's slots on it: how many, their entries, and the box round
    // all of theirs.
    int count;
    uint32_t entry_count;
    double lo_x, hi_x, lo_y, hi_y;
    // The cells of that box; whether they wrap round the buckets, and
    // whether they span fewer than 2^32 on each axis (for the queries).
    int64_t first_x, first_y, last_x, last_y;
    bool wraps, narrow;
};

// The slots j < i that the pass takes for slot i, ascending; all of them
// when slots is null.
struct candidate_list {
    const uint16_t* slots;
    int count;
};

// Where the making of lists (step 3) stands in a run of slots taken in
// ascending order: the lists made ahead, in room of the cursor's own, so
// that runs of one tick are taken on several threads at once.
struct candidate_cursor {
    uint16_t* lists[kAhead + 1];
    uint16_t* spare;
    candidate_list made[kAhead + 1];
    int unbinned_below;  // the slots off the grid below the slot made last
    int end;             // the run's end: no list is made from end on
};

// The sizes of a tick's qualifying boxes (step 2), their larger sides by
// bin: how many, and the sum of the top 32 bits of their significands,
// exact in 64 bits whatever the order they come in, so that workers tally
// apart and add their tallies up to the same sums. Zero between ticks.
struct size_tally {
    uint32_t count[kSizeBins];
    uint64_t sum[kSizeBins];
    int lowest, highest;  // the bins in use, while qualifying > 0
    int qualifying;
};

// A scene's grid, rebuilt by each of its ticks in the same room: grown to
// the largest the scene has been and never released, so that a tick in
// steady state allocates nothing. Each scene has its own (scene_state.h).
struct broad_phase_scratch {
    void* block;
    int capacity;  // slots the block has room for
    slot_box* boxes;
    grid_entry* entries;     // by bucket, each bucket's slots ascending
    uint32_t* bucket_start;  // bucket b's entries are [start[b], start[b + 1])
    uint32_t* found;         // pairs found on the grid, (i << 16) | j
    uint32_t* first_partner;  // slot i's partners j < i are [first[i], first[i + 1])
    uint16_t* partners;
    uint16_t* unbinned;  // slots off the grid, ascending
    grid_level levels[kLevels];
    uint8_t level_list[kLevels];
    int level_count;
    size_tally sizes;  // of this tick's boxes
    uint64_t bucket_tests;  // pairs of entries that share a bucket (fill_buckets)
    // This tick.
    RV_shape** shapes;
    int count;
    bool paired;  // the grid's pairs fitted: partners holds them
    int unbinned_count;
    candidate_cursor cursor;  // the pass's, when one thread takes every slot
};

// The cells that a box covers on one level.
struct cell_span {
    int64_t x0, y0, x1, y1;
};
}  // namespace

// Every array sized by the slot count alone: a slot adds at most kSpan^2
// entries, and each level's buckets are the power of two at or above its
// entries, at least 16.
static std::size_t scratch_bytes(int slots, std::size_t* max_buckets) {
    std::size_t n = static_cast<std::size_t>(slots);
    std::size_t buckets = 2 * n * kSpan * kSpan + 16 * kLevels;
    *max_buckets = buckets;
    return n * sizeof(slot_box) + n * kSpan * kSpan * sizeof(grid_entry) + (buckets + 1) * sizeof(uint32_t) +
           n * kPairsPerSlot * sizeof(uint32_t) + (n + 1) * sizeof(uint32_t) +
           n * kPairsPerSlot * sizeof(uint16_t) + (kCursorLists + 1) * n * sizeof(uint16_t);
}

// A cursor's lists in room for kCursorLists lists of slots slots each.
static void give_cursor_room(candidate_cursor* cursor, uint16_t* room, std::size_t slots) {
    for (int k = 0; k <= kAhead; k++) cursor->lists[k] = room + k * slots;
    cursor->spare = room + (kAhead + 1) * slots;
}

// False when the block cannot grow: the tick then runs all pairs. It grows
// by half again at least, so that a scene growing shape by shape seldom
// asks.
static bool reserve_scratch(broad_phase_scratch& bp, int count) {
    if (count <= bp.capacity) {
        return true;
    }
    int slots = std::min(std::max(count, bp.capacity + bp.capacity / 2), int{UINT16_MAX});
    std::size_t max_buckets;
    void* block = std::malloc(scratch_bytes(slots, &max_buckets));
    if (block == nullptr) {
        return false;
    }
    std::free(bp.block);  // the smaller block; the new one is kept for good
    bp.block = block;
    bp.capacity = slots;
    std::size_t n = static_cast<std::size_t>(slots);
    char* at = static_cast<char*>(block);
    bp.boxes = reinterpret_cast<slot_box*>(at);
    at += n * sizeof(slot_box);
    bp.entries = reinterpret_cast<grid_entry*>(at);
    at += n * kSpan * kSpan * sizeof(grid_entry);
    bp.bucket_start = reinterpret_cast<uint32_t*>(at);
    at += (max_buckets + 1) * sizeof(uint32_t);
    bp.found = reinterpret_cast<uint32_t*>(at);
    at += n * kPairsPerSlot * sizeof(uint32_t);
    bp.first_partner = reinterpret_cast<uint32_t*>(at);
    at += (n + 1) * sizeof(uint32_t);
    bp.partners = reinterpret_cast<uint16_t*>(at);
    at += n * kPairsPerSlot * sizeof(uint16_t);
    bp.unbinned = reinterpret_cast<uint16_t*>(at);
    give_cursor_room(&bp.cursor, bp.unbinned + n, n);
    return true;
}

// A float at or below v, and one at or above it; v finite. The conversion
// moves a value by at most 2^-24 of itself or 2^-150, which the step of
// 2^-22 of v plus 2^-140 taken first (in double, rounded by far less)
// outweighs.
static float float_below(double v) {
    double w = v - (std::fabs(v) * 0x1p-22 + 0x1p-140);
    return w < -static_cast<double>(FLT_MAX) ? -INFINITY : static_cast<float>(std::min(w, static_cast<double>(FLT_MAX)));
}

static float float_above(double v) {
    double w = v + (std::fabs(v) * 0x1p-22 + 0x1p-140);
    return w > static_cast<double>(FLT_MAX) ? INFINITY : static_cast<float>(std::max(w, -static_cast<double>(FLT_MAX)));
}

// Step 1 for a qualifying shape (see the proof in bounds.h): its widened box.
static bool widened_box(const RV_shape* shape, slot_box* b) {
    int n = shape->point_count;
    if (n < 3) {
        return false;
    }
    const RV_vector_2* p = shape->transformed_points;
    double lo_x = p[0].x, hi_x = p[0].x, lo_y = p[0].y, hi_y = p[0].y;
    double magnitude = 0.0;
    double k_squared = 1.0;
    int sign = 0, turns = 0;
    RV_vector_2 e1 = {p[0].x - p[n - 1].x, p[0].y - p[n - 1].y};
    double nn1 = e1.x * e1.x + e1.y * e1.y;
    for (int v = 0; v < n; v++) {
        RV_vector_2 point = p[v], next = p[v + 1 < n ? v + 1 : 0];
        // Written so that NaN fails.
        if (!(std::fabs(point.x) <= kMaxCoordinate && std::fabs(point.y) <= kMaxCoordinate)) {
            return false;
        }
        magnitude = std::max(magnitude, std::max(std::fabs(point.x), std::fabs(point.y)));
        lo_x = std::min(lo_x, point.x);
        hi_x = std::max(hi_x, point.x);
        lo_y = std::min(lo_y, point.y);
        hi_y = std::max(hi_y, point.y);
        RV_vector_2 e2 = {next.x - point.x, next.y - point.y};
        double nn2 = e2.x * e2.x + e2.y * e2.y;
        if (!(nn2 >= kMinEdgeSquared)) {
            return false;
        }
        double left = e1.x * e2.y, right = e1.y * e2.x;
        double cross = left - right;
        double error = (std::fabs(left) + std::fabs(right)) * kCrossErrorShare + kCrossErrorFloor;
        int turn = cross > error ? 1 : cross < -error ? -1 : 0;
        if (turn == 0 || (sign != 0 && turn != sign)) {
            return false;
        }
        sign = turn;
        turns += e1.y < 0.0 && e2.y >= 0.0;
        if (e1.x * e2.x + e1.y * e2.y >= 0.0) {
            k_squared = std::min(k_squared, kRightTurnKSquared);
        } else {
            double sine = std::fabs(cross) - error;
            k_squared = std::min(k_squared, sine * sine / (4.0 * (nn1 * nn2)));
        }
        e1 = e2;
        nn1 = nn2;
    }
    if (turns != 1 || !(k_squared >= kMinKSquared)) {
        return false;
    }
    double margin = kMarginPerMagnitude * magnitude / std::sqrt(k_squared) * (1.0 + kSineExcessCover);
    b->lo_x = lo_x - margin;
    b->hi_x = hi_x + margin;
    b->lo_y = lo_y - margin;
    b->hi_y = hi_y + margin;
    return true;
}

// ---- The cells ----

// The cell of a coordinate on a level, clamped: the clamp keeps the index
// growing with the coordinate, so boxes that meet share a cell, clamped or
// not.
[[gnu::always_inline]] static inline int64_t cell_of(double v, const grid_level& level) {
    return static_cast<int64_t>(std::max(-kCellLimit, std::min(std::floor(v * level.inverse), kCellLimit)));
}

[[gnu::always_inline]] static inline cell_span cells_on(const slot_box& b, const grid_level& level) {
    return {cell_of(b.lo_x, level), cell_of(b.lo_y, level), cell_of(b.hi_x, level), cell_of(b.hi_y, level)};
}

// The origin of a cell on one axis: the same double wherever it is asked.
static double cell_origin(int64_t cell, const grid_level& level) {
    return static_cast<double>(cell) * level.size;
}

static uint32_t bucket_of(const grid_level& level, uint32_t x, uint32_t y) {
    return level.base + ((x & level.width_mask) | (y & level.height_mask) << level.width_shift);
}

// The larger of two cells given by their low 32 bits, when they are less
// than 2^31 apart: true of the first cells of two boxes that share a cell.
static uint32_t later_cell(uint32_t a, uint32_t b) {
    return static_cast<int32_t>(a - b) >= 0 ? a : b;
}

// A slot kept off the grid.
static bool off_grid(const slot_box& b) {
    return b.level == kOffGrid;
}

// Whether two float boxes meet.
static bool boxes_meet(const grid_entry& a, const grid_entry& b) {
    return !(b.lo_x > a.hi_x || a.lo_x > b.hi_x || b.lo_y > a.hi_y || a.lo_y > b.hi_y);
}

// Whether two boxes meet; an infinite box meets every box.
static bool boxes_meet(const slot_box& a, const slot_box& b) {
    return !(b.lo_x > a.hi_x || a.lo_x > b.hi_x || b.lo_y > a.hi_y || a.lo_y > b.hi_y);
}

static bool boxes_meet(const slot_box& a, const grid_level& b) {
    return !(b.lo_x > a.hi_x || a.lo_x > b.hi_x || b.lo_y > a.hi_y || a.lo_y > b.hi_y);
}

// ---- Steps 1 and 2: the boxes, the levels and the buckets ----

// The bin of a positive finite size: its binary exponent, offset.
static int size_bin(double size) {
    uint64_t bits;
    std::memcpy(&bits, &size, sizeof bits);
    return static_cast<int>(bits >> 52) - 1023 + kSizeBinZero;
}

// A qualifying box's larger side, size, in its bin.
static void tally_size(size_tally* t, double size) {
    int bin = size_bin(size);
    uint64_t bits;
    std::memcpy(&bits, &size, sizeof bits);
    t->count[bin]++;
    t->sum[bin] += ((bits & 0xfffffffffffffull) | 0x10000000000000ull) >> 21;
    t->lowest = t->qualifying == 0 ? bin : std::min(t->lowest, bin);
    t->highest = t->qualifying == 0 ? bin : std::max(t->highest, bin);
    t->qualifying++;
}

// from's sizes added to into's, and from left at zero.
static void add_tally(size_tally* into, size_tally* from) {
    if (from->qualifying == 0) return;
    for (int bin = from->lowest; bin <= from->highest; bin++) {
        into->count[bin] += from->count[bin];
        into->sum[bin] += from->sum[bin];
        from->count[bin] = 0;
        from->sum[bin] = 0;
    }
    into->lowest = into->qualifying == 0 ? from->lowest : std::min(into->lowest, from->lowest);
    into->highest = into->qualifying == 0 ? from->highest : std::max(into->highest, from->highest);
    into->qualifying += from->qualifying;
    from->qualifying = 0;
}

// Step 1 for one slot: its widened box, or an infinite one; the size of a
// qualifying box goes into sizes.
static void box_slot(broad_phase_scratch& bp, RV_scene* scene, int i, size_tally* sizes) {
    slot_box& b = bp.boxes[i];
    if (widened_box(scene->shapes[i], &b)) {
        tally_size(sizes, std::max(b.hi_x - b.lo_x, b.hi_y - b.lo_y));
    } else {
        b.lo_x = b.lo_y = -INFINITY;
        b.hi_x = b.hi_y = INFINITY;
    }
}

// Step 1 for every slot; returns how many qualify.
static int box_slots(broad_phase_scratch& bp, RV_scene* scene, int count) {
    for (int i = 0; i < count; i++) box_slot(bp, scene, i, &bp.sizes);
    return bp.sizes.qualifying;
}

// Level 0's cells per world unit: half the reciprocal of the bulk's mean
// box (step 2). Any positive size is correct. Leaves the bins at zero.
static double bulk_inverse(broad_phase_scratch& bp, int qualifying) {
    if (qualifying == 0) return 1.0;
    size_tally& t = bp.sizes;
    int median = t.lowest;
    for (uint32_t below = 0; 2 * (below + t.count[median]) < static_cast<uint32_t>(qualifying); median++) {
        below += t.count[median];
    }
    uint32_t bulk = 0;
    double sum = 0.0;
    for (int bin = t.lowest; bin <= t.highest; bin++) {
        if (bin <= median + kBulkBins) {
            bulk += t.count[bin];
            // Below 2^48, so exact in a double; the scaling is exact too.
            sum += std::ldexp(static_cast<double>(t.sum[bin]), bin - kSizeBinZero - 31);
        }
        t.count[bin] = 0;
        t.sum[bin] = 0;
    }
    t.qualifying = 0;
    return bulk / (2.0 * sum);
}

// The level, lowest first, on which a box covers at most kSpan cells on
// each axis, into b; false when none does. No placed box reaches the clamp:
// its margin is at least 2^-47 of its coordinates (bounds.h), so its
// coordinates are within 2^46 times its size of the origin, and it covers
// at most kSpan cells, so its cells lie within 2^49 of cell 0. Clamped, a
// box far from tiny cells would seem to cover one: such a level does not
// take it.
static bool clamps(const cell_span& c) {
    constexpr int64_t limit = static_cast<int64_t>(kCellLimit);
    return c.x0 <= -limit || c.y0 <= -limit || c.x1 >= limit || c.y1 >= limit;
}

static bool place_box(broad_phase_scratch& bp, slot_box& b) {
    int m = 0;
    cell_span c = cells_on(b, bp.levels[0]);
    if (c.x1 - c.x0 >= kSpan || c.y1 - c.y0 >= kSpan || clamps(c)) {
        // Each level up divides the span by 16: from where it falls to kSpan - 1.
        double span = std::max(b.hi_x - b.lo_x, b.hi_y - b.lo_y) * bp.levels[0].inverse;
        while (span > kSpan - 1 && m + 1 < kLevels) {
            span *= 1.0 / (1 << kLevelShift);
            m++;
        }
        for (;; m++) {
            if (m == kLevels) return false;
            c = cells_on(b, bp.levels[m]);
            if (c.x1 - c.x0 < kSpan && c.y1 - c.y0 < kSpan && !clamps(c)) break;
        }
    }
    b.cell_x0 = c.x0;
    b.cell_y0 = c.y0;
    b.span_x = static_cast<uint8_t>(c.x1 - c.x0);
    b.span_y = static_cast<uint8_t>(c.y1 - c.y0);
    b.level = static_cast<uint8_t>(m);
    return true;
}

// A level's tally of its slots, empty.
static void clear_tally(grid_level& level) {
    level.count = 0;
    level.entry_count = 0;
    level.lo_x = level.lo_y = INFINITY;
    level.hi_x = level.hi_y = -INFINITY;
}

// A placed box in its level's tally. Its count and entries are whole
// numbers, and of the box round the level's boxes only the cells and the
// comparisons are used, which no sign of a zero changes: the tallies of
// several workers add up to the same level in any order.
static void tally_box(grid_level& level, const slot_box& b) {
    level.count++;
    level.entry_count += (b.span_x + 1u) * (b.span_y + 1u);
    level.lo_x = std::min(level.lo_x, b.lo_x);
    level.hi_x = std::max(level.hi_x, b.hi_x);
    level.lo_y = std::min(level.lo_y, b.lo_y);
    level.hi_y = std::max(level.hi_y, b.hi_y);
}

static void add_level_tally(grid_level& into, const grid_level& from) {
    into.count += from.count;
    into.entry_count += from.entry_count;
    into.lo_x = std::min(into.lo_x, from.lo_x);
    into.hi_x = std::max(into.hi_x, from.hi_x);
    into.lo_y = std::min(into.lo_y, from.lo_y);
    into.hi_y = std::max(into.hi_y, from.hi_y);
}

// Step 2, the levels' cells: level 0's at 1 / inverse world units, each
// level's tally empty.
static void set_levels(broad_phase_scratch& bp, double inverse) {
    // Powers of two apart, exactly: no level is near the ends of the range.
    double size = 1.0 / inverse;
    for (int m = 0; m < kLevels; m++) {
        grid_level& level = bp.levels[m];
        level.inverse = inverse;
        level.size = size;
        inverse *= 1.0 / (1 << kLevelShift);
        size *= 1 << kLevelShift;
        clear_tally(level);
    }
}

// Step 2 for one slot: on its level, tallied in levels, or off the grid
// (false).
static bool place_slot(broad_phase_scratch& bp, int i, grid_level* levels) {
    slot_box& b = bp.boxes[i];
    if (b.lo_x > -INFINITY && place_box(bp, b)) {
        tally_box(levels[b.level], b);
        return true;
    }
    b.level = kOffGrid;
    return false;
}

// The levels that hold slots, lowest first.
static void list_levels(broad_phase_scratch& bp) {
    bp.level_count = 0;
    for (int m = 0; m < kLevels; m++) {
        if (bp.levels[m].count > 0) bp.level_list[bp.level_count++] = static_cast<uint8_t>(m);
    }
}

// Step 2, the levels: each qualifying slot on its level, the others off the
// grid; each level's count, entries, cells and box.
static void place_slots(broad_phase_scratch& bp, int count, double inverse) {
    set_levels(bp, inverse);
    int unbinned = 0;
    for (int i = 0; i < count; i++) {
        if (!place_slot(bp, i, bp.levels)) bp.unbinned[unbinned++] = static_cast<uint16_t>(i);
    }
    bp.unbinned_count = unbinned;
    list_levels(bp);
}

// Step 2, the buckets of one level from base on: the occupied cells where
// they fit in about one bucket per entry, else the cells wrapped round a
// torus of that size. Either way at least kSpan by kSpan, so the cells of
// one shape never share one. Returns the number of buckets.
static uint32_t size_buckets(grid_level& level, uint32_t base) {
    uint32_t budget = 16;
    while (budget < level.entry_count) budget <<= 1;
    // The cells of the box round the level's boxes: from the least of their
    // first cells to the greatest of their last. Differences of cells inside
    // the clamp fit in 64 bits unsigned.
    level.first_x = cell_of(level.lo_x, level);
    level.first_y = cell_of(level.lo_y, level);
    level.last_x = cell_of(level.hi_x, level);
    level.last_y = cell_of(level.hi_y, level);
    uint64_t range_x = static_cast<uint64_t>(level.last_x) - static_cast<uint64_t>(level.first_x) + 1;
    uint64_t range_y = static_cast<uint64_t>(level.last_y) - static_cast<uint64_t>(level.first_y) + 1;
    uint32_t width = kSpan, height = kSpan;
    while (width < budget && width < range_x) width <<= 1;
    while (height < budget && height < range_y) height <<= 1;
    while (static_cast<uint64_t>(width) * height > budget) {
        if (width >= height) {
            width >>= 1;
        } else {
            height >>= 1;
        }
    }
    level.wraps = range_x > width || range_y > height;
    level.narrow = range_x <= 0x100000000 && range_y <= 0x100000000;
    level.base = base;
    level.buckets = width * height;
    level.width_mask = width - 1;
    level.height_mask = height - 1;
    level.width_shift = static_cast<uint32_t>(__builtin_ctz(width));
    return level.buckets;
}

// Calls at(bucket) for the bucket of each cell that slot i's box covers on
// its level; nothing for a slot off the grid.
template <class At>
[[gnu::always_inline]] static inline void for_each_cell(const broad_phase_scratch& bp, int i, At&& at) {
    const slot_box& b = bp.boxes[i];
    if (off_grid(b)) return;
    const grid_level& level = bp.levels[b.level];
    for (int64_t y = b.cell_y0; y <= b.cell_y0 + b.span_y; y++) {
        for (int64_t x = b.cell_x0; x <= b.cell_x0 + b.span_x; x++) {
            at(bucket_of(level, static_cast<uint32_t>(x), static_cast<uint32_t>(y)));
        }
    }
}

// Calls put(bucket, entry) for each cell that slot i's box covers on its
// level, the entry's box less that cell's origin; nothing for a slot off
// the grid.
template <class Put>
[[gnu::always_inline]] static inline void for_each_entry(const broad_phase_scratch& bp, int i, Put&& put) {
    const slot_box& b = bp.boxes[i];
    if (off_grid(b)) return;
    const grid_level& level = bp.levels[b.level];
    float lo_x[kSpan], hi_x[kSpan];
    for (int x = 0; x <= b.span_x; x++) {
        double origin_x = cell_origin(b.cell_x0 + x, level);
        lo_x[x] = float_below(b.lo_x - origin_x);
        hi_x[x] = float_above(b.hi_x - origin_x);
    }
    grid_entry entry = {0, 0, 0, 0, static_cast<uint32_t>(b.cell_x0), static_cast<uint32_t>(b.cell_y0),
                        static_cast<uint16_t>(i)};
    for (int y = 0; y <= b.span_y; y++) {
        double origin_y = cell_origin(b.cell_y0 + y, level);
        entry.lo_y = float_below(b.lo_y - origin_y);
        entry.hi_y = float_above(b.hi_y - origin_y);
        for (int x = 0; x <= b.span_x; x++) {
            entry.lo_x = lo_x[x];
            entry.hi_x = hi_x[x];
            put(bucket_of(level, static_cast<uint32_t>(b.cell_x0 + x), static_cast<uint32_t>(b.cell_y0 + y)), entry);
        }
    }
}

// Step 2, the listing: a counting sort of the entries by bucket, slots
// ascending in each, each entry's box less its cell's origin.
static void fill_buckets(broad_phase_scratch& bp, int count, uint32_t buckets) {
    uint32_t* start = bp.bucket_start;
    std::memset(start, 0, (buckets + 1) * sizeof(uint32_t));
    uint64_t tests = 0;  // each entry meets those before it in its bucket
    for (int i = 0; i < count; i++) {
        for_each_cell(bp, i, [start, &tests](uint32_t bucket) { tests += start[bucket + 1]++; });
    }
    bp.bucket_tests = tests;
    for (uint32_t k = 0; k < buckets; k++) {
        start[k + 1] += start[k];
    }
    // start[b] runs ahead while filling, up to where bucket b + 1 begins;
    // moved back by one bucket afterwards.
    for (int i = 0; i < count; i++) {
        for_each_entry(bp, i, [&bp, start](uint32_t bucket, const grid_entry& entry) {
            bp.entries[start[bucket]++] = entry;
        });
    }
    std::memmove(start + 1, start, buckets * sizeof(uint32_t));
    start[0] = 0;
}

// ---- Step 3: the pairs ----

// Calls take(t) for each slot t < limit on one level whose box meets a,
// where a covers cells c on that level, once for each such t: in the first
// cell that the two boxes share (the one cell (x, y) of a's with the first
// cells' later x and later y; two boxes that share no cell meet in none, or
// one, as boxes apart). Stops, and returns false, where take does.
template <class Take>
static bool read_level(const broad_phase_scratch& bp, const slot_box& a, const cell_span& c, const grid_level& level,
                       int limit, Take&& take) {
    const uint32_t first_x = static_cast<uint32_t>(c.x0), first_y = static_cast<uint32_t>(c.y0);
    for (int64_t y = c.y0; y <= c.y1; y++) {
        double origin_y = cell_origin(y, level);
        double lo_y = a.lo_y - origin_y, hi_y = a.hi_y - origin_y;
        for (int64_t x = c.x0; x <= c.x1; x++) {
            double origin_x = cell_origin(x, level);
            double lo_x = a.lo_x - origin_x, hi_x = a.hi_x - origin_x;
            uint32_t b = bucket_of(level, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
            for (uint32_t e = bp.bucket_start[b], end = bp.bucket_start[b + 1]; e < end; e++) {
                const grid_entry& f = bp.entries[e];
                if (f.slot >= limit) break;
                bool first_shared = static_cast<uint32_t>(x) == later_cell(first_x, f.cell_x0) &&
                                    static_cast<uint32_t>(y) == later_cell(first_y, f.cell_y0);
                bool meet = !(f.lo_x > hi_x || lo_x > f.hi_x || f.lo_y > hi_y || lo_y > f.hi_y);
                if (first_shared && meet && !take(static_cast<int>(f.slot))) return false;
            }
        }
    }
    return true;
}

// Step 3 in bucket b of a level, whose entries end at end: every pair of
// its slots whose boxes meet and whose first shared cell is in b, (later
// slot << 16) | earlier slot, handed to take until it returns false (then
// false).
template <class Take>
[[gnu::always_inline]] static inline bool pairs_in_bucket(const broad_phase_scratch& bp, const grid_level& level,
                                                          uint32_t b, uint32_t end, Take&& take) {
    for (uint32_t p = bp.bucket_start[b]; p < end; p++) {
        const grid_entry& e = bp.entries[p];
        for (uint32_t q = p + 1; q < end; q++) {
            const grid_entry& f = bp.entries[q];
            // Both cover that cell, and no cell of either shares its
            // bucket with another of its cells.
            uint32_t x = later_cell(e.cell_x0, f.cell_x0), y = later_cell(e.cell_y0, f.cell_y0);
            if (bucket_of(level, x, y) == b && boxes_meet(e, f)) {
                if (!take(static_cast<uint32_t>(f.slot) << 16 | e.slot)) return false;  // e.slot < f.slot
            }
        }
    }
    return true;
}

// Step 3 across levels for slot s: its pairs with the slots of every higher
// level, read from that level's cells, likewise.
template <class Take>
[[gnu::always_inline]] static inline bool pairs_above(const broad_phase_scratch& bp, int s, int count, Take&& take) {
    const slot_box& a = bp.boxes[s];
    if (off_grid(a)) return true;
    for (int l = bp.level_count - 1; l >= 0 && bp.level_list[l] > a.level; l--) {
        const grid_level& level = bp.levels[bp.level_list[l]];
        if (!boxes_meet(a, level)) continue;
        bool fitted = read_level(bp, a, cells_on(a, level), level, count, [&](int t) {
            return take(static_cast<uint32_t>(std::max(s, t)) << 16 | static_cast<uint32_t>(std::min(s, t)));
        });
        if (!fitted) return false;
    }
    return true;
}

// Step 3 on the grid: every pair of binned slots whose boxes meet, on one
// level bucket by bucket in memory order, across levels by the lower
// slot's reading of the higher level, each counted in the first cell the
// two share, filed by its later slot. False when they do not fit.
static bool find_pairs(broad_phase_scratch& bp, int count) {
    uint32_t* found = bp.found;
    const uint32_t room = static_cast<uint32_t>(count) * kPairsPerSlot;
    uint32_t pairs = 0;
    auto take = [&](uint32_t pair) {
        if (pairs == room) return false;
        found[pairs++] = pair;
        return true;
    };
    if (bp.bucket_tests > static_cast<uint64_t>(count) * kTestsPerSlot) return false;
    for (int l = 0; l < bp.level_count; l++) {
        const grid_level level = bp.levels[bp.level_list[l]];  // a copy: found[] stores cannot reach it
        for (uint32_t b = level.base; b < level.base + level.buckets; b++) {
            if (!pairs_in_bucket(bp, level, b, bp.bucket_start[b + 1], take)) return false;
        }
    }
    if (bp.level_count > 1) {
        for (int s = 0; s < count; s++) {
            if (!pairs_above(bp, s, count, take)) return false;
        }
    }
    // Filed by the later slot; each slot's partners are sorted when asked.
    uint32_t* first = bp.first_partner;
    std::memset(first, 0, (static_cast<std::size_t>(count) + 1) * sizeof(uint32_t));
    for (uint32_t k = 0; k < pairs; k++) first[(found[k] >> 16) + 1]++;
    for (int i = 0; i < count; i++) first[i + 1] += first[i];
    for (uint32_t k = 0; k < pairs; k++) bp.partners[first[found[k] >> 16]++] = static_cast<uint16_t>(found[k]);
    std::memmove(first + 1, first, static_cast<std::size_t>(count) * sizeof(uint32_t));
    first[0] = 0;
    return true;
}

// Steps 1 and 2, and the pairs of step 3 found on the grid. False when the
// pass is to run all pairs.
static bool broad_phase_build(broad_phase_scratch& bp, RV_scene* scene) {
    int count = scene->shape_count;
    if (count < kMinShapes || !reserve_scratch(bp, count)) {
        return false;
    }
    int qualifying = box_slots(bp, scene, count);
    place_slots(bp, count, bulk_inverse(bp, qualifying));
    uint32_t buckets = 0;
    for (int l = 0; l < bp.level_count; l++) {
        buckets += size_buckets(bp.levels[bp.level_list[l]], buckets);
    }
    fill_buckets(bp, count, buckets);
    bp.paired = find_pairs(bp, count);
    bp.shapes = scene->shapes;
    bp.count = count;
    return true;
}

// Slots, or slots with a bit beside them, ascending: short lists by insertion.
template <class Slot>
static void sort_slots(Slot* slots, int count) {
    if (count > 32) {
        std::sort(slots, slots + count);
        return;
    }
    for (int a = 1; a < count; a++) {
        Slot v = slots[a];
        int b = a;
        for (; b > 0 && slots[b - 1] > v; b--) slots[b] = slots[b - 1];
        slots[b] = v;
    }
}

// The slots below s whose boxes meet s's, tested one by one.
static candidate_list scan_below(broad_phase_scratch& bp, int s, const slot_box& a, uint16_t* list) {
    int count = 0;
    for (int j = 0; j < s; j++) {
        if (boxes_meet(a, bp.boxes[j])) {
            __builtin_prefetch(bp.shapes[j]);
            list[count++] = static_cast<uint16_t>(j);
        }
    }
    return {list, count};
}

// The slots below s on the grid whose boxes meet a, slot s's box, read from
// its cells on every level into found, each counted in the first cell the
// two share, as find_pairs counts them; returns how many, or -1 where that
// would read more cells and entries than there are slots below s.
static int read_cells(broad_phase_scratch& bp, int unbinned_below, int s, const slot_box& a, uint16_t* found) {
    double cost = unbinned_below;
    for (int l = 0; l < bp.level_count; l++) {
        cell_span c = cells_on(a, bp.levels[bp.level_list[l]]);
        cost += (static_cast<double>(c.x1 - c.x0) + 1) * (static_cast<double>(c.y1 - c.y0) + 1);
    }
    if (cost >= s) return -1;
    for (int l = 0; l < bp.level_count; l++) {
        const grid_level& level = bp.levels[bp.level_list[l]];
        cell_span c = cells_on(a, level);
        for (int64_t y = c.y0; y <= c.y1; y++) {
            for (int64_t x = c.x0; x <= c.x1; x++) {
                uint32_t b = bucket_of(level, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
                cost += bp.bucket_start[b + 1] - bp.bucket_start[b];
            }
        }
    }
    if (cost >= s) return -1;
    int count = 0;
    for (int l = 0; l < bp.level_count; l++) {
        const grid_level& level = bp.levels[bp.level_list[l]];
        read_level(bp, a, cells_on(a, level), level, s, [&](int t) {
            found[count++] = static_cast<uint16_t>(t);
            return true;
        });
    }
    return count;
}

// The count slots of found, ascending, merged into list with the slots off
// the grid below s whose boxes meet a, ascending already.
static candidate_list merge_unbinned(broad_phase_scratch& bp, int unbinned_below, const slot_box& a,
                                     const uint16_t* found, int count, uint16_t* list) {
    int total = 0, g = 0;
    for (int u = 0; u < unbinned_below; u++) {
        int j = bp.unbinned[u];
        if (!boxes_meet(a, bp.boxes[j])) continue;
        __builtin_prefetch(bp.shapes[j]);
        while (g < count && found[g] < j) list[total++] = found[g++];
        list[total++] = static_cast<uint16_t>(j);
    }
    while (g < count) list[total++] = found[g++];
    return {list, total};
}

// Step 3 for slot s, into list; a cursor's slots are made in ascending
// order. Writes only the cursor's room and the partners of s.
static candidate_list make_candidates(broad_phase_scratch& bp, candidate_cursor* cursor, int s, uint16_t* list) {
    const slot_box& a = bp.boxes[s];
    int& unbinned_below = cursor->unbinned_below;
    while (unbinned_below < bp.unbinned_count && bp.unbinned[unbinned_below] < s) {
        unbinned_below++;
    }
    if (!(a.lo_x > -INFINITY)) {
        return {nullptr, s};  // does not qualify: every slot below
    }
    if (off_grid(a)) {
        return scan_below(bp, s, a, list);
    }
    uint16_t* found;
    int count;
    if (bp.paired) {
        found = bp.partners + bp.first_partner[s];
        count = static_cast<int>(bp.first_partner[s + 1] - bp.first_partner[s]);
    } else {
        // Too many pairs to file: s's cells on every level are read now,
        // unless there are more of them and their entries than slots below s.
        found = cursor->spare;
        count = read_cells(bp, unbinned_below, s, a, found);
        if (count < 0) return scan_below(bp, s, a, list);
    }
    sort_slots(found, count);
    for (int c = 0; c < count; c++) __builtin_prefetch(bp.shapes[found[c]]);
    if (bp.paired && unbinned_below == 0) {
        return {found, count};  // stays put until the next tick; spare does not
    }
    return merge_unbinned(bp, unbinned_below, a, found, count, list);
}

// The grid's lines that slot s will read on its own level.
static void prefetch_buckets(broad_phase_scratch& bp, int s) {
    for_each_cell(bp, s, [&bp](uint32_t b) { __builtin_prefetch(&bp.bucket_start[b]); });
}

static void prefetch_entries(broad_phase_scratch& bp, int s) {
    for_each_cell(bp, s, [&bp](uint32_t b) {
        const char* first = reinterpret_cast<const char*>(&bp.entries[bp.bucket_start[b]]);
        const char* end = reinterpret_cast<const char*>(&bp.entries[bp.bucket_start[b + 1]]);
        for (const char* line = first; line < end && line < first + 256; line += 64) __builtin_prefetch(line);
    });
}

// Step 3 for the slots first to end - 1, asked in turn after
// broad_phase_build: the cursor set at first, with the first lists made.
static void begin_candidates(broad_phase_scratch& bp, candidate_cursor* cursor, int first, int end) {
    cursor->end = end;
    cursor->unbinned_below =
        static_cast<int>(std::lower_bound(bp.unbinned, bp.unbinned + bp.unbinned_count, first) - bp.unbinned);
    for (int s = first; s < first + kAhead && s < end; s++) {
        cursor->made[s % (kAhead + 1)] = make_candidates(bp, cursor, s, cursor->lists[s % (kAhead + 1)]);
    }
}

// Asked for first, first + 1, ... in turn after begin_candidates. Each
// call makes the list kAhead slots ahead, fetching the records of its
// shapes as it finds them, fetches the points of the shapes in the list
// half as far ahead, whose records came in by now, and the grid's lines of
// slots further ahead: their buckets' bounds, then their first entries.
static candidate_list broad_phase_candidates(broad_phase_scratch& bp, candidate_cursor* cursor, int i) {
    const int end = cursor->end;
    int ahead = i + kAhead;
    if (ahead < end) {
        candidate_list& next = cursor->made[ahead % (kAhead + 1)];
        next = make_candidates(bp, cursor, ahead, cursor->lists[ahead % (kAhead + 1)]);
        __builtin_prefetch(bp.shapes[ahead]);
    }
    int half = i + kAhead / 2;
    if (half < end) {
        const candidate_list& soon = cursor->made[half % (kAhead + 1)];
        __builtin_prefetch(bp.shapes[half]->transformed_points);
        if (soon.slots != nullptr) {
            for (int c = 0; c < soon.count; c++) __builtin_prefetch(bp.shapes[soon.slots[c]]->transformed_points);
        }
    }
    if (!bp.paired) {
        if (ahead + 2 < end) prefetch_entries(bp, ahead + 2);
        if (ahead + 4 < end) prefetch_buckets(bp, ahead + 4);
    }
    return cursor->made[i % (kAhead + 1)];
}
