/* The twelve vector operations of libravolt, bodies included.
 *
 * One copy per program: the unit that defines RV_MATH_IMPLEMENTATION before
 * including this header compiles the bodies, with external linkage and an
 * export mark; every other unit sees declarations only and links to that
 * copy. The library defines it in its one source file, the launcher in its
 * own, so each deliverable carries and exports the operations exactly once.
 *
 * Every formula is evaluated in the order written, one rounding per
 * operation: build with -ffp-contract=off and never with fast-math, or the
 * debug picture moves by whole pixels. */
#ifndef RV_MATH_H
#define RV_MATH_H

#include <math.h>

#include "RV_structs.h"

/// Euclidean distance of a and b (not its square); no scaling against overflow.
RV_API double distance_2(RV_vector_2 a, RV_vector_2 b);
/// vector scaled by value.
RV_API RV_vector_2 v2_mul(RV_vector_2 vector, double value);
/// Element-wise sum.
RV_API RV_vector_2 v2_ew_add(RV_vector_2 vector_a, RV_vector_2 vector_b);
/// Element-wise difference vector_a - vector_b.
RV_API RV_vector_2 v2_ew_sub(RV_vector_2 vector_a, RV_vector_2 vector_b);
/// Element-wise product.
RV_API RV_vector_2 v2_ew_mul(RV_vector_2 vector_a, RV_vector_2 vector_b);
/// (0, 0) + vector_a * (1 - w1) + vector_b * w1; w1 is not clamped.
RV_API RV_vector_2 vector_2_lerp(RV_vector_2 vector_a, RV_vector_2 vector_b, double w1);
/// vector turned by angle radians (counter-clockwise) about origin.
RV_API RV_vector_2 v2_rot(RV_vector_2 vector, RV_vector_2 origin, double angle);
/// Dot product.
RV_API double v2_dot(RV_vector_2 vector_a, RV_vector_2 vector_b);
/// vector times the reciprocal of its length; (0, 0) gives (NaN, NaN).
RV_API RV_vector_2 v2_normalize(RV_vector_2 vector);
/// (-y, x): a quarter turn counter-clockwise.
RV_API RV_vector_2 v2_rotate_neg_90(RV_vector_2 vector);
/// (y, -x): a quarter turn clockwise.
RV_API RV_vector_2 v2_rotate_90(RV_vector_2 vector);
/// Signed distance of c from the line a-b, in units of the edge's length,
/// positive to the right of the direction a to b; NaN when a equals b.
RV_API double project_along_vectors_normal(RV_vector_2 a, RV_vector_2 b, RV_vector_2 c);

#ifdef RV_MATH_IMPLEMENTATION

RV_API double distance_2(RV_vector_2 a, RV_vector_2 b) {
    double dx = a.x - b.x;
    double dy = a.y - b.y;
    return sqrt(dx * dx + dy * dy);
}

RV_API RV_vector_2 v2_mul(RV_vector_2 vector, double value) {
    RV_vector_2 result = {vector.x * value, vector.y * value};
    return result;
}

RV_API RV_vector_2 v2_ew_add(RV_vector_2 vector_a, RV_vector_2 vector_b) {
    RV_vector_2 result = {vector_a.x + vector_b.x, vector_a.y + vector_b.y};
    return result;
}

RV_API RV_vector_2 v2_ew_sub(RV_vector_2 vector_a, RV_vector_2 vector_b) {
    RV_vector_2 result = {vector_a.x - vector_b.x, vector_a.y - vector_b.y};
    return result;
}

RV_API RV_vector_2 v2_ew_mul(RV_vector_2 vector_a, RV_vector_2 vector_b) {
    RV_vector_2 result = {vector_a.x * vector_b.x, vector_a.y * vector_b.y};
    return result;
}

/* a*(1 - w1) + b*w1 summed onto (0, 0), not a + (b - a)*w1: the two differ
 * in the last bits, and the zero start turns a -0 component into +0. */
RV_API RV_vector_2 vector_2_lerp(RV_vector_2 vector_a, RV_vector_2 vector_b, double w1) {
    double w0 = 1.0 - w1;
    RV_vector_2 result = {0.0, 0.0};
    vector_a = v2_mul(vector_a, w0);
    vector_b = v2_mul(vector_b, w1);
    result = v2_ew_add(result, vector_a);
    result = v2_ew_add(result, vector_b);
    return result;
}

RV_API RV_vector_2 v2_rot(RV_vector_2 vector, RV_vector_2 origin, double angle) {
    RV_vector_2 new_vec = v2_ew_sub(vector, origin);
    double c = cos(angle);
    double s = sin(angle);
    RV_vector_2 turned = {c * new_vec.x - new_vec.y * s, s * new_vec.x + c * new_vec.y};
    return v2_ew_add(turned, origin);
}

RV_API double v2_dot(RV_vector_2 vector_a, RV_vector_2 vector_b) {
    return vector_a.x * vector_b.x + vector_a.y * vector_b.y;
}

/* Multiplies by the reciprocal instead of dividing by the length: (3, 4)
 * gives x = 0.6000000000000001, and that is the result the picture uses. */
RV_API RV_vector_2 v2_normalize(RV_vector_2 vector) {
    double length = sqrt(v2_dot(vector, vector));
    double factor = 1.0 / length;
    return v2_mul(vector, factor);
}

RV_API RV_vector_2 v2_rotate_neg_90(RV_vector_2 vector) {
    RV_vector_2 result = {-vector.y, vector.x};
    return result;
}

RV_API RV_vector_2 v2_rotate_90(RV_vector_2 vector) {
    RV_vector_2 result = {vector.y, -vector.x};
    return result;
}

RV_API double project_along_vectors_normal(RV_vector_2 a, RV_vector_2 b, RV_vector_2 c) {
    /* The clockwise quarter turn of b - a, formed in place. */
    RV_vector_2 n = {b.y - a.y, -(b.x - a.x)};
    RV_vector_2 d = v2_ew_sub(c, a);
    return v2_dot(d, n) / v2_dot(n, n);
}

#endif /* RV_MATH_IMPLEMENTATION */

#endif /* RV_MATH_H */
