// The recursive sections of the filter and their output terms, written once for every kernel:
// the per-sample reference (filter_runtime.cpp) instantiates them on double, the block kernels
// on their vector types, whose arithmetic is element-wise IEEE. Each expression is the one the
// output must round by, so a kernel that computes a section any other way (fused, reordered,
// with a precomputed product) would no longer match the reference bit for bit.
//
// V is the state type (double, or a vector of states of several channels or sections); C is a
// coefficient, either a V or a double that the vector arithmetic broadcasts. Every operation is
// a separate rounded multiply or add: the build keeps the compiler from contracting them.
//
// [audio thread] Pure functions, inlined into each kernel. Their linkage is internal, so that
// every unit compiles its own copy for its own instruction set: one of external linkage, where
// a compiler keeps it out of line, would be merged by the linker with another unit's, and a unit
// built for a wider vector unit could hand its instructions to every caller.
#pragma once

#include "filter/coefficient_set.h"

namespace filter {

namespace {

// A real section, s <- p s + g x: the fixed sections, rows 0, 1 and 4..15.
template <typename V, typename C>
inline V realSection(const V& state, const C& pole, const C& gain, const V& x) {
    return pole * state + gain * x;
}

// A complex section w <- p w + g x with its input on the real part. The resonators are the case
// g = 1, written without the multiply (1 x is x exactly, so a kernel that runs a resonator
// through complexSection with g = 1 rounds alike); the fixed pair has its own input gain.
template <typename V, typename C, typename G>
inline void complexSection(V& re, V& im, const C& poleRe, const C& poleIm, const G& gain,
                           const V& x) {
    const V r = re;
    const V i = im;
    re = poleRe * r - poleIm * i + gain * x;
    im = poleRe * i + poleIm * r;
}

template <typename V, typename C>
inline void resonatorSection(V& re, V& im, const C& poleRe, const C& poleIm, const V& x) {
    const V r = re;
    const V i = im;
    re = poleRe * r - poleIm * i + x;
    im = poleRe * i + poleIm * r;
}

// The fixed pair's output rows 2 and 3: 2 Re(w) and -2 Im(w), exact doublings.
template <typename V>
inline V pairRowRe(const V& re) {
    return 2.0 * re;
}

template <typename V>
inline V pairRowIm(const V& im) {
    return -2.0 * im;
}

// A resonator's share of the output, 2 Re(r z) for residue r and state z.
template <typename V, typename C>
inline V resonatorTerm(const V& re, const V& im, const C& residueRe, const C& residueIm) {
    return 2.0 * (re * residueRe - im * residueIm);
}

}  // namespace

}  // namespace filter
