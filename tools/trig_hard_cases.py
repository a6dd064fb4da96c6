#!/usr/bin/env python3
"""Writes the special angles of tests/test_trig.cpp.

    python3 tools/trig_hard_cases.py near > tests/trig_near_multiples.h
    python3 tools/trig_hard_cases.py hard > tests/trig_hard_cases.h

near: in every binade [2^e, 2^(e+1)) from
e = 0 to 1023, the double nearest to a multiple of pi/2, where the argument
reduction of sine and cosine cancels the most bits.

x = m 2^(e-52) with m in [2^52, 2^53), and x 2/pi is nearest an integer where
m b is, b = 2^(e-52) 2/pi mod 1. For m < q_(k+1), the denominator of the next
convergent of b, |m b - round(m b)| is least at the convergent q_k; when q_k
lies below 2^52 the least value in the binade is at c q_k + d q_(k-1) for
some c and small d, which the search tries. pi comes from Machin's formula as
in trig_constants.py.

hard: angles whose sine or cosine lies nearest a midpoint between two
doubles. Below 2^-22, sin x = x - x^3/6 + ... and cos x = 1 - x^2/2 + ...
move by a tiny fraction of a unit in the last place from one double x to
the next, so where x^3/6 (in units of x's last place) or x^2/2 (in units of
2^-53) crosses k + 1/2, the double nearest the crossing is within about
2^-51 of a unit from a midpoint. Beside them, the nearest that
bench/check_trig found among 10^9 random angles.
"""

from fractions import Fraction
import itertools
import math
import sys

from trig_constants import PI, ONE, binade, fixed, sin_cos

