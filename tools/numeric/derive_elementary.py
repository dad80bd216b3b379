#!/usr/bin/env python3
"""Derives every constant of numeric/: the polynomial coefficients (minimax fits by the Remez
exchange algorithm) and the tables, all in 256-bit arithmetic with mpmath, rounded once to IEEE
double, and writes them as hexadecimal literals, which every compiler reads to the same bits.

    tools/numeric/derive_elementary.py | clang-format --assume-filename=x.h > numeric/elementary_tables.h

It also prints, on stderr, the worst error of each polynomial after its coefficients were rounded
to double (measured on a dense grid in 256-bit arithmetic), which the error budgets in
numeric/*.cpp quote.
"""
import sys
from mpmath import mp, mpf, matrix, lu_solve, cos, sin, exp, expm1, log, log1p, atan, pi, floor
from mpmath import nstr, ldexp, frexp

mp.prec = 256


def to_double(v):
    """v rounded to the nearest IEEE double (ties to even), as an mpf."""
    v = mpf(v)
    if v == 0:
        return mpf(0)
    m, e = frexp(v)  # v = m 2^e, 0.5 <= |m| < 1
    scaled = ldexp(m, 53)
    n = int(floor(scaled))
    rest = scaled - n
    if rest > 0.5 or (rest == 0.5 and n % 2 == 1):
        n += 1
    return ldexp(mpf(n), e - 53)


def round_to_multiple(v, q):
    """v rounded to the nearest multiple of 2^q."""
    return ldexp(mpf(int(floor(ldexp(v, -q) + mpf(0.5)))), q)


def round_to_bits(v, bits):
    """v rounded to `bits` significant bits (halves away from zero for positive v)."""
    m, e = frexp(v)
    return ldexp(mpf(int(floor(ldexp(m, bits) + mpf(0.5)))), e - bits)


def hexd(v):
    """A double as a C++ hexadecimal floating literal (exact)."""
    v = to_double(v)
    if v == 0:
        return "0.0"
    sign = "-" if v < 0 else ""
    v = abs(v)
    m, e = frexp(v)
    n = int(ldexp(m, 53))  # 53-bit integer, top bit set
    e -= 53
    # Normalise to 0x1.hhhhhhhhhhhhhp+E: n has 53 bits, the leading one and 52 fraction bits.
    frac = n - (1 << 52)
    exponent = e + 52
    return "%s0x1.%013xp%+d" % (sign, frac, exponent)


def split_dd(v):
    hi = to_double(v)
    lo = to_double(v - hi)
    return hi, lo


# ---------------------------------------------------------------------------------------------
# Remez exchange for weighted minimax approximation by a linear combination of powers.

def remez(f, powers, a, b, weight, fixed=lambda t: 0, iterations=30, grid=6000):
    """Coefficients c of sum c_i t^powers[i] minimising max |weight(t) (f(t) - fixed(t) - sum)|
    on [a, b]."""
    # Factored as t^m (G(t) - P(t)), m the lowest power: the powers t^(p - m) of P then form a
    # Haar system (the equioscillation theorem holds) under the weight |t|^m, held above a floor
    # near 0 (where it would vanish and the error is tiny anyway), so that it stays positive.
    n = len(powers)
    m = min(powers)
    nz = lambda t: t if t != 0 else mpf(2) ** -300
    g = lambda t: (f(nz(t)) - fixed(nz(t))) / nz(t) ** m
    w0 = weight
    floor = max(abs(a), abs(b)) / 16
    lowest = abs(w0(floor)) * floor ** m
    weight = lambda t: max(abs(w0(nz(t))) * abs(t) ** m, lowest)
    powers = [p - m for p in powers]
    # Reference: n + 1 Chebyshev extrema mapped onto [a, b].
    ref = [(a + b) / 2 - (b - a) / 2 * cos(pi * k / n) for k in range(n + 1)]
    ref = [t if abs(t) > (b - a) * mpf("1e-9") else (b - a) / 100 for t in ref]
    coeffs = None
    for _ in range(iterations):
        A = matrix(n + 1, n + 1)
        rhs = matrix(n + 1, 1)
        for j, t in enumerate(ref):
            for i, p in enumerate(powers):
                A[j, i] = t ** p
            A[j, n] = (-1) ** j / weight(t)
            rhs[j] = g(t)
        sol = lu_solve(A, rhs)
        coeffs = [sol[i] for i in range(n)]
        level = abs(sol[n])
        err = lambda t: weight(t) * (g(t) - sum(c * t ** p for c, p in zip(coeffs, powers)))
        # New reference: the alternating extrema of the error on a dense grid.
        ts = [a + (b - a) * k / grid for k in range(grid + 1)]
        ts = [t for t in ts if abs(t) > (b - a) * mpf("1e-9")]  # G(0) is 0/0
        es = [err(t) for t in ts]
        peaks = []
        for k in range(len(ts)):
            left = es[k - 1] if k > 0 else None
            right = es[k + 1] if k < len(ts) - 1 else None
            e = es[k]
            if (left is None or abs(e) >= abs(left)) and (right is None or abs(e) >= abs(right)):
                peaks.append((ts[k], e))
        # Keep one extremum per sign run, the largest.
        runs = []
        for t, e in peaks:
            if runs and (runs[-1][1] > 0) == (e > 0):
                if abs(e) > abs(runs[-1][1]):
                    runs[-1] = (t, e)
            else:
                runs.append((t, e))
        while len(runs) > n + 1:
            # Drop the smaller end.
            if abs(runs[0][1]) < abs(runs[-1][1]):
                runs.pop(0)
            else:
                runs.pop()
        if len(runs) < n + 1:
            break
        ref = [t for t, _ in runs]
        worst = max(abs(e) for _, e in runs)
        if worst - level < level * mpf("1e-6"):
            break
    return coeffs


