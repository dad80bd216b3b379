// The arguments the elementary functions' tests draw, per function a few domains: the whole range
// as random bit patterns, the product's own ranges, and the places where a reduction or a
// cancellation is hardest. The generator is a seeded splitmix64 and every derived argument is
// formed with exact operations or numeric's own functions, so each target draws the same
// sequence.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "numeric/elementary.h"
#include "numeric/exact_arithmetic.h"

namespace numeric_test {

using numeric::detail::bitsOf;
using numeric::detail::fromBits;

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
        return numeric::detail::floatFromBits(bits);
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

// The doubles closest to a multiple of pi/2 (tools/numeric/hard_reductions.py): x = m 2^shift,
// the hardest arguments of sin's and cos's reduction, in the whole range and below 2^20.
struct Significand {
    std::uint64_t m;
    int shift;
};

inline constexpr Significand kHardestReductions[] = {
    {6381956970095103ULL, 797},  // |x - k pi/2| = 2^-60.9
    {6411027962775774ULL, -47},  // |x - k pi/2| = 2^-60.5
    {6381956970095103ULL, 798},  // |x - k pi/2| = 2^-59.9
    {6411027962775774ULL, -46},  // |x - k pi/2| = 2^-59.5
    {7763785107565477ULL, -29},  // |x - k pi/2| = 2^-59.0
    {5916243447979695ULL, 79},   // |x - k pi/2| = 2^-58.9
    {6381956970095103ULL, 799},  // |x - k pi/2| = 2^-58.9
    {8444920710073313ULL, 939},  // |x - k pi/2| = 2^-58.8
    {6411027962775774ULL, -45},  // |x - k pi/2| = 2^-58.5
    {5850965514341686ULL, 525},  // |x - k pi/2| = 2^-58.5
    {8160885118204141ULL, 808},  // |x - k pi/2| = 2^-58.1
    {8360820580228475ULL, 628},  // |x - k pi/2| = 2^-58.1
    {8583082635084172ULL, 145},  // |x - k pi/2| = 2^-58.1
    {7763785107565477ULL, -28},  // |x - k pi/2| = 2^-58.0
    {7958046405119485ULL, 243},  // |x - k pi/2| = 2^-58.0
    {5916243447979695ULL, 80},   // |x - k pi/2| = 2^-57.9
    {6808218460873451ULL, 562},  // |x - k pi/2| = 2^-57.9
    {7636753411044619ULL, 201},  // |x - k pi/2| = 2^-57.9
    {6381956970095103ULL, 800},  // |x - k pi/2| = 2^-57.9
    {8444920710073313ULL, 940},  // |x - k pi/2| = 2^-57.8
    {6366906923947931ULL, 194},  // |x - k pi/2| = 2^-57.5
    {6411027962775774ULL, -44},  // |x - k pi/2| = 2^-57.5
    {5850965514341686ULL, 526},  // |x - k pi/2| = 2^-57.5
    {6617649673795284ULL, 15},   // |x - k pi/2| = 2^-57.4
    {6311013172270677ULL, 38},   // |x - k pi/2| = 2^-57.4
    {5648695676206402ULL, 887},  // |x - k pi/2| = 2^-57.2
    {8160885118204141ULL, 809},  // |x - k pi/2| = 2^-57.1
    {6221301883130153ULL, 969},  // |x - k pi/2| = 2^-57.1
    {8360820580228475ULL, 629},  // |x - k pi/2| = 2^-57.1
    {6951690029616219ULL, 503},  // |x - k pi/2| = 2^-57.1
    {8583082635084172ULL, 146},  // |x - k pi/2| = 2^-57.1
    {7763785107565477ULL, -27},  // |x - k pi/2| = 2^-57.0
    {7958046405119485ULL, 244},  // |x - k pi/2| = 2^-57.0
    {5916243447979695ULL, 81},   // |x - k pi/2| = 2^-56.9
    {6808218460873451ULL, 563},  // |x - k pi/2| = 2^-56.9
    {7636753411044619ULL, 202},  // |x - k pi/2| = 2^-56.9
    {6381956970095103ULL, 801},  // |x - k pi/2| = 2^-56.9
    {6101578227064009ULL, 91},   // |x - k pi/2| = 2^-56.8
    {8438258240500718ULL, 637},  // |x - k pi/2| = 2^-56.8
    {8444920710073313ULL, 941},  // |x - k pi/2| = 2^-56.8
    {6411027962775774ULL, -43},  // |x - k pi/2| = 2^-56.5
    {6411027962775774ULL, -42},  // |x - k pi/2| = 2^-55.5
    {6411027962775774ULL, -41},  // |x - k pi/2| = 2^-54.5
    {5520028710995367ULL, -34},  // |x - k pi/2| = 2^-54.3
    {7074237752028440ULL, -52},  // |x - k pi/2| = 2^-53.9
    {6411027962775774ULL, -40},  // |x - k pi/2| = 2^-53.5
    {5520028710995367ULL, -33},  // |x - k pi/2| = 2^-53.3
    {7074237752028440ULL, -51},  // |x - k pi/2| = 2^-52.9
    {6331365068168276ULL, -37},  // |x - k pi/2| = 2^-52.7
    {6411027962775774ULL, -39},  // |x - k pi/2| = 2^-52.5
    {6251702173560778ULL, -38},  // |x - k pi/2| = 2^-52.3
    {5305678314021330ULL, -50},  // |x - k pi/2| = 2^-52.3
    {6291533620864527ULL, -36},  // |x - k pi/2| = 2^-52.0
    {7874374887906596ULL, -35},  // |x - k pi/2| = 2^-51.5
    {5305678314021330ULL, -49},  // |x - k pi/2| = 2^-51.3
    {8400657330533773ULL, -48},  // |x - k pi/2| = 2^-50.5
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
            for (const Significand& h : kHardestReductions) {
                // m 2^shift, both signs, and its neighbours, formed from the bits.
                const int e = h.shift + 52 + 1023;
                const std::uint64_t bits =
                    (static_cast<std::uint64_t>(e) << 52) | (h.m & 0x000fffffffffffffULL);
                for (std::uint64_t sign : {0ULL, 0x8000000000000000ULL}) {
                    for (std::uint64_t n : {bits - 1, bits, bits + 1})
                        out.push_back({fromBits(sign | n), 0, "hardest reductions"});
                }
            }
            add("near multiples of pi/2", [&] {  // a few ulps from k pi/2 rounded, |k| < 2^21
                const double k =
                    static_cast<double>(1 + rng.next() % (1 << 21)) * ((rng.next() & 1) ? -1 : 1);
                const double x = k * 1.5707963267948966;
                return Arguments{fromBits(bitsOf(x) + rng.next() % 9 - 4), 0, ""};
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
    return bitsOf(r);
}

}  // namespace numeric_test