TWO_OVER_PI = Fraction(2 * ONE * ONE // PI, ONE)  # within 2^-1580 of 2/pi


def convergents(beta, limit):
    """Pairs (q_(k-1), q_k) of beta's convergents' denominators, up to the first q_k above limit."""
    x = beta
    q_prev, q = 1, 0  # q_-2, q_-1
    out = []
    while True:
        a = math.floor(x)
        q_prev, q = q, a * q + q_prev
        out.append((q_prev, q))
        if q > limit:
            return out
        frac = x - a
        if frac == 0:
            return out
        x = 1 / frac


def distance(m, beta):
    v = m * beta
    return abs(v - round(v))


def best_in_binade(e):
    lo, hi = 1 << 52, (1 << 53) - 1
    beta = (TWO_OVER_PI * Fraction(2) ** (e - 52)) % 1
    if beta == 0:
        return None
    candidates = set()
    terms = convergents(beta, hi)
    for q_prev, q in terms[-6:]:
        for base in (q, q_prev):
            if base == 0:
                continue
            c0, c1 = max(1, lo // base), hi // base
            for c in itertools.chain(range(c0 - 2, c0 + 40), range(max(1, c1 - 40), c1 + 1)):
                for d in range(-3, 4):
                    for other in (q, q_prev):
                        m = c * base + d * other
                        if lo <= m <= hi:
                            candidates.add(m)
    return min(candidates, key=lambda m: distance(m, beta))


def near_main():
    print("// In each binade [2^e, 2^(e+1)), e = 0..1023, the double nearest to a multiple")
    print("// of pi/2, and log2 of its distance from it. Written by tools/trig_hard_cases.py.")
    print("static const struct { double x; double log2_distance; } trig_near_multiples[] = {")
    worst = None
    for e in range(0, 1024):
        m = best_in_binade(e)
        x = Fraction(m) * Fraction(2) ** (e - 52)
        k = round(x * TWO_OVER_PI)
        d = abs(x - k / TWO_OVER_PI)
        log2d = math.log2(d) if d else -9999
        if worst is None or d < worst[1]:
            worst = (m, d, e)
        print("    {%s, %.2f}," % (float(x).hex(), log2d))
    print("};")
    m, d, e = worst
    print("// Nearest of all: %d 2^%d, 2^%.2f from a multiple of pi/2." % (m, e - 52, math.log2(d)))


def exact_sin_cos(x):
    """sin and cos of a Fraction x, |x| < 1, within 2^-1580: trig_constants' series in its fixed point."""
    s, c = sin_cos(fixed(x))
    return Fraction(s, ONE), Fraction(c, ONE)


def midpoint_distance(v):
    """Distance of v > 0 from the nearest midpoint between doubles, in units of the gap there."""
    gap = Fraction(2) ** (binade(v) - 52)
    t = (v / gap) % 1  # where v lies between two doubles
    return abs(t - Fraction(1, 2))


SEARCH_FINDS = [  # bench/check_trig, 10^9 angles: (function, x)
    ("cos", "0x1.0b67e67c290fap+179"), ("cos", "0x1.4197b8f279c8cp+9"), ("sin", "0x1.0cd8a3c3a5c24p+9"),
    ("cos", "0x1.28c17b93672dep-24"), ("cos", "0x1.5ff11cd3d2365p+98"), ("cos", "0x1.714a5abf36facp+321"),
    ("sin", "-0x1.6ab535ff1a197p+1002"), ("cos", "0x1.3b57a05046bf1p+667"), ("sin", "-0x1.720832942803ep+7"),
    ("sin", "0x1.a0172d5a9e52bp+869"), ("sin", "-0x1.30a6c36b90ca2p-18"), ("sin", "-0x1.2942e78f0fbd3p-11"),
    ("sin", "0x1.5ab2ac9653a88p-2"), ("sin", "-0x1.5c9ade3ccb29dp+884"), ("cos", "0x1.9920f5a1f4519p+2"),
    ("cos", "0x1.3d9ce2a7cede9p+598"),
]


def icbrt(n):
    """floor(n^(1/3)) for an integer n > 0."""
    m = 1 << ((n.bit_length() + 2) // 3)
    while True:
        nxt = (2 * m + n // (m * m)) // 3
        if nxt >= m:
            break
        m = nxt
    while m ** 3 > n:
        m -= 1
    while (m + 1) ** 3 <= n:
        m += 1
    return m


def hard_main():
    rows = []
    # x = m 2^(e-52). sin: x^3/6 in units of 2^(e-52) is m^3 2^(2e-104)/6;
    # cos: x^2/2 in units of 2^-53 is m^2 2^(2e-52).
    searches = [  # (function, exponents, power of m, its scale, root, which result)
        ("sin", (-26, -25, -24), 3, lambda e: Fraction(2) ** (2 * e - 104) / 6, icbrt, 0),
        ("cos", (-27, -26, -25), 2, lambda e: Fraction(2) ** (2 * e - 52), math.isqrt, 1),
    ]
    lo, hi = 1 << 52, (1 << 53) - 1
    for name, exponents, power, scale, root, which in searches:
        for e in exponents:
            first = Fraction(lo) ** power * scale(e)
            last = Fraction(hi) ** power * scale(e)
            for k in range(math.floor(first - Fraction(1, 2)) + 1, math.floor(last - Fraction(1, 2)) + 1):
                m0 = root(math.floor((k + Fraction(1, 2)) / scale(e)))
                best = None
                for m in range(m0 - 4, m0 + 5):
                    x = Fraction(m) * Fraction(2) ** (e - 52)
                    d = midpoint_distance(exact_sin_cos(x)[which])
                    if best is None or d < best[0]:
                        best = (d, x)
                rows.append((name, best[1], best[0]))
    print("// Angles whose sine or cosine lies nearest a midpoint between two doubles, with")
    print("// log2 of that distance in units of the gap. Written by tools/trig_hard_cases.py.")
    print("static const struct { double x; bool cosine; double log2_distance; } trig_hard_cases[] = {")
    for name, x, d in rows:
        print("    {%s, %s, %.2f}," % (float(x).hex(), "true" if name == "cos" else "false", math.log2(d)))
    print("    // found by bench/check_trig among 10^9 random angles")
    half_pi = Fraction(PI, 2 * ONE)  # within 2^-1590
    for name, hexval in SEARCH_FINDS:
        x = Fraction(abs(float.fromhex(hexval)))
        k = round(x / half_pi)
        s_, c_ = exact_sin_cos(x - k * half_pi)
        s_, c_ = [(s_, c_), (c_, -s_), (-s_, -c_), (-c_, s_)][k % 4]
        d = midpoint_distance(abs(c_ if name == "cos" else s_))
        print("    {%s, %s, %.2f}," % (hexval, "true" if name == "cos" else "false", math.log2(d)))
    print("};")


if __name__ == "__main__":
    if sys.argv[1:] == ["near"]:
        near_main()
    elif sys.argv[1:] == ["hard"]:
        hard_main()
    else:
        sys.exit("usage: trig_hard_cases.py near|hard")