def worst_error(f, coeffs, powers, a, b, weight, fixed=lambda t: 0, grid=20000):
    """max |weight (f - fixed - p)| with the coefficients as given (already doubles), in log2."""
    worst = mpf(0)
    for k in range(grid + 1):
        t = a + (b - a) * k / grid
        if t == 0:
            continue
        e = abs(weight(t) * (f(t) - fixed(t) - sum(c * t ** p for c, p in zip(coeffs, powers))))
        worst = max(worst, e)
    return log(worst, 2) if worst > 0 else mpf("-inf")


def fit(name, f, powers, a, b, weight, fixed=lambda t: 0, relative_to=None):
    coeffs = [to_double(c) for c in remez(f, powers, a, b, weight, fixed)]
    e = worst_error(f, coeffs, powers, a, b, weight, fixed)
    sys.stderr.write("%-8s powers %s on [%s, %s]: worst weighted error 2^%s\n"
                     % (name, powers, nstr(a, 6), nstr(b, 6), nstr(e, 5)))
    return coeffs


out = []
emit = out.append


def emit_array(ctype, name, values, per_line, comment=None):
    if comment:
        for line in comment:
            emit("// " + line if line else "//")
    emit("inline constexpr %s %s[%d] = {" % (ctype, name, len(values)))
    for k in range(0, len(values), per_line):
        emit("    " + ", ".join(values[k:k + per_line]) + ",")
    emit("};")
    emit("")


ln2 = log(2)

# --- exp: x = k ln2/128 + r, exp(x) = 2^(k/128) exp(r), |r| <= ln2/256 (a little more, for the
# rounding of k). expm1(r) = r + r^2/2 + r^3 (e3 + e4 r + e5 r^2), error relative to exp(r).
R_exp = ln2 / 256 * (1 + mpf(2) ** -30)
exp_poly = fit("exp", lambda t: expm1(t), [3, 4, 5], -R_exp, R_exp, lambda t: 1 / exp(t),
               fixed=lambda t: t + t * t / 2)

# ln2/128 in two parts: the first with 35 significant bits, so that k times it is exact for
# |k| < 2^18 (every k whose exp is finite and not zero), the second the rest.
ln2_128 = ln2 / 128
ln2_128_hi = round_to_multiple(ln2_128, -42)  # 0.0054 in [2^-8, 2^-7): 35 bits
ln2_128_lo = to_double(ln2_128 - ln2_128_hi)
# ln2 in two parts for log: the first a multiple of 2^-42, so that e ln2_hi is exact for |e| < 2^11
# and sums with the table's high parts (multiples of 2^-42 too) without rounding.
ln2_hi = round_to_multiple(ln2, -42)
ln2_lo = to_double(ln2 - ln2_hi)

# 2^(j/128) as double-doubles.
exp_hi, exp_lo = [], []
for j in range(128):
    h, l = split_dd(mpf(2) ** (mpf(j) / 128))
    exp_hi.append(h)
    exp_lo.append(l)

