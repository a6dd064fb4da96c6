// A tick shared among workers, with the bits of one thread: the motion
// step, the grid and the pairs in chunks on every worker, the merge in
// chunk order, and with drawing on the lines the workers kept drawn on the
// ticking thread. May use the workers, the motion step, the contact list,
// the shared pass, the shared grid and the kernel table.
#pragma once

#include "contact_list.h"
#include "context.h"
#include "kernels.h"
#include "motion.h"
#include "shared_pass.h"
#include "switchboard.h"
#include "workers.h"
#if RV_FAST_PATHS
#include "shared_grid.h"
#else
namespace {
struct grid_job {};  // the written pass has no grid
}  // namespace
static bool begin_grid_job(grid_job*, broad_phase_scratch*, RV_scene*, int) { return false; }
static void box_chunk(grid_job*, int, int, int) {}
static void build_shared_grid(grid_job*, const worker_lease&) {}
#endif

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>

// Scenes smaller than this tick on one thread: the hand-overs of the
// tick's stages would cost more than the workers' share of the work. Up to
// about two thousand shapes they cost about what they save (bench/NOTES.md).
constexpr int kMinSharedSlots = 256;
// A merge of fewer records than this copies them on the ticking thread.
constexpr std::size_t kMinSharedCopy = 4096;

// The workers for a tick of count slots.
static worker_lease lease_for_tick(int count) {
    return count >= kMinSharedSlots ? lease_workers() : worker_lease{1, false};
}

// Whether every slot holds a shape of its own. The tick moves each slot's
// shape on the worker that takes the slot: a shape in two slots, which one
// thread moves twice in a row, would be moved by two at once. Each slot's
// shape goes into a table of shapes by an atomic exchange on its place, and
// a shape found there already is one in two slots; the motion step then
// takes each slot's entry out again, from the place its slot left.
namespace {
struct distinct_stage {
    RV_shape** shapes;
    slot_chunks chunks;
    std::atomic<bool> repeated;
};
}  // namespace

// Only the tick that holds the workers uses these (workers.h).
static RV_shape** shape_table;  // all null between ticks
static std::size_t shape_table_mask;
static uint32_t* shape_places;  // each slot's place in it
static std::size_t shape_places_room;

static void enter_shapes(void* context, int) {
    distinct_stage* stage = static_cast<distinct_stage*>(context);
    take_chunks(&stage->chunks, [stage](int, int first, int end) {
        for (int i = first; i < end; i++) {
            RV_shape* shape = stage->shapes[i];
            uint64_t key = reinterpret_cast<uintptr_t>(shape);
            std::size_t at = static_cast<std::size_t>((key >> 3) * 0x9e3779b97f4a7c15ull >> 17) & shape_table_mask;
            for (;; at = (at + 1) & shape_table_mask) {
                RV_shape* empty = nullptr;
                if (std::atomic_ref<RV_shape*>(shape_table[at]).compare_exchange_strong(empty, shape,
                                                                                       std::memory_order_relaxed)) {
                    break;
                }
                if (empty == shape) {
                    stage->repeated.store(true, std::memory_order_relaxed);
                    at = SIZE_MAX;
                    break;
                }
            }
            shape_places[i] = static_cast<uint32_t>(at);
        }
    });
}

static void take_out_shapes(int first, int end) {
    for (int i = first; i < end; i++) {
        if (shape_places[i] != UINT32_MAX) shape_table[shape_places[i]] = nullptr;
    }
}

// The table's room for count slots, at most half full; false when it cannot grow.
static bool reserve_shape_table(int count) {
    std::size_t size = 64;
    while (size < 2 * static_cast<std::size_t>(count)) size <<= 1;
    if (shape_table == nullptr || shape_table_mask + 1 < size) {
        void* table = std::calloc(size, sizeof(RV_shape*));
        if (table == nullptr) return false;
        std::free(shape_table);
        shape_table = static_cast<RV_shape**>(table);
        shape_table_mask = size - 1;
    }
    return room_for(&shape_places, &shape_places_room, static_cast<std::size_t>(count));
}

namespace {
struct motion_stage {
    RV_scene* scene;
    double deltatime;
    slot_chunks chunks;
    grid_job* grid;  // null without a grid
};
}  // namespace

// The motion step, and each moved slot's box while its points are at hand.
static void move_chunks(void* context, int worker) {
    motion_stage* stage = static_cast<motion_stage*>(context);
    take_chunks(&stage->chunks, [stage, worker](int, int first, int end) {
        take_out_shapes(first, end);
        move_slots(stage->scene, stage->deltatime, first, end);
        if (stage->grid != nullptr) box_chunk(stage->grid, worker, first, end);
    });
}

static void pair_chunks(void* context, int worker) { collision.shared_pairs(static_cast<shared_pass*>(context), worker); }

namespace {
struct merge_stage {
    shared_pass* pass;
    contact_list* contacts;
    slot_chunks chunks;  // of the chunk table, one entry a slot
};
}  // namespace

