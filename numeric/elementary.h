// The elementary functions every transcendental of the product goes through: written here from
// their numerics, in plain IEEE double (and float) arithmetic, with constants derived by
// tools/numeric/derive_elementary.py, so that every target computes the same bits by
// construction, whatever its C library.
//
// Each result is faithful: within one ulp of the exact value (the worst errors found against a
// correctly rounded reference, over 10^6 random arguments a domain, are 0.51 ulp, and 0.55 for
// atan2), and exact where the exact value is a double. Special values follow IEEE 754 and C: zeros
// of both signs, infinities, NaN, subnormal arguments and results, and pow's and atan2's cases. No
// function has a slow path: each runs a fixed sequence of operations with a few bounded branches,
// so its cost varies by a small factor at most (sin and cos of |x| >= 2^20, whose reduction
// multiplies 192 bits of 2/pi, cost most), and none sets errno or reads the rounding mode; they
// assume rounding to nearest.
#pragma once

namespace numeric {

double exp(double x);
double log(double x);
double log10(double x);
double pow(double x, double y);
double sin(double x);
double cos(double x);
// The same bits as sin(x) and cos(x), for about the price of one of them.
void sincos(double x, double* s, double* c);
double atan2(double y, double x);
float logf(float x);
float powf(float x, float y);

}  // namespace numeric
