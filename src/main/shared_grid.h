// The broad phase's grid built by the workers of a shared tick, to the
// very grid of broad_phase_build: the boxes as the motion step moves the
// slots, then the levels, the buckets and the pairs in stages over chunks
// of slots or of buckets. May use the broad phase, the workers and the
// shared pass's chunks.
#pragma once

#include "broad_phase.h"
#include "shared_pass.h"
#include "workers.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// Plan, with broad_phase_build's steps:
//  1. Each slot's box as its worker moves it; the sizes tallied per worker
//     and added up, exact in any order (size_tally).
//  2. Each slot placed on its level by chunks, each worker tallying its
//     levels and each chunk listing its slots off the grid, in order; the
//     tallies added up and the lists closed up in chunk order. Then a sort
//     in two rounds, without atomics, whose every write stays in a part of
//     its own: the buckets in runs of 2^kRunShift, each chunk of slots
//     counts its entries in each run, and from those counts writes its
//     entries, with their buckets, where the chunks before it in that run
//     end; each run then sorts its entries into its buckets by counting.
//     Chunks in order, and slots in order in each, keep every bucket's
//     slots ascending: the entries are broad_phase_build's, in its order.
//  3. The pairs of a run's buckets found by the run's worker, and those
//     across levels slot by slot, each into its worker's room; when all
//     fit, filed by their later slot in two rounds again, the chunks of
//     slots standing for the runs. Each slot's partners are sorted when the
//     pass asks (make_candidates), so their order within a slot is free.

namespace {
// A worker's part of the build, kept from tick to tick: its tallies, zero
// between ticks, and the pairs it found.
struct alignas(64) grid_worker {
    size_tally sizes;
    grid_level levels[kLevels];  // the tallies alone, once set
    bool levels_set;
    uint32_t* pairs;
    std::size_t pair_count, pair_room;
};

// An entry on its way to its bucket.
struct bucket_entry {
    uint32_t bucket;
    grid_entry entry;
};

// One tick's build.
struct grid_job {
    broad_phase_scratch* bp;
    RV_scene* scene;
    int count;
    slot_chunks slots;  // chunks of slots
    slot_chunks rooms;  // the workers' rooms, one a chunk
    std::atomic<bool> over;  // the pairs do not fit: the pass reads cells
    std::atomic<uint64_t> bucket_tests;  // pairs of entries sharing a bucket, of the runs counted
    int unbinned[kMaxWorkers * kChunksPerWorker];  // slots off the grid, per chunk of slots
    // Step 2's sort: runs of 2^run_shift buckets; each chunk of slots' place
    // in each run (its count, then where it writes), a row a chunk.
    uint32_t buckets;
    slot_chunks runs;
    int run_shift;
    uint32_t* places;     // chunk_count rows of runs.count
    uint32_t* run_first;  // runs.count + 1: each run's first entry
};
}  // namespace

// Only the tick that holds the workers uses these (workers.h).
static grid_worker grid_workers[kMaxWorkers];
static uint32_t* bucket_cursor;  // where each bucket's next entry goes, in its run's sort
static std::size_t bucket_cursor_room;
static bucket_entry* entries_on_the_way;
static std::size_t entries_on_the_way_room;
static uint32_t* pairs_on_the_way;
static std::size_t pairs_on_the_way_room;
static uint32_t* run_places;  // the job's places and run_first
static std::size_t run_places_room;

// Buckets per run: a run's counts and cursors stay in a core's cache.
constexpr int kRunShift = 10;
// Runs at most; larger grids take longer runs.
constexpr uint32_t kMaxRuns = 256;

// The grid's room for this tick, and the job; false when there is no grid
// (too few shapes, or no room): the pass then takes all pairs.
static bool begin_grid_job(grid_job* job, broad_phase_scratch* bp, RV_scene* scene, int workers) {
    int count = scene->shape_count;
    if (!build::broad_phase || bp == nullptr || count < kMinShapes || !reserve_scratch(*bp, count)) return false;
    job->bp = bp;
    job->scene = scene;
    job->count = count;
    cut_into_chunks(&job->slots, count, workers);
    job->over.store(false, std::memory_order_relaxed);
    job->bucket_tests.store(0, std::memory_order_relaxed);
    return true;
}

// Step 1 for slots first to end - 1, on worker's tally: with the motion step.
static void box_chunk(grid_job* job, int worker, int first, int end) {
    for (int i = first; i < end; i++) box_slot(*job->bp, job->scene, i, &grid_workers[worker].sizes);
}

