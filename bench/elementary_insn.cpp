// The measured program of bench/elementary_insn.sh: calls one elementary function over one class
// of arguments, repeats times, so that the difference of two runs' instruction counts under qemu
// (repeats R and 2R) over R times the class's size is the instructions of one call, its loop
// included; class "none" measures the loop around an empty call, which the script subtracts.
// With "libm" as the last argument it calls the C library's function instead, for comparison.
//
//   elementary_insn FUNCTION CLASS REPEATS [libm]
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "numeric/elementary.h"

namespace {

struct Args {
    double a;
    double b;
};

// Eight arguments from the class, from a fixed generator (the same on every target).
std::vector<Args> argumentsOf(const std::string& function, const std::string& cls) {
    std::uint64_t state = 0x1234567;
    const auto unit = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) * 0x1p-53;
    };
    const auto uniform = [&unit](double lo, double hi) { return lo + (hi - lo) * unit(); };
    std::vector<Args> out;
    for (int i = 0; i < 8; ++i) {
        double a = 0;
        double b = 0;
        if (function == "exp") {
            if (cls == "typical") a = uniform(-10, 10);
            if (cls == "product") a = uniform(-1, 0);  // pole radii: exp(2 pi re / fs)
            if (cls == "subnormal") a = uniform(-745, -709);
            if (cls == "overflow-edge") a = uniform(709.1, 709.7);
        } else if (function == "log" || function == "log10") {
            if (cls == "typical") a = std::ldexp(uniform(1, 2), static_cast<int>(uniform(-30, 30)));
            if (cls == "near-1") a = 1 + uniform(-0x1p-9, 0x1p-9);
            if (cls == "subnormal") a = uniform(1, 2) * 0x1p-1060;
        } else if (function == "pow") {
            if (cls == "typical") a = uniform(0.5, 20), b = uniform(-5, 5);
            if (cls == "product")
                (i & 1) ? (a = 10, b = uniform(0, 2.4)) : (a = uniform(0.99, 1), b = i * 100);
            if (cls == "negative-x") a = -uniform(0.5, 4), b = static_cast<int>(uniform(-40, 40));
            if (cls == "subnormal") a = uniform(0.5, 0.9), b = 745 / -std::log(a) - uniform(0, 20);
        } else if (function == "sin" || function == "cos" || function == "sincos") {
            if (cls == "small") a = uniform(-0.78, 0.78);
            if (cls == "product") a = uniform(-3.2, 3.2);
            if (cls == "medium") a = uniform(-1e6, 1e6);
            if (cls == "huge") a = std::ldexp(uniform(1, 2), static_cast<int>(uniform(21, 1023)));
        } else if (function == "atan2") {
            if (cls == "typical") a = uniform(-1, 1), b = uniform(-1, 1);
            if (cls == "small-angle") a = uniform(1e-5, 3e-3), b = uniform(0.9, 1);
            if (cls == "tiny-ratio") a = uniform(1, 2) * 0x1p-80, b = uniform(1, 2);
            if (cls == "huge-scale") a = uniform(1, 2) * 0x1p700, b = uniform(1, 2) * 0x1p701;
        } else if (function == "logf") {
            if (cls == "typical") a = static_cast<float>(uniform(1e-3, 1e3));
            if (cls == "subnormal") a = static_cast<float>(uniform(1, 2) * 0x1p-140);
        } else if (function == "powf") {
            if (cls == "product") {
                a = static_cast<float>(uniform(1, 1e4));
                b = static_cast<float>(unit());
            }
            if (cls == "typical")
                a = static_cast<float>(uniform(0.5, 20)), b = static_cast<float>(uniform(-5, 5));
        }
        out.push_back({a, b});
    }
    return out;
}

using Call = double (*)(double, double);

// Each function behind the same signature, called through a pointer set before the loop.
double none(double a, double) { return a; }
double numericExp(double a, double) { return numeric::exp(a); }
double numericLog(double a, double) { return numeric::log(a); }
double numericLog10(double a, double) { return numeric::log10(a); }
double numericPow(double a, double b) { return numeric::pow(a, b); }
double numericSin(double a, double) { return numeric::sin(a); }
double numericCos(double a, double) { return numeric::cos(a); }
double numericSincos(double a, double) {
    double s;
    double c;
    numeric::sincos(a, &s, &c);
    return s + c;
}
double numericAtan2(double a, double b) { return numeric::atan2(a, b); }
double numericLogf(double a, double) { return numeric::logf(static_cast<float>(a)); }
double numericPowf(double a, double b) {
    return numeric::powf(static_cast<float>(a), static_cast<float>(b));
}
double libmExp(double a, double) { return std::exp(a); }
double libmLog(double a, double) { return std::log(a); }
double libmLog10(double a, double) { return std::log10(a); }
double libmPow(double a, double b) { return std::pow(a, b); }
double libmSin(double a, double) { return std::sin(a); }
double libmCos(double a, double) { return std::cos(a); }
double libmSincos(double a, double) {
    double s;
    double c;
    ::sincos(a, &s, &c);
    return s + c;
}
double libmAtan2(double a, double b) { return std::atan2(a, b); }
double libmLogf(double a, double) { return ::logf(static_cast<float>(a)); }
double libmPowf(double a, double b) { return ::powf(static_cast<float>(a), static_cast<float>(b)); }

struct Entry {
    const char* name;
    Call ours;
    Call theirs;
};

constexpr Entry kEntries[] = {
    {"exp", numericExp, libmExp},          {"log", numericLog, libmLog},
    {"log10", numericLog10, libmLog10},    {"pow", numericPow, libmPow},
    {"sin", numericSin, libmSin},          {"cos", numericCos, libmCos},
    {"sincos", numericSincos, libmSincos}, {"atan2", numericAtan2, libmAtan2},
    {"logf", numericLogf, libmLogf},       {"powf", numericPowf, libmPowf},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s FUNCTION CLASS REPEATS [libm]\n", argv[0]);
        return 2;
    }
    const std::string function = argv[1];
    const std::string cls = argv[2];
    const long repeats = std::atol(argv[3]);
    const bool libm = argc > 4 && std::strcmp(argv[4], "libm") == 0;
    Call call = nullptr;
    for (const Entry& e : kEntries) {
        if (function == e.name) call = libm ? e.theirs : e.ours;
    }
    if (call == nullptr) {
        std::fprintf(stderr, "unknown function %s\n", argv[1]);
        return 2;
    }
    const std::vector<Args> args = argumentsOf(function, cls == "none" ? "typical" : cls);
    if (cls == "none") call = none;
    // The pointer through an empty asm, so that the compiler cannot inline the call.
    asm volatile("" : "+r"(call));
    double sum = 0;
    for (long r = 0; r < repeats; ++r) {
        for (const Args& x : args) sum += call(x.a, x.b);
    }
    std::printf("%g\n", sum);
    return 0;
}
