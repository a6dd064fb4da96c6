// The collision query on two shapes of 0 to 32 points with any doubles, with
// and without a frame buffer. Each input runs the query both ways round and
// on a shape against itself; every record and every marker pixel is the
// reference model's.

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::reader in{data, size};
    bool with_frame = in.byte() & 1;
    fuzz::frame_size size_of_frame = fuzz::read_frame_size(in);
    auto owned_a = fuzz::read_world_shape(in);
    auto owned_b = fuzz::read_world_shape(in);
    RV_shape* a = &owned_a->shape;
    RV_shape* b = &owned_b->shape;

    fuzz::guarded_frame& frame = fuzz::fresh_frame(static_cast<size_t>(size_of_frame.width) * size_of_frame.height);
    fuzz::use_frame(size_of_frame, with_frame ? frame.frame() : nullptr);

    const fuzz::shape_snapshot before_a(*a);
    const fuzz::shape_snapshot before_b(*b);

    projected_points_data ab, ba, aa;
    fuzz::require_same(model::query(a, b, &ab), "project_points(a, b) is not the model's");
    fuzz::check_result(ab, a, b);
    fuzz::require_same(model::query(b, a, &ba), "project_points(b, a) is not the model's");
    fuzz::check_result(ba, b, a);
    // The same edges are examined either way round and the smallest overlap
    // is the same number; only ties may change hands.
    fuzz::require(ab.penetration == ba.penetration, "penetration depends on the order of the arguments");
    fuzz::require_same(model::query(a, a, &aa), "project_points(a, a) is not the model's");
    fuzz::check_result(aa, a, a);

    fuzz::require(before_a.same_record(*a) && before_a.same_points(*a) && before_a.same_transformed(*a),
                  "the query changed shape_a");
    fuzz::require(before_b.same_record(*b) && before_b.same_points(*b) && before_b.same_transformed(*b),
                  "the query changed shape_b");
    frame.check_guards();
    frame.check_colours({0x22ffffff, 0xff22ffff});
    return 0;
}
