#!/usr/bin/env python3
"""Writes src/core/text/pow10_tables.h: the powers of ten for extended scaling.

The number text conversions scale by 10^n through three tables of x87
80-bit extended values (64-bit significand with explicit integer bit,
15-bit exponent with bias 16383):

  small   10^0 .. 10^31             (32 entries, exact up to 10^27)
  middle  10^(32k),  k = 1 .. 15    (10^32 .. 10^480)
  large   10^(512k), k = 1 .. 9     (10^512 .. 10^4608)

Every entry is the correctly rounded value of its power: round to nearest,
ties to even, to a 64-bit significand. The arithmetic here is exact integer
arithmetic only; no floating-point value is ever used.

Each entry is written as its 64-bit significand and binary exponent,
{0x8ac7230489e80000, 3}, meaning significand * 2^exponent: integers only, so
the tables read the same on every platform whatever its long double is.

Usage (from the repository root):
  python3 tools/gen_pow10.py                # rewrites src/core/text/pow10_tables.h
  python3 tools/gen_pow10.py --check        # fails if the header is stale
  python3 tools/gen_pow10.py -o some/path.h
"""

import re
import sys
from fractions import Fraction

import generated_file

SIGNIFICAND_BITS = 64
EXP_BIAS = 16383
# Normal extended numbers: 2^(1 - 16383) <= x < 2^16384.
MIN_NORMAL_EXP = 1 - EXP_BIAS
MAX_EXP = 16383  # largest unbiased exponent of a finite value

SMALL = [(p, p) for p in range(32)]                   # (index, power)
MIDDLE = [(k, 32 * k) for k in range(1, 16)]
LARGE = [(k, 512 * k) for k in range(1, 10)]


def round_to_extended(n):
    """Rounds the positive integer n to 64 significant bits, nearest-even.

    Returns (significand, exponent, how): value = significand * 2^exponent,
    2^63 <= significand < 2^64, and how is "exact", "rounded up" or
    "rounded down".
    """
    assert n > 0
    length = n.bit_length()
    if length <= SIGNIFICAND_BITS:
        shift = SIGNIFICAND_BITS - length
        return n << shift, -shift, "exact"
    shift = length - SIGNIFICAND_BITS
    m = n >> shift
    rem = n - (m << shift)
    half = 1 << (shift - 1)
    if rem > half or (rem == half and m & 1):
        m += 1
        how = "rounded up"
    elif rem == 0:
        how = "exact"
    else:
        how = "rounded down"
    # 10^p is 2^p * 5^p with 5^p odd: a tie would need 5^p of exactly 65 bits,
    # which no power has. Ties to even above is therefore never exercised.
    assert rem != half
    if m == 1 << SIGNIFICAND_BITS:  # carry out of the significand
        m >>= 1
        shift += 1
    assert (1 << (SIGNIFICAND_BITS - 1)) <= m < (1 << SIGNIFICAND_BITS)
    return m, shift, how


def entry_text(m, e):
    """The initialiser {0xHHHHHHHHHHHHHHHH, E} for m * 2^e (2^63 <= m < 2^64)."""
    assert (1 << 63) <= m < (1 << 64)
    return "{0x%016x, %d}" % (m, e)


ENTRY = re.compile(r"^\{0x([0-9a-f]{16}), (-?\d+)\}$")


def parse_entry(text):
    """The exact value of an initialiser written by entry_text, as a Fraction."""
    match = ENTRY.match(text)
    assert match, text
    return Fraction(int(match.group(1), 16)) * (Fraction(2) ** int(match.group(2)))


def describe(power, how, m, e):
    if how == "exact":
        return "10^%d exact" % power
    exact = 10 ** power
    value = Fraction(m) * Fraction(2) ** e
    error = abs(value - exact) / exact
    # Relative error in units of 2^-64, to three decimals (integer rounding).
    thousandths = round(error * (Fraction(2) ** 64) * 1000)
    return "10^%d %s (relative error %d.%03d * 2^-64)" % (
        power, how, thousandths // 1000, thousandths % 1000)


def build_table(entries):
    rows = []
    for index, power in entries:
        exact = 10 ** power
        m, e, how = round_to_extended(exact)
        value = Fraction(m) * Fraction(2) ** e
        # Range: a finite normal extended number.
        top = m.bit_length() - 1 + e
        assert MIN_NORMAL_EXP <= top <= MAX_EXP, power
        # Exactness up to 10^27 (5^27 < 2^64), never beyond.
        assert (how == "exact") == (power <= 27), power
        # Correct rounding: within half a unit of the last place.
        ulp = Fraction(2) ** e
        assert abs(value - exact) <= ulp / 2, power
        literal = entry_text(m, e)
        # Re-parsing the initialiser gives back the rounded value.
        assert parse_entry(literal) == value, literal
        rows.append((index, power, literal, describe(power, how, m, e), value))
    # Monotone: each entry is larger than the one before it.
    for before, after in zip(rows, rows[1:]):
        assert before[4] < after[4], after[1]
    return rows


def emit_table(out, name, rows, first_index_note):
    out.append("// %s" % first_index_note)
    out.append("inline constexpr Entry %s[%d] = {" % (name, len(rows)))
    width = max(len(row[2]) for row in rows) + 1  # aligned trailing comments
    for _, _, literal, comment, _ in rows:
        out.append("    %-*s  // %s" % (width, literal + ",", comment))
    out.append("};")
    out.append("")


def generate():
    small = build_table(SMALL)
    middle = build_table(MIDDLE)
    large = build_table(LARGE)
    # The tables chain: the middle steps start where the small table ends,
    # the large steps where the middle one ends.
    assert small[-1][1] + 1 == middle[0][1] and middle[-1][1] + 32 == large[0][1]
    assert large[-1][1] < 4932  # below the largest extended value (~1.19e4932)

    out = [
        "// Powers of ten in x87 80-bit extended precision for decimal scaling.",
        "//",
        "// GENERATED by tools/gen_pow10.py -- do not edit. To regenerate, run from",
        "// the repository root:",
        "//   python3 tools/gen_pow10.py",
        "// and check the result with `python3 tools/gen_pow10.py --check` and the",
        "// orvane_pow10_tests executable (an independent MPFR derivation).",
        "//",
        "// Every entry is 10^p correctly rounded to the extended format: 64-bit",
        "// significand, round to nearest, ties to even. Each entry is stored as its",
        "// significand and binary exponent in integers, the same on every platform.",
        "// 10^0 to 10^27 are exact; every larger power is rounded.",
        "//",
        "// 10^n for 0 <= n < 5120 is the product small[n % 32] * middle[(n / 32) % 16 - 1]",
        "// * large[n / 512 - 1] (factors with index -1 left out), in that order.",
        "#pragma once",
        "",
        "#include <cstdint>",
        "",
        "namespace orvane::pow10 {",
        "",
        "// significand * 2^exponent, 2^63 <= significand < 2^64.",
        "struct Entry {",
        "  std::uint64_t significand;",
        "  int exponent;",
        "};",
        "",
    ]
    emit_table(out, "kSmall", small, "10^p for p = 0 .. 31, indexed by p.")
    emit_table(out, "kMiddle", middle, "10^(32k) for k = 1 .. 15, at index k - 1.")
    emit_table(out, "kLarge", large, "10^(512k) for k = 1 .. 9, at index k - 1.")
    out.append("}  // namespace orvane::pow10")
    return "\n".join(out) + "\n"


def main():
    return generated_file.run(__doc__.splitlines()[0], ("src", "core", "text", "pow10_tables.h"), generate, "tools/gen_pow10.py")


if __name__ == "__main__":
    sys.exit(main())
