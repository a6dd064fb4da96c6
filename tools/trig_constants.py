#!/usr/bin/env python3
"""Writes the constants of RV_math.h's sine and cosine from first principles.

pi comes from Machin's formula, pi/4 = 4 atan(1/5) - atan(1/239), and the
sines and cosines of the table from their Taylor series, all in integer
fixed point with far more bits than any constant keeps; every double is the
exact value rounded once. tests/test_trig.cpp holds each constant against
MPFR.

    python3 tools/trig_constants.py > /tmp/constants.h
"""

from fractions import Fraction
import math
import struct

BITS = 1600  # working fixed point: every value below is a multiple of 2^-BITS
ONE = 1 << BITS


def atan_inverse(n):
    """atan(1/n) * 2^BITS, truncated, error below 2^-BITS * (terms)."""
    total, power, k, sign = 0, ONE // n, 1, 1
    while power:
        total += sign * (power // k)
        power //= n * n
        k += 2
        sign = -sign
    return total


PI = 4 * (4 * atan_inverse(5) - atan_inverse(239))  # within 2^-1590 of pi * 2^BITS
GUARD = 20  # bits of PI that are not trusted


def fixed(value):
    """The working fixed point of a Fraction."""
    return value.numerator * ONE // value.denominator


def sin_cos(angle):
    """sin and cos of angle (fixed point, |angle| < 1) by their series."""
    s, c = 0, 0
    term, n = ONE, 0  # angle^n / n!
    while term:
        if n % 4 == 0:
            c += term
        elif n % 4 == 1:
            s += term
        elif n % 4 == 2:
            c -= term
        else:
            s -= term
        n += 1
        term = term * angle // ONE // n
    return s, c


def binade(value):
    """The e with 2^e <= value < 2^(e+1), for a Fraction value > 0."""
    e = math.floor(math.log2(value))  # a float's guess, off by one near a power of two
    while Fraction(2) ** e > value:
        e -= 1
    while Fraction(2) ** (e + 1) <= value:
        e += 1
    return e


def nearest(value, bits=53):
    """value (a Fraction) rounded to nearest with `bits` significant bits, ties to even."""
    if value == 0:
        return Fraction(0)
    sign = -1 if value < 0 else 1
    value = abs(value)
    e = binade(value)
    scaled = value / Fraction(2) ** (e - bits + 1)
    m = math.floor(scaled)
    rest = scaled - m
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and m % 2 == 1):
        m += 1
    return sign * m * Fraction(2) ** (e - bits + 1)


def to_double(value):
    rounded = nearest(value)
    d = float(rounded)
    assert Fraction(d) == rounded
    return d


def bits(d):
    """The bits of a double, as a C constant."""
    return "0x%016x" % struct.unpack("<Q", struct.pack("<d", d))[0]


def c_double(d):
    return d.hex() if d != 0 else "0.0"


def main():
    pi = Fraction(PI, ONE)
    # 2/pi, bit 1 (weight 1/2) first, in 32-bit words.
    words = 44
    two_over_pi = (2 * ONE * ONE // PI) >> (BITS - 32 * words)  # floor(2^(32 words) * 2/pi)
    assert 32 * words < BITS - 2 * GUARD
    print("/* 2/pi in 32-bit words, the first word's top bit weighing 1/2. */")
    chunks = [(two_over_pi >> (32 * (words - 1 - i))) & 0xFFFFFFFF for i in range(words)]
    for i in range(0, words, 6):
        print("    " + ", ".join("0x%08x" % w for w in chunks[i:i + 6]) + ",")

    h = pi / 256
    print("/* 256/pi rounded */ %s" % c_double(to_double(1 / h)))
    h1 = nearest(h, 27)
    h2 = nearest(h - h1, 27)
    h3 = nearest(h - h1 - h2)
    print("/* pi/256 = H1 + H2 + H3: 27, 27, 53 bits */ %s, %s, %s" % (
        c_double(float(h1)), c_double(float(h2)), c_double(float(h3))))
    print("/*   |pi/256 - H1 - H2 - H3| = 2^%.2f */" % math.log2(abs(h - h1 - h2 - h3)))
    hh = to_double(h)
    hl = to_double(h - Fraction(hh))
    print("/* pi/256 as double-double */ %s, %s" % (c_double(hh), c_double(hl)))
    print("/*   |pi/256 - hh - hl| = 2^%.2f */" % math.log2(abs(h - Fraction(hh) - Fraction(hl))))

    print("/* sin(i pi/256), cos(i pi/256), i = -64..63: a head of 26 bits and the rest, as bits */")
    worst = 0
    for i in range(-64, 64):
        s, c = sin_cos(abs(i) * PI // 256)
        if i < 0:
            s = -s
        row = []
        for v in (s, c):
            exact = Fraction(v, ONE)
            head = nearest(exact, 26)
            tail = to_double(exact - head)
            err = abs(exact - head - Fraction(tail))
            if exact != 0:
                worst = max(worst, err / abs(exact))
            row += [bits(float(head)), bits(tail)]
        print("    {" + ", ".join(row) + "},")
    print("/*   largest |value - head - rest| / value = 2^%.2f */" % math.log2(worst))

    # The slow path's fixed point: 8 limbs of 32 bits, least significant
    # first, limb 7 the units: 224 fraction bits, truncated.
    def limbs(v):
        n = v >> (BITS - 224)
        return "{" + ", ".join("0x%08x" % ((n >> (32 * k)) & 0xFFFFFFFF) for k in range(8)) + "}"

    print("/* pi/32 */ " + limbs(PI // 32))
    print("/* sin(i pi/32), cos(i pi/32), i = 0..8 */")
    for i in range(9):
        s, c = sin_cos(i * PI // 32)
        print("    {" + limbs(s) + ", " + limbs(c) + "},")
    print("/* 1/n!, n = 2..28 */")
    f = 1
    for n in range(1, 29):
        f *= n
        if n >= 2:
            print("    " + limbs(ONE // f) + ",")


if __name__ == "__main__":
    main()
