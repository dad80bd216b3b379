// The arguments the elementary functions' tests draw, per function a few domains: the whole range
// as random bit patterns, the product's own ranges, and the places where a reduction or a
// cancellation is hardest. The generator is a seeded splitmix64 and every derived argument is
// formed with exact operations or numeric's own functions, so each target draws the same
// sequence.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "numeric/elementary.h"

namespace numeric_test {

inline double fromBits(std::uint64_t u) {
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    double unit() { return static_cast<double>(next() >> 11) * 0x1p-53; }  // [0, 1)
    double symmetric() { return 2.0 * unit() - 1.0; }                      // [-1, 1)
    double uniform(double lo, double hi) { return lo + (hi - lo) * unit(); }
    // A double of random sign and significand with a binary exponent in [lo, hi).
    double withExponent(int lo, int hi, bool positive = false) {
        const std::uint64_t bits = next();
        const std::uint64_t e =
            static_cast<std::uint64_t>(1023 + lo + static_cast<int>(next() % (hi - lo)));
        const std::uint64_t sign = positive ? 0 : (bits & 0x8000000000000000ULL);
        return fromBits(sign | (e << 52) | (bits & 0x000fffffffffffffULL));
    }
    // Any finite double (sign chosen), subnormals included: uniform over the bit patterns.
    double anyFinite(bool positive) {
        std::uint64_t bits;
        do {
            bits = next() & (positive ? 0x7fffffffffffffffULL : ~0ULL);
        } while ((bits & 0x7ff0000000000000ULL) == 0x7ff0000000000000ULL);
        return fromBits(bits);
    }
    float anyFiniteFloat(bool positive) {
        std::uint32_t bits;
        do {
            bits = static_cast<std::uint32_t>(next() >> 32) & (positive ? 0x7fffffffU : ~0U);
        } while ((bits & 0x7f800000U) == 0x7f800000U);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }

  private:
    std::uint64_t state_;
};

enum class Function { kExp, kLog, kLog10, kPow, kSin, kCos, kAtan2, kLogf, kPowf };

inline const char* nameOf(Function f) {
    switch (f) {
        case Function::kExp:
            return "exp";
        case Function::kLog:
            return "log";
        case Function::kLog10:
            return "log10";
        case Function::kPow:
            return "pow";
        case Function::kSin:
            return "sin";
        case Function::kCos:
            return "cos";
        case Function::kAtan2:
            return "atan2";
        case Function::kLogf:
            return "logf";
        default:
            return "powf";
    }
}

inline constexpr Function kAllFunctions[] = {Function::kExp,   Function::kLog,  Function::kLog10,
                                             Function::kPow,   Function::kSin,  Function::kCos,
                                             Function::kAtan2, Function::kLogf, Function::kPowf};

// One call's arguments: a and b (b only for pow, atan2 and powf, where it is the second; for
// atan2 a is y), floats held exactly in doubles for the float functions; domain names where the
// arguments came from.
struct Arguments {
    double a;
    double b;
    const char* domain;
};

// The sweep whose results every target hashes alike (same_bits_test) and the accuracy test
// checks against MPFR natively.
inline constexpr int kHashedCount = 1500;
inline constexpr std::uint64_t kHashedSeed = 0x5eed0f0e1e3e47a1ULL;

// count arguments from each domain of f.
inline std::vector<Arguments> sweep(Function f, int count, std::uint64_t seed) {
    Random rng(seed ^ (static_cast<std::uint64_t>(f) << 40));
    std::vector<Arguments> out;
    const auto add = [&](const char* domain, auto make) {
        for (int i = 0; i < count; ++i) {
            const Arguments args = make();
            out.push_back({args.a, args.b, domain});
        }
    };
    // y with y log x = z for a z drawn uniformly, so that results spread over the whole range.
    const auto exponentFor = [](double x, double z) {
        const double l = numeric::log(x);
        return l == 0.0 ? z : z / l;
    };
    switch (f) {
        case Function::kExp:
            add("whole range", [&] { return Arguments{rng.uniform(-745.2, 709.8), 0, ""}; });
            add("small |x|", [&] { return Arguments{rng.withExponent(-60, 4), 0, ""}; });
            add("subnormal results", [&] { return Arguments{rng.uniform(-745.2, -708.0), 0, ""}; });
            add("near overflow", [&] { return Arguments{rng.uniform(705.0, 709.79), 0, ""}; });
            break;
        case Function::kLog:
        case Function::kLog10:
            add("any positive", [&] { return Arguments{rng.anyFinite(true), 0, ""}; });
            add("near 1", [&] { return Arguments{1.0 + 0x1p-6 * rng.symmetric(), 0, ""}; });
            add("very near 1", [&] { return Arguments{1.0 + 0x1p-40 * rng.symmetric(), 0, ""}; });
            add("the product's", [&] { return Arguments{rng.uniform(1e-10, 1e6), 0, ""}; });
            break;
        case Function::kPow:
            add("whole range", [&] {
                const double x = rng.withExponent(-1022, 1024, true);
                return Arguments{x, exponentFor(x, rng.uniform(-745.0, 709.0)), ""};
            });
            add("x near 1, large y", [&] {
                const double x = 1.0 + 0x1p-20 * rng.symmetric();
                return Arguments{x, exponentFor(x, rng.uniform(-745.0, 709.0)), ""};
            });
            add("negative x, integer y", [&] {
                const double x = -rng.uniform(0.5, 4.0);
                const double y = static_cast<double>(static_cast<int>(rng.next() % 1001) - 500);
                return Arguments{x, y, ""};
            });
            add("moderate", [&] {
                return Arguments{rng.uniform(0.0, 20.0), rng.uniform(-20.0, 20.0), ""};
            });
            add("the product's", [&] {  // 10^(0.1 g), fixed poles^n
                return (rng.next() & 1) ? Arguments{10.0, 0.1 * rng.uniform(0.0, 24.0), ""}
                                        : Arguments{rng.uniform(0.99, 1.0),
                                                    static_cast<double>(rng.next() % 4096), ""};
            });
            break;
        case Function::kSin:
        case Function::kCos:
            add("the product's", [&] { return Arguments{rng.uniform(-4.0, 4.0), 0, ""}; });
            add("medium", [&] { return Arguments{rng.withExponent(-30, 20), 0, ""}; });
            add("huge", [&] { return Arguments{rng.withExponent(20, 1024), 0, ""}; });
            add("near multiples of pi/2", [&] {  // a few ulps from k pi/2 rounded, |k| < 2^21
                const double k =
                    static_cast<double>(1 + rng.next() % (1 << 21)) * ((rng.next() & 1) ? -1 : 1);
                std::uint64_t bits;
                const double x = k * 1.5707963267948966;
                std::memcpy(&bits, &x, sizeof bits);
                return Arguments{fromBits(bits + rng.next() % 9 - 4), 0, ""};
            });
            break;
        case Function::kAtan2:
            add("any quadrant", [&] {
                return Arguments{rng.withExponent(-40, 40), rng.withExponent(-40, 40), ""};
            });
            add("extreme ratios", [&] {
                return Arguments{rng.anyFinite(false), rng.anyFinite(false), ""};
            });
            add("unit square", [&] { return Arguments{rng.symmetric(), rng.symmetric(), ""}; });
            add("the product's", [&] {  // poles near the unit circle, at small angles
                const double angle = rng.withExponent(-14, 2, true);
                return Arguments{angle * rng.uniform(0.9, 1.0), rng.uniform(0.9, 1.0), ""};
            });
            break;
        case Function::kLogf:
            add("any positive", [&] { return Arguments{rng.anyFiniteFloat(true), 0, ""}; });
            add("near 1", [&] {
                return Arguments{static_cast<float>(1.0 + 0x1p-8 * rng.symmetric()), 0, ""};
            });
            break;
        case Function::kPowf:
            add("whole range", [&] {
                const float x = rng.anyFiniteFloat(true);
                const double z = rng.uniform(-103.0, 88.0);
                return Arguments{x, static_cast<float>(exponentFor(x, z)), ""};
            });
            add("the product's", [&] {  // value mappings: ratio^n, n^(1/skew), 10^(g/20)
                // One return of float variables: GCC 12's SLP vectoriser drops the rounding to
                // float of a pair of doubles merged from several returns.
                float x = 10.0f;
                float y;
                switch (rng.next() % 3) {
                    case 0:
                        x = static_cast<float>(rng.uniform(1.0, 1e4));
                        y = static_cast<float>(rng.unit());
                        break;
                    case 1:
                        x = static_cast<float>(rng.unit());
                        y = static_cast<float>(rng.uniform(0.1, 10.0));
                        break;
                    default:
                        y = static_cast<float>(rng.uniform(-96.0, 24.0)) / 20.0f;
                        break;
                }
                return Arguments{x, y, ""};
            });
            add("negative x, integer y", [&] {
                const float x = -static_cast<float>(rng.uniform(0.5, 4.0));
                return Arguments{x, static_cast<float>(static_cast<int>(rng.next() % 121) - 60),
                                 ""};
            });
            break;
    }
    return out;
}

// The bits of f's result (a float's widened exactly, so the same as its own bits in effect).
inline std::uint64_t resultBits(Function f, const Arguments& args) {
    double r;
    switch (f) {
        case Function::kExp:
            r = numeric::exp(args.a);
            break;
        case Function::kLog:
            r = numeric::log(args.a);
            break;
        case Function::kLog10:
            r = numeric::log10(args.a);
            break;
        case Function::kPow:
            r = numeric::pow(args.a, args.b);
            break;
        case Function::kSin:
            r = numeric::sin(args.a);
            break;
        case Function::kCos:
            r = numeric::cos(args.a);
            break;
        case Function::kAtan2:
            r = numeric::atan2(args.a, args.b);
            break;
        case Function::kLogf:
            r = numeric::logf(static_cast<float>(args.a));
            break;
        default:
            r = numeric::powf(static_cast<float>(args.a), static_cast<float>(args.b));
            break;
    }
    std::uint64_t u;
    std::memcpy(&u, &r, sizeof u);
    return u;
}

}  // namespace numeric_test
