#!/usr/bin/env python3
"""Finds the doubles closest to a multiple of pi/2, the hardest arguments of sin's and cos's
reduction: in each binade 2^e <= x < 2^(e+1), x = M 2^(e-52) with M in [2^52, 2^53), and
|x - k pi/2| = 2^(e-52) |M - k c| with c = (pi/2) 2^(52-e), smallest where k is a denominator
of a best rational approximation of c (a convergent or an intermediate fraction of its
continued fraction). Prints the 40 hardest overall and the 20 hardest below 2^20 as C++
initialisers {M, e - 52} for tests/numeric/elementary_sweep.h.

    tools/numeric/hard_reductions.py
"""
from mpmath import mp, mpf, floor, pi, log


def hardest_in_binade(e):
    mp.prec = e + 400
    c = (pi / 2) * mpf(2) ** (52 - e)
    kmin = max(1, int(floor(mpf(2) ** 52 / c)) + 1)
    kmax = int(floor((mpf(2) ** 53 - 1) / c))
    if kmax < kmin:
        return None
    candidates = set()
    q0, q1 = 0, 1
    v = c - floor(c)
    for _ in range(400):
        if v == 0:
            break
        v = 1 / v
        a = int(floor(v))
        v -= a
        for t in (range(1, a + 1) if a < 64 else (a // 2, a)):
            q = q0 + t * q1
            if q > kmax:
                break
            candidates.add(q)
        q0, q1 = q1, a * q1 + q0
        if q1 > kmax:
            break
        candidates.add(q1)
    best = None
    for q in candidates:
        k = q if q >= kmin else q * ((kmin + q - 1) // q)
        if k > kmax:
            continue
        m = int(floor(k * c + mpf(0.5)))
        r = abs(m - k * c) * mpf(2) ** (e - 52)
        if best is None or r < best[0]:
            best = (r, m, e - 52)
    return best


cases = [b for b in (hardest_in_binade(e) for e in range(0, 1024)) if b]
cases.sort()
chosen = cases[:40] + sorted(b for b in cases if b[2] < 20 - 52)[:20]
seen = set()
for r, m, shift in chosen:
    if (m, shift) in seen:
        continue
    seen.add((m, shift))
    print("    {%dULL, %d},  // |x - k pi/2| = 2^%.1f" % (m, shift, float(log(r, 2))))