// A chunk's pairs in contact into the list from its offset on, as far as
// the list has room.
static void copy_chunk(const chunk_record& chunk, contact_list* contacts) {
    if (chunk.contacts == 0 || chunk.offset >= contacts->room) return;  // a worker with no contacts may have no room
    std::size_t fits = std::min<std::size_t>(chunk.contacts, contacts->room - chunk.offset);
    std::memcpy(contacts->items + chunk.offset, worker_rooms[chunk.worker].records + chunk.first,
                fits * sizeof(RV_contact));
}

static void copy_chunks(void* context, int) {
    merge_stage* stage = static_cast<merge_stage*>(context);
    take_chunks(&stage->chunks, [stage](int, int first, int end) {
        for (int c = first; c < end; c++) copy_chunk(stage->pass->chunk_records[c], stage->contacts);
    });
}

// The chunk table's room for count chunks; false when it cannot grow.
static bool reserve_chunk_table(int count) {
    return room_for(&chunk_table, &chunk_table_room, static_cast<std::size_t>(count));
}

// Plan, for a pass whose every pair and marker is a pure function of the
// world points, which the pass does not change; false, before anything is
// done, where the tick is to run on one thread (a shape in two slots, or
// no room):
//  0. Each slot's shape its own (enter_shapes).
//  1. The motion step, the slots in chunks on every worker. A slot's shape
//     is its own, and no pair is looked at before every shape has moved.
//  2. The grid, each slot's box with the motion step, the rest in stages
//     of its own (shared_grid.h).
//  3. The pairs, the slots in chunks that the workers take in turn, each
//     through the query in the pass's order; each chunk's contacts in its
//     worker's room, in that order; flags set where found, by an atomic or.
//     With drawing on, the frame buffer is held back meanwhile, so that no
//     worker draws (once RV_init has opened it only this thread ticks), and
//     every line the pass would draw is kept instead, in its order, but
//     those that the line kernel would drop as wholly outside the picture.
//  4. The merge: each chunk's place in the contact list from the counts of
//     the chunks before it, then the records copied there; with drawing on,
//     the kept lines drawn chunk after chunk, on this thread.
//  A record lost for want of room sends the tick back to the pass on one
//  thread, which flags, lists and draws everything anew.
static bool shared_tick(RV_scene* scene, double deltatime, contact_list* contacts, broad_phase_scratch* grid,
                        const worker_lease& lease) {
    if (!reserve_shape_table(scene->shape_count)) return false;
    distinct_stage distinct = {scene->shapes, {}, {}};
    cut_into_chunks(&distinct.chunks, scene->shape_count, lease.count);
    run_stage(lease, enter_shapes, &distinct);
    if (distinct.repeated.load(std::memory_order_relaxed)) {
        take_out_shapes(0, scene->shape_count);
        return false;
    }
    grid_job grid_build;
    bool gridded = begin_grid_job(&grid_build, grid, scene, lease.count);
    motion_stage motion = {scene, deltatime, {}, gridded ? &grid_build : nullptr};
    cut_into_chunks(&motion.chunks, scene->shape_count, lease.count);
    run_stage(lease, move_chunks, &motion);
    if (gridded) build_shared_grid(&grid_build, lease);

    shared_pass pass = {};
    pass.scene = scene;
    pass.grid = grid;
    pass.culled = gridded;
    pass.listing = !contacts->lost;  // lost from the start: the tick keeps no list
    uint32_t* frame_buffer = rv_context.sdl.frame_buffer;
    pass.drawing = frame_buffer != nullptr;
    cut_into_chunks(&pass.chunks, scene->shape_count, lease.count);
    if (!reserve_chunk_table(pass.chunks.chunk_count)) {
        collision.pass(scene, contacts, grid);
        return true;
    }
    pass.chunk_records = chunk_table;
    // Written only with drawing on: with nothing drawn, scenes tick side by
    // side and read it on other threads.
    if (pass.drawing) rv_context.sdl.frame_buffer = nullptr;
    run_stage(lease, pair_chunks, &pass);
    if (pass.drawing) rv_context.sdl.frame_buffer = frame_buffer;
    if (pass.short_of_room.load(std::memory_order_relaxed)) {
        collision.pass(scene, contacts, grid);
        return true;
    }

    std::size_t total = 0;
    for (int c = 0; c < pass.chunks.chunk_count; c++) {
        pass.chunk_records[c].offset = total;
        total += pass.chunk_records[c].contacts;
    }
    if (pass.listing) {
        reserve_contacts(contacts, total);
        merge_stage merge = {&pass, contacts, {}};
        int workers = total >= kMinSharedCopy ? lease.count : 1;
        cut_into_chunks(&merge.chunks, pass.chunks.chunk_count, workers);
        run_stage(worker_lease{workers, lease.held}, copy_chunks, &merge);
    }
    for (int c = 0; pass.drawing && c < pass.chunks.chunk_count; c++) {
        const chunk_record& chunk = pass.chunk_records[c];
        const drawn_line* lines = worker_rooms[chunk.worker].lines;
        for (std::size_t k = chunk.line_first; k < chunk.line_end; k++) {
            draw_line_kernel(lines[k].from, lines[k].to, lines[k].color);
        }
    }
    return true;
}
