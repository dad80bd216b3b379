// Complex arithmetic for the circuit models and the fit: pairs of doubles, real part first.
//
// Every division and reciprocal divides by the squared magnitude of the divisor floored at
// kDivisionFloor, so a vanishing divisor (an evaluation exactly at a pole or zero of a model
// term) yields 0 instead of an infinity or a NaN that would poison a whole design.
//
// [any thread] Pure functions, no state.
#pragma once

#include <cmath>

#include "numeric/elementary.h"

namespace design {

struct Complex {
    double re = 0.0;
    double im = 0.0;
};

inline constexpr double kDivisionFloor = 1e-60;
inline constexpr double kTwoPi = 6.283185307179586;

constexpr Complex operator+(Complex a, Complex b) { return {a.re + b.re, a.im + b.im}; }
constexpr Complex operator-(Complex a, Complex b) { return {a.re - b.re, a.im - b.im}; }
constexpr Complex operator-(Complex a) { return {-a.re, -a.im}; }
constexpr Complex operator*(Complex a, Complex b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
constexpr Complex operator*(double k, Complex a) { return {k * a.re, k * a.im}; }
constexpr Complex operator*(Complex a, double k) { return {a.re * k, a.im * k}; }
constexpr Complex operator+(Complex a, double k) { return {a.re + k, a.im}; }
constexpr Complex operator+(double k, Complex a) { return {k + a.re, a.im}; }
constexpr Complex operator-(Complex a, double k) { return {a.re - k, a.im}; }
constexpr Complex operator-(double k, Complex a) { return {k - a.re, -a.im}; }

constexpr Complex conj(Complex a) { return {a.re, -a.im}; }
constexpr double norm(Complex a) { return a.re * a.re + a.im * a.im; }
inline double abs(Complex a) { return std::sqrt(norm(a)); }
inline double arg(Complex a) { return numeric::atan2(a.im, a.re); }

// max(x, kDivisionFloor); a NaN stays NaN so that it is seen downstream, not hidden.
constexpr double flooredNorm(double n) { return n < kDivisionFloor ? kDivisionFloor : n; }

// q / d as q * conj(d) / max(|d|^2, floor).
constexpr Complex div(Complex q, Complex d) {
    const double m = flooredNorm(norm(d));
    const Complex p = q * conj(d);
    return {p.re / m, p.im / m};
}
constexpr Complex operator/(Complex q, Complex d) { return div(q, d); }
constexpr Complex operator/(double q, Complex d) { return div(Complex{q, 0.0}, d); }
// Division by a real divisor that is a circuit constant (a resistance), never zero.
constexpr Complex operator/(Complex q, double d) { return {q.re / d, q.im / d}; }
constexpr Complex reciprocal(Complex d) { return div(Complex{1.0, 0.0}, d); }

// i x a.
constexpr Complex timesI(Complex a) { return {-a.im, a.re}; }

}  // namespace design