// A stage over chunks of slots or of buckets: each(job, worker, chunk,
// first, end) for every chunk a worker takes.
template <void (*Each)(grid_job*, int, int, int, int), slot_chunks grid_job::*Chunks>
static void grid_stage(void* context, int worker) {
    grid_job* job = static_cast<grid_job*>(context);
    take_chunks(&(job->*Chunks), [job, worker](int c, int first, int end) { Each(job, worker, c, first, end); });
}

template <void (*Each)(grid_job*, int, int, int, int), slot_chunks grid_job::*Chunks>
static void run_grid_stage(grid_job* job, const worker_lease& lease) {
    (job->*Chunks).next.store(0, std::memory_order_relaxed);
    run_stage(lease, grid_stage<Each, Chunks>, job);
}

static void place_chunk(grid_job* job, int worker, int c, int first, int end) {
    grid_worker& w = grid_workers[worker];
    if (!w.levels_set) {
        for (grid_level& level : w.levels) clear_tally(level);
        w.levels_set = true;
    }
    broad_phase_scratch& bp = *job->bp;
    int off = 0;
    for (int i = first; i < end; i++) {
        if (!place_slot(bp, i, w.levels)) bp.unbinned[first + off++] = static_cast<uint16_t>(i);
    }
    job->unbinned[c] = off;
}

// Round one of the sort: this chunk's entries in each run.
static void count_chunk(grid_job* job, int, int c, int first, int end) {
    uint32_t* places = job->places + static_cast<std::size_t>(c) * job->runs.count;
    std::memset(places, 0, static_cast<std::size_t>(job->runs.count) * sizeof(uint32_t));
    const int shift = job->run_shift;
    for (int i = first; i < end; i++) {
        for_each_cell(*job->bp, i, [places, shift](uint32_t b) { places[b >> shift]++; });
    }
}

// Round one, once the counts are places: the chunk's entries, with their
// buckets, each where its chunk's part of its run goes on.
static void send_chunk(grid_job* job, int, int c, int first, int end) {
    uint32_t* places = job->places + static_cast<std::size_t>(c) * job->runs.count;
    const int shift = job->run_shift;
    for (int i = first; i < end; i++) {
        for_each_entry(*job->bp, i, [places, shift](uint32_t b, const grid_entry& entry) {
            entries_on_the_way[places[b >> shift]++] = {b, entry};
        });
    }
}

static bool keep_pair(grid_job* job, grid_worker& w, uint32_t pair);

// Round two for each run this worker takes: its entries into its buckets
// by counting, in the order they came, then the pairs in those buckets.
// Each bucket ends where its cursor stops: the next bucket's start may be
// the next run's, which another worker writes.
static void run_chunk(grid_job* job, int worker, int, int first, int end) {
    broad_phase_scratch& bp = *job->bp;
    grid_worker& w = grid_workers[worker];
    uint32_t* start = bp.bucket_start;
    for (int r = first; r < end; r++) {
        uint32_t b0 = static_cast<uint32_t>(r) << job->run_shift;
        uint32_t b1 = std::min(job->buckets, b0 + (uint32_t{1} << job->run_shift));
        const bucket_entry* from = entries_on_the_way + job->run_first[r];
        const bucket_entry* to = entries_on_the_way + job->run_first[r + 1];
        std::memset(start + b0, 0, (b1 - b0) * sizeof(uint32_t));
        uint64_t tests = 0;  // as fill_buckets counts them
        for (const bucket_entry* e = from; e < to; e++) tests += start[e->bucket]++;
        // The run that takes the sum past find_pairs' limit stops the search
        // for pairs: a crowd is spared it, as on one thread.
        uint64_t so_far = job->bucket_tests.fetch_add(tests, std::memory_order_relaxed) + tests;
        if (so_far > static_cast<uint64_t>(job->count) * kTestsPerSlot) job->over.store(true, std::memory_order_relaxed);
        uint32_t at = job->run_first[r];
        for (uint32_t b = b0; b < b1; b++) {
            uint32_t n = start[b];
            start[b] = bucket_cursor[b] = at;
            at += n;
        }
        for (const bucket_entry* e = from; e < to; e++) bp.entries[bucket_cursor[e->bucket]++] = e->entry;
        int l = 0;
        grid_level level = bp.levels[bp.level_list[0]];  // a copy: the pairs' stores cannot reach it
        for (uint32_t b = b0; b < b1 && !job->over.load(std::memory_order_relaxed); b++) {
            while (b >= level.base + level.buckets) level = bp.levels[bp.level_list[++l]];
            pairs_in_bucket(bp, level, b, bucket_cursor[b], [&](uint32_t pair) { return keep_pair(job, w, pair); });
        }
    }
}