# --- log: x = 2^e m, m in [1, 2); j = the nearest multiple of 1/128 to m - 1 (0..128);
# inv_j = 1/(1 + j/128) rounded to 26 significant bits, so that inv_j times a 27-bit number is
# exact; r = m inv_j - 1, log(x) = e ln2 - log(inv_j) + log1p(r), |r| <= 2^-8 (and a little).
log_inv, log_hi, log_lo = [], [], []
for j in range(129):
    c = 1 + mpf(j) / 128
    inv = round_to_bits(1 / c, 26)
    if j == 0:
        inv = mpf(1)
    if j == 128:
        inv = mpf(0.5)
    L = -log(inv)
    if j == 128:
        h, l = ln2_hi, ln2_lo  # so that -ln2 + L cancels exactly for x just below 1
    else:
        h = round_to_multiple(L, -42)
        l = to_double(L - h)
    log_inv.append(inv)
    log_hi.append(h)
    log_lo.append(l)
R_log = mpf(2) ** -8 * (1 + mpf(2) ** -20)
log_poly = fit("log", lambda t: log1p(t), [3, 4, 5, 6, 7, 8], -R_log, R_log,
               lambda t: 1 / log1p(t), fixed=lambda t: t - t * t / 2)
# log and log10 need 2^-62 or so, pow's log 2^-69: a shorter fit for the former.
log_short_poly = fit("logshort", lambda t: log1p(t), [3, 4, 5, 6, 7], -R_log, R_log,
                     lambda t: 1 / log1p(t), fixed=lambda t: t - t * t / 2)
# The float functions work in base 2: log2(1 + r) = r (l0 + l1 r + ... + l4 r^4), and
# 2^r = 1 + r (x0 + x1 r + x2 r^2) on |r| <= 2^-8 (r = z - k/128 is exact there, no Cody-Waite).
log2f_poly = fit("log2f", lambda t: log1p(t) / ln2, [1, 2, 3, 4, 5], -R_log, R_log,
                 lambda t: ln2 / log1p(t))
R_exp2 = mpf(2) ** -8 * (1 + mpf(2) ** -30)
exp2f_poly = fit("exp2f", lambda t: exp(t * ln2) - 1, [1, 2, 3], -R_exp2, R_exp2,
                 lambda t: 1 / exp(t * ln2))
log2_table = [to_double(-log(v) / ln2) for v in log_inv]

# --- sin, cos: r = x - k pi/2, |r| <= pi/4; a = j/64 nearest |r|, d = |r| - a, |d| <= 2^-7.
R_sc = mpf(2) ** -7 * (1 + mpf(2) ** -20)
sin_poly = fit("sin", lambda t: sin(t), [3, 5, 7], mpf(2) ** -40, R_sc, lambda t: 1 / sin(t),
               fixed=lambda t: t)
cos_poly = fit("cos", lambda t: cos(t) - 1, [4, 6], mpf(2) ** -40, R_sc, lambda t: 1,
               fixed=lambda t: -t * t / 2)
sc_s_hi, sc_s_lo, sc_c_hi, sc_c_lo = [], [], [], []
for j in range(52):
    a = mpf(j) / 64
    # cos(a) in a high part of 26 significant bits (exact in products with 27-bit halves of d)
    # and the rest; sin(a) as a double-double.
    cv = cos(a)
    ch = round_to_bits(cv, 26)
    sc_c_hi.append(ch)
    sc_c_lo.append(to_double(cv - ch))
    h, l = split_dd(sin(a))
    sc_s_hi.append(h)
    sc_s_lo.append(l)

# pi/2 in 33-bit parts for the reduction of |x| < 2^20 pi/2, and a fourth of 53 bits.
half_pi = pi / 2
p1 = round_to_multiple(half_pi, -32)  # 1.57 < 2: 33 significant bits
p2 = round_to_multiple(half_pi - p1, -65)
p3 = round_to_multiple(half_pi - p1 - p2, -98)
p4 = to_double(half_pi - p1 - p2 - p3)
# For |x| < 16 (|k| <= 10): two parts of 48 bits, so that k times each is exact, and a third.
q1 = round_to_multiple(half_pi, -47)  # 1.57 < 2: 48 significant bits
q2 = round_to_multiple(half_pi - q1, -95)
q3 = to_double(half_pi - q1 - q2)
half_pi_hi, half_pi_lo = split_dd(half_pi)
two_over_pi = 2 / pi

