#include "design/design_rate.h"

#include <cmath>
#include <mutex>

#include "design/design_job.h"

namespace design {

namespace {

std::int32_t scaledFrames(std::int32_t frames, double rate) {
    return static_cast<std::int32_t>(std::lround(frames * rate / filter::kSampleRate));
}

void fillCurve(std::vector<double>& curve, std::int32_t length) {
    curve.resize(static_cast<std::size_t>(length));
    for (std::int32_t k = 0; k < length; ++k) curve[k] = fadeWeight(length - k, length);
}

// The contexts of the rates other than 44100 Hz that someone holds; a rate nobody holds any more
// is built afresh when it comes back.
struct Registry {
    std::mutex mutex;
    std::vector<std::weak_ptr<const RateContext>> contexts;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

double designRateFor(double hostRate) {
    if (!(hostRate > 0.0) || !std::isfinite(hostRate)) return filter::kSampleRate;
    if (hostRate < kLowestDesignRate) return kLowestDesignRate;
    if (hostRate > kHighestDesignRate) return kHighestDesignRate;
    return hostRate;
}

FadeLengths fadeLengthsAt(double rate) {
    return {scaledFrames(kQuietFadeFrames, rate), scaledFrames(kBusyFadeFrames, rate),
            scaledFrames(kResetFadeFrames, rate)};
}

const double* RateContext::fadeCurve(std::int32_t length) const {
    if (length == fades.quiet) return quietCurve.data();
    if (length == fades.busy) return busyCurve.data();
    if (length == fades.reset) return resetCurve.data();
    return nullptr;
}

void buildRateContext(RateContext& context, double rate, const filter::FixedSections& sections) {
    context.rate = rate;
    context.sections = sections;
    context.grid = gridShapeAt(rate);
    context.release = phaseReleaseAt(rate);
    context.poles = poleLimitsAt(rate);
    context.fades = fadeLengthsAt(rate);
    buildBasisTable(context.basis, rate, sections, context.grid, context.release);
    buildGramFactor(context.basis, context.gram);
    fillCurve(context.quietCurve, context.fades.quiet);
    fillCurve(context.busyCurve, context.fades.busy);
    fillCurve(context.resetCurve, context.fades.reset);
}

// A function-local static: C++ guarantees that its initialisation runs exactly once, and that any
// other thread asking at the same time waits until it has finished (a guard variable with
// acquire/release semantics). The object itself is zero-initialised static storage, so nothing of
// its tables lives on a caller's stack; after the first call a lookup is one acquiring load of
// the guard, with no lock and no system call.
const RateContext& defaultRateContext() {
    static RateContext context;
    static const bool built =
        (buildRateContext(context, filter::kSampleRate, filter::kStoredSections), true);
    (void)built;
    return context;
}

std::shared_ptr<const RateContext> rateContextFor(double hostRate) {
    const double rate = designRateFor(hostRate);
    // The default context belongs to the process: a handle to it owns nothing.
    if (rate == filter::kSampleRate) return {std::shared_ptr<void>(), &defaultRateContext()};

    Registry& r = registry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    std::shared_ptr<const RateContext> found;
    for (auto it = r.contexts.begin(); it != r.contexts.end();) {
        std::shared_ptr<const RateContext> held = it->lock();
        if (held == nullptr) {
            it = r.contexts.erase(it);
            continue;
        }
        if (held->rate == rate) found = held;
        ++it;
    }
    if (found != nullptr) return found;
    // Built under the lock: instances switched on together at a new rate build it once.
    std::shared_ptr<RateContext> built(new RateContext);
    buildRateContext(*built, rate, filter::fixedSectionsAt(rate));
    r.contexts.push_back(built);
    return built;
}

}  // namespace design