// A pair into the worker's room; false when it cannot take more, or the
// pairs no longer fit.
static bool keep_pair(grid_job* job, grid_worker& w, uint32_t pair) {
    if (w.pair_count == w.pair_room) {
        std::size_t room = std::max<std::size_t>(w.pair_room * 2, 1024);
        void* block = w.pair_count >= static_cast<std::size_t>(job->count) * kPairsPerSlot
                          ? nullptr
                          : std::realloc(w.pairs, room * sizeof(uint32_t));
        if (block == nullptr) {
            job->over.store(true, std::memory_order_relaxed);
            return false;
        }
        w.pairs = static_cast<uint32_t*>(block);
        w.pair_room = room;
    }
    w.pairs[w.pair_count++] = pair;
    return true;
}

static void above_chunk(grid_job* job, int worker, int, int first, int end) {
    grid_worker& w = grid_workers[worker];
    for (int s = first; s < end && !job->over.load(std::memory_order_relaxed); s++) {
        pairs_above(*job->bp, s, job->count, [&](uint32_t pair) { return keep_pair(job, w, pair); });
    }
}

// Filing the pairs by their later slot, in two rounds like the entries,
// the runs being the chunks of slots. Round one, a chunk being one
// worker's room: its pairs in each chunk of slots, then each pair where its
// room's part of that chunk goes on.
static void count_pairs(grid_job* job, int, int, int first, int end) {
    for (int w = first; w < end; w++) {
        const grid_worker& g = grid_workers[w];
        uint32_t* places = job->places + static_cast<std::size_t>(w) * job->slots.chunk_count;
        std::memset(places, 0, static_cast<std::size_t>(job->slots.chunk_count) * sizeof(uint32_t));
        for (std::size_t k = 0; k < g.pair_count; k++) places[(g.pairs[k] >> 16) / job->slots.chunk_slots]++;
    }
}

static void send_pairs(grid_job* job, int, int, int first, int end) {
    for (int w = first; w < end; w++) {
        const grid_worker& g = grid_workers[w];
        uint32_t* places = job->places + static_cast<std::size_t>(w) * job->slots.chunk_count;
        for (std::size_t k = 0; k < g.pair_count; k++) {
            pairs_on_the_way[places[(g.pairs[k] >> 16) / job->slots.chunk_slots]++] = g.pairs[k];
        }
    }
}

// Round two for a chunk of slots: its pairs counted by their later slot,
// each slot's partners from where the chunks before end, then filed.
static void file_chunk(grid_job* job, int, int c, int first, int end) {
    broad_phase_scratch& bp = *job->bp;
    const uint32_t* from = pairs_on_the_way + job->run_first[c];
    const uint32_t* to = pairs_on_the_way + job->run_first[c + 1];
    std::memset(bp.first_partner + first, 0, static_cast<std::size_t>(end - first) * sizeof(uint32_t));
    for (const uint32_t* p = from; p < to; p++) bp.first_partner[*p >> 16]++;
    uint32_t at = job->run_first[c];
    for (int i = first; i < end; i++) {
        uint32_t n = bp.first_partner[i];
        bp.first_partner[i] = bp.found[i] = at;  // found is free now: each slot's cursor
        at += n;
    }
    for (const uint32_t* p = from; p < to; p++) bp.partners[bp.found[*p >> 16]++] = static_cast<uint16_t>(*p);
}

// Counts in rows of columns (places[row * columns + column]) turned into
// places, column after column, each row's part of a column after the rows
// before it; first[column] is where each column begins, first[columns] the
// total, which it returns.
static uint32_t counts_to_places(uint32_t* places, int rows, int columns, uint32_t* first) {
    uint32_t at = 0;
    for (int column = 0; column < columns; column++) {
        first[column] = at;
        for (int row = 0; row < rows; row++) {
            uint32_t& place = places[static_cast<std::size_t>(row) * columns + column];
            uint32_t n = place;
            place = at;
            at += n;
        }
    }
    first[columns] = at;
    return at;
}