# The bits of 2/pi after the binary point, b_1 b_2 ... (2/pi = sum b_i 2^-i), behind 64 zero bits,
# in 32-bit words, most significant first: word k holds padded bits 32k .. 32k + 31, bit i of 2/pi
# being padded bit i + 63. 40 words reach bit 1217, beyond what the largest double needs.
mp.prec = 1600
two_by_pi_words = [0, 0]
v = 2 / mp.pi
for i in range(38):
    v *= mpf(2) ** 32
    d = int(floor(v))
    two_by_pi_words.append(d)
    v -= d
mp.prec = 256

# --- atan: t = num/den in [0, 1]. For t >= 2^-8: bins of 1/16 of a binade (2^-8 <= t < 1, 128
# bins), c = the bin centre, atan(t) = atan(c) + atan(u), u = (t - c)/(1 + t c), |u| < 1/80.
R_at = mpf(1) / 80 * (1 + mpf(2) ** -20)
atan_poly = fit("atan", lambda t: atan(t), [3, 5, 7, 9], mpf(2) ** -40, R_at, lambda t: 1 / atan(t),
                fixed=lambda t: t)
at_c, at_hi, at_lo = [], [], []
for e in range(-8, 0):
    for i in range(16):
        c = ldexp(1 + (mpf(i) + mpf(0.5)) / 16, e)
        at_c.append(c)
        h, l = split_dd(atan(c))
        at_hi.append(h)
        at_lo.append(l)
at_c.append(mpf(1))
h, l = split_dd(pi / 4)
at_hi.append(h)
at_lo.append(l)
pi_hi, pi_lo = split_dd(pi)

