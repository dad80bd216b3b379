// The elementary functions against MPFR's correctly rounded values: every result is faithful, one
// of the two doubles (floats) around the exact value, or the exact value itself where it is one;
// an overflowing result is infinite. Over the hashed sweep (so the hashes every target checks are
// of faithful results) and a second seeded sweep, ORVANE_NUMERIC_SWEEP arguments per domain
// (3000 by default; the worst errors quoted in the developers' guide come from 10^6). Prints the
// worst error per function and domain in ulp, |result - exact| / ulp(exact).
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "numeric/elementary.h"
#include "tests/numeric/elementary_sweep.h"

namespace {

using numeric_test::Arguments;
using numeric_test::Function;

class Mpfr {
  public:
    explicit Mpfr(mpfr_prec_t precision) { mpfr_init2(value_, precision); }
    ~Mpfr() { mpfr_clear(value_); }
    Mpfr(const Mpfr&) = delete;
    Mpfr& operator=(const Mpfr&) = delete;
    mpfr_ptr get() { return value_; }

  private:
    mpfr_t value_;
};

bool isFloatFunction(Function f) { return f == Function::kLogf || f == Function::kPowf; }

// The exact value to 256 bits.
void exactValue(Function f, const Arguments& args, mpfr_ptr exact) {
    Mpfr a(53);
    Mpfr b(53);
    mpfr_set_d(a.get(), args.a, MPFR_RNDN);
    mpfr_set_d(b.get(), args.b, MPFR_RNDN);
    switch (f) {
        case Function::kExp:
            mpfr_exp(exact, a.get(), MPFR_RNDN);
            break;
        case Function::kLog:
        case Function::kLogf:
            mpfr_log(exact, a.get(), MPFR_RNDN);
            break;
        case Function::kLog10:
            mpfr_log10(exact, a.get(), MPFR_RNDN);
            break;
        case Function::kPow:
        case Function::kPowf:
            mpfr_pow(exact, a.get(), b.get(), MPFR_RNDN);
            break;
        case Function::kSin:
            mpfr_sin(exact, a.get(), MPFR_RNDN);
            break;
        case Function::kCos:
            mpfr_cos(exact, a.get(), MPFR_RNDN);
            break;
        case Function::kAtan2:
            mpfr_atan2(exact, a.get(), b.get(), MPFR_RNDN);
            break;
    }
}

struct Worst {
    double ulps = 0.0;
    Arguments at{0, 0, ""};
    long count = 0;
};

// The error in ulp of the exact value, or a negative number where the result is not faithful.
double errorInUlps(Function f, double result, mpfr_ptr exact) {
    if (mpfr_nan_p(exact)) return std::isnan(result) ? 0.0 : -1.0;
    const bool single = isFloatFunction(f);
    const double nearest = single ? mpfr_get_flt(exact, MPFR_RNDN) : mpfr_get_d(exact, MPFR_RNDN);
    const double down = single ? mpfr_get_flt(exact, MPFR_RNDD) : mpfr_get_d(exact, MPFR_RNDD);
    const double up = single ? mpfr_get_flt(exact, MPFR_RNDU) : mpfr_get_d(exact, MPFR_RNDU);
    if (std::isinf(nearest)) return result == nearest ? 0.0 : -1.0;  // overflow is infinite
    if (result != down && result != up) return -1.0;
    if (std::isinf(result)) return 0.0;  // rounded up past the largest finite value
    if (mpfr_zero_p(exact)) return result == 0.0 ? 0.0 : -1.0;
    Mpfr difference(320);
    mpfr_set_d(difference.get(), result, MPFR_RNDN);
    mpfr_sub(difference.get(), difference.get(), exact, MPFR_RNDN);
    const long e = mpfr_get_exp(exact);  // |exact| in [2^(e-1), 2^e)
    const long ulpExponent = single ? std::max(e, -125L) - 24 : std::max(e, -1021L) - 53;
    mpfr_mul_2si(difference.get(), difference.get(), -ulpExponent, MPFR_RNDN);
    return std::fabs(mpfr_get_d(difference.get(), MPFR_RNDN));
}

double resultOf(Function f, const Arguments& args) {
    return numeric_test::fromBits(numeric_test::resultBits(f, args));
}

int sweepCount() {
    const char* text = std::getenv("ORVANE_NUMERIC_SWEEP");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : 3000;
}

class ElementaryAccuracy : public ::testing::TestWithParam<Function> {};

TEST_P(ElementaryAccuracy, EveryResultIsFaithful) {
    const Function f = GetParam();
    Mpfr exact(256);
    std::map<std::string, Worst> worst;
    long unfaithful = 0;
    const auto check = [&](const Arguments& args) {
        const double result = resultOf(f, args);
        exactValue(f, args, exact.get());
        const double ulps = errorInUlps(f, result, exact.get());
        Worst& w = worst[args.domain];
        ++w.count;
        if (ulps < 0) {
            if (++unfaithful <= 10) {
                ADD_FAILURE() << numeric_test::nameOf(f) << "(" << std::hexfloat << args.a << ", "
                              << args.b << ") = " << result << " is not faithful (" << args.domain
                              << ")";
            }
        } else if (ulps > w.ulps) {
            w.ulps = ulps;
            w.at = args;
        }
    };
    for (const auto& args :
         numeric_test::sweep(f, numeric_test::kHashedCount, numeric_test::kHashedSeed))
        check(args);
    for (const auto& args : numeric_test::sweep(f, sweepCount(), 0x0ddba11c0ffee)) check(args);
    EXPECT_EQ(0, unfaithful);
    for (const auto& [domain, w] : worst) {
        std::printf("%-6s %-24s %8ld arguments, worst %.4f ulp at (%a, %a)\n",
                    numeric_test::nameOf(f), domain.c_str(), w.count, w.ulps, w.at.a, w.at.b);
    }
}

INSTANTIATE_TEST_SUITE_P(Functions, ElementaryAccuracy,
                         ::testing::ValuesIn(numeric_test::kAllFunctions),
                         [](const ::testing::TestParamInfo<Function>& info) {
                             return std::string(numeric_test::nameOf(info.param));
                         });

}  // namespace