// Steps 1 (already tallied) to 3 on the lease's workers; the grid as
// broad_phase_build leaves it.
static void build_shared_grid(grid_job* job, const worker_lease& lease) {
    broad_phase_scratch& bp = *job->bp;
    const int count = job->count;
    for (int w = 0; w < lease.count; w++) add_tally(&bp.sizes, &grid_workers[w].sizes);
    set_levels(bp, bulk_inverse(bp, bp.sizes.qualifying));

    run_grid_stage<place_chunk, &grid_job::slots>(job, lease);
    for (int w = 0; w < lease.count; w++) {
        if (!grid_workers[w].levels_set) continue;
        for (int m = 0; m < kLevels; m++) {
            if (grid_workers[w].levels[m].count == 0) continue;
            add_level_tally(bp.levels[m], grid_workers[w].levels[m]);
            clear_tally(grid_workers[w].levels[m]);
        }
    }
    int unbinned = 0;
    for (int c = 0; c < job->slots.chunk_count; c++) {
        std::memmove(bp.unbinned + unbinned, bp.unbinned + c * job->slots.chunk_slots,
                     static_cast<std::size_t>(job->unbinned[c]) * sizeof(uint16_t));
        unbinned += job->unbinned[c];
    }
    bp.unbinned_count = unbinned;
    list_levels(bp);
    uint32_t buckets = 0;
    for (int l = 0; l < bp.level_count; l++) buckets += size_buckets(bp.levels[bp.level_list[l]], buckets);

    // The sort's room, for this tick's entries and buckets; without it, the
    // rest on this thread, as broad_phase_build does it.
    std::size_t entries_here = 0;
    for (int l = 0; l < bp.level_count; l++) entries_here += bp.levels[bp.level_list[l]].entry_count;
    std::size_t chunks = static_cast<std::size_t>(lease.count) * kChunksPerWorker;
    if (!room_for(&bucket_cursor, &bucket_cursor_room, buckets) ||
        !room_for(&run_places, &run_places_room, (chunks + 1) * (kMaxRuns + 1)) ||
        !room_for(&entries_on_the_way, &entries_on_the_way_room, entries_here)) {
        fill_buckets(bp, count, buckets);
        bp.paired = find_pairs(bp, count);
        bp.shapes = job->scene->shapes;
        bp.count = count;
        return;
    }
    job->buckets = buckets;
    job->run_shift = kRunShift;
    while ((buckets >> job->run_shift) >= kMaxRuns) job->run_shift++;
    set_chunks(&job->runs, static_cast<int>((buckets >> job->run_shift) + 1), 1);
    job->places = run_places;
    job->run_first = run_places + static_cast<std::size_t>(job->slots.chunk_count) * job->runs.count;
    run_grid_stage<count_chunk, &grid_job::slots>(job, lease);
    bp.bucket_start[buckets] = counts_to_places(job->places, job->slots.chunk_count, job->runs.count, job->run_first);
    run_grid_stage<send_chunk, &grid_job::slots>(job, lease);
    for (int w = 0; w < lease.count; w++) grid_workers[w].pair_count = 0;
    run_grid_stage<run_chunk, &grid_job::runs>(job, lease);
    if (bp.level_count > 1) run_grid_stage<above_chunk, &grid_job::slots>(job, lease);
    std::size_t pairs = 0;
    for (int w = 0; w < lease.count; w++) pairs += grid_workers[w].pair_count;
    bp.paired = !job->over.load(std::memory_order_relaxed) && pairs <= static_cast<std::size_t>(count) * kPairsPerSlot;
    if (bp.paired && !room_for(&pairs_on_the_way, &pairs_on_the_way_room, pairs)) {
        bp.paired = false;  // the pass reads each slot's cells instead
    }
    if (bp.paired) {
        set_chunks(&job->rooms, lease.count, 1);
        job->run_first = job->places + static_cast<std::size_t>(lease.count) * job->slots.chunk_count;
        run_grid_stage<count_pairs, &grid_job::rooms>(job, lease);
        bp.first_partner[count] = counts_to_places(job->places, lease.count, job->slots.chunk_count, job->run_first);
        run_grid_stage<send_pairs, &grid_job::rooms>(job, lease);
        run_grid_stage<file_chunk, &grid_job::slots>(job, lease);
    }
    bp.shapes = job->scene->shapes;
    bp.count = count;
}