# ---------------------------------------------------------------------------------------------
emit("// Generated by tools/numeric/derive_elementary.py: do not edit. Every value is an IEEE")
emit("// double written exactly as a hexadecimal literal, so that every target reads the same bits.")
emit("#pragma once")
emit("")
emit("#include <cstdint>")
emit("")
emit("namespace numeric::tables {")
emit("")
emit("// exp: 2^(j/128) = expHi[j] + expLo[j]; ln2/128 = ln2By128Hi (35 significant bits, so that")
emit("// k ln2By128Hi is exact for |k| < 2^18) + ln2By128Lo; expm1(r) = r + r^2/2 + r^3 (expPoly[0]")
emit("// + expPoly[1] r + expPoly[2] r^2) on |r| <= ln2/256 (minimax, relative to exp(r)).")
emit("inline constexpr double kLn2By128Hi = %s;" % hexd(ln2_128_hi))
emit("inline constexpr double kLn2By128Lo = %s;" % hexd(ln2_128_lo))
emit("inline constexpr double k128ByLn2 = %s;" % hexd(128 / ln2))
emit("inline constexpr double kExpPoly[3] = {%s};" % ", ".join(hexd(c) for c in exp_poly))
emit("")
emit_array("double", "kExpHi", [hexd(v) for v in exp_hi], 3)
emit_array("double", "kExpLo", [hexd(v) for v in exp_lo], 3)
emit("// log: ln2 = ln2Hi (a multiple of 2^-42) + ln2Lo; for j = 0..128, logInv[j] is 1/(1 + j/128)")
emit("// to 26 significant bits and -log(logInv[j]) = logHi[j] (a multiple of 2^-42) + logLo[j];")
emit("// log1p(r) = r - r^2/2 + r^3 (logPoly[0] + ... + logPoly[5] r^5) on |r| <= 2^-8 (minimax,")
emit("// relative); for log and log10, the shorter logShortPoly[0] + ... + logShortPoly[4] r^4.")
emit("inline constexpr double kLn2Hi = %s;" % hexd(ln2_hi))
emit("inline constexpr double kLn2Lo = %s;" % hexd(ln2_lo))
emit("inline constexpr double kLn2 = %s;" % hexd(ln2))
inv_ln10 = 1 / log(10)
h, l = split_dd(inv_ln10)
emit("inline constexpr double kInvLn10Hi = %s;" % hexd(h))
emit("inline constexpr double kInvLn10Lo = %s;" % hexd(l))
emit("inline constexpr double kLogPoly[6] = {%s};" % ", ".join(hexd(c) for c in log_poly))
emit("inline constexpr double kLogShortPoly[5] = {%s};" % ", ".join(hexd(c) for c in log_short_poly))
emit("// The float functions' base-2 fits: log2(1 + r) = r (log2fPoly[0] + ... + log2fPoly[4] r^4) on")
emit("// |r| <= 2^-8, 2^r = 1 + r (exp2fPoly[0] + exp2fPoly[1] r + exp2fPoly[2] r^2) on |r| <= 2^-8")
emit("// (both minimax, relative), and log2Table[j] = -log2(logInv[j]).")
emit("inline constexpr double kLog2fPoly[5] = {%s};" % ", ".join(hexd(c) for c in log2f_poly))
emit("inline constexpr double kExp2fPoly[3] = {%s};" % ", ".join(hexd(c) for c in exp2f_poly))
emit("")
emit_array("double", "kLogInv", [hexd(v) for v in log_inv], 3)
emit_array("double", "kLogHi", [hexd(v) for v in log_hi], 3)
emit_array("double", "kLogLo", [hexd(v) for v in log_lo], 3)
emit_array("double", "kLog2Table", [hexd(v) for v in log2_table], 3)
emit("// sin, cos: pi/2 = halfPi1 + halfPi2 + halfPi3 (33 significant bits each, so that k times")
emit("// each is exact for |k| < 2^20) + halfPi4; sin d = d + d^3 (sinPoly[0] + sinPoly[1] d^2 +")
emit("// sinPoly[2] d^4) (minimax, relative) and cos d - 1 = -d^2/2 + d^4 (cosPoly[0] + cosPoly[1]")
emit("// d^2) (minimax, absolute) on |d| <= 2^-7; for a = j/64, j = 0..51: sin a = sinHi[j] +")
emit("// sinLo[j], cos a = cosHi[j] (26 significant bits) + cosLo[j].")
emit("inline constexpr double kHalfPi1 = %s;" % hexd(p1))
emit("inline constexpr double kHalfPi2 = %s;" % hexd(p2))
emit("inline constexpr double kHalfPi3 = %s;" % hexd(p3))
emit("inline constexpr double kHalfPi4 = %s;" % hexd(p4))
emit("// For |x| < 16: pi/2 = halfPiSmall1 + halfPiSmall2 (48 significant bits each) + halfPiSmall3.")
emit("inline constexpr double kHalfPiSmall1 = %s;" % hexd(q1))
emit("inline constexpr double kHalfPiSmall2 = %s;" % hexd(q2))
emit("inline constexpr double kHalfPiSmall3 = %s;" % hexd(q3))
emit("inline constexpr double kHalfPiHi = %s;" % hexd(half_pi_hi))
emit("inline constexpr double kHalfPiLo = %s;" % hexd(half_pi_lo))
emit("inline constexpr double kTwoByPi = %s;" % hexd(two_over_pi))
emit("inline constexpr double kSinPoly[3] = {%s};" % ", ".join(hexd(c) for c in sin_poly))
emit("inline constexpr double kCosPoly[2] = {%s};" % ", ".join(hexd(c) for c in cos_poly))
emit("")
emit_array("double", "kSinHi", [hexd(v) for v in sc_s_hi], 3)
emit_array("double", "kSinLo", [hexd(v) for v in sc_s_lo], 3)
emit_array("double", "kCosHi", [hexd(v) for v in sc_c_hi], 3)
emit_array("double", "kCosLo", [hexd(v) for v in sc_c_lo], 3)
emit_array("std::uint32_t", "kTwoByPiBits", ["0x%08x" % d for d in two_by_pi_words], 6,
           ["The bits of 2/pi behind 64 zero bits, 32 a word, most significant first: word k holds",
            "the padded bits 32k .. 32k + 31, and the bit of weight 2^-i is padded bit i + 63."])
emit("// atan: for t in [2^-8, 1), bin b = 16 (exponent + 8) + the top four fraction bits, its")
emit("// centre atanC[b] and atan(atanC[b]) = atanHi[b] + atanLo[b]; entry 128 is t = 1.")
emit("// atan(u) = u + u^3 (atanPoly[0] + ... + atanPoly[3] u^6) on |u| <= 1/80 (minimax, relative).")
emit("// pi = piHi + piLo.")
emit("inline constexpr double kPiHi = %s;" % hexd(pi_hi))
emit("inline constexpr double kPiLo = %s;" % hexd(pi_lo))
emit("inline constexpr double kQuarterPi = %s;" % hexd(pi / 4))
emit("inline constexpr double kThreeQuarterPi = %s;" % hexd(3 * pi / 4))
emit("inline constexpr double kAtanPoly[4] = {%s};" % ", ".join(hexd(c) for c in atan_poly))
emit("")
emit_array("double", "kAtanC", [hexd(v) for v in at_c], 3)
emit_array("double", "kAtanHi", [hexd(v) for v in at_hi], 3)
emit_array("double", "kAtanLo", [hexd(v) for v in at_lo], 3)
emit("}  // namespace numeric::tables")
print("\n".join(out))
