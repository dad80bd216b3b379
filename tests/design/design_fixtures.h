// Band settings and a fit-quality measure shared by the design tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>

#include "design/analysis_grid.h"
#include "design/band_settings.h"
#include "design/design_job.h"
#include "design/response_model.h"
#include "tests/design/closed_form_response.h"

namespace testing_support {

// Every gain at 0 dB, the other controls at the parameters' defaults.
inline design::BandSettings flatSettings() {
    design::BandSettings s{};
    s.bands[0] = {0.0, 100.0, 0.5};
    s.bands[1] = {0.0, 100.0, 0.2};
    s.bands[2] = {0.0, 800.0, 0.2};
    s.bands[3] = {0.0, 5000.0, 0.4};
    s.bands[4] = {0.0, 10000.0, 0.5};
    return s;
}

inline design::BandSettings withBand(design::BandSettings s, int band, double gain,
                                     double frequency, double shape) {
    s.bands[band] = {gain, frequency, shape};
    return s;
}

// Low shelf +3 dB at 100 Hz, bells +6 dB at 200 Hz, -6 dB at 2 kHz and +9 dB at 12 kHz, high
// shelf -4 dB: every part of the model in use, one bell beyond the parameter range.
inline design::BandSettings mixedSettings() {
    design::BandSettings s{};
    s.bands[0] = {3.0, 100.0, 0.5};
    s.bands[1] = {6.0, 200.0, 0.5};
    s.bands[2] = {-6.0, 2000.0, 0.7};
    s.bands[3] = {9.0, 12000.0, 0.3};
    s.bands[4] = {-4.0, 10000.0, 0.5};
    return s;
}

// The modelled equalizer's response at a real frequency for the job's last design, without any
// cache: the shelves from the job's controls and the chain from its section settings.
inline std::complex<double> modelTarget(const design::DesignJob& job, double frequencyHz) {
    const design::ShelfControl low{job.model.lowShelfControl[0], job.model.lowShelfControl[1]};
    const design::ShelfControl high{job.model.highShelfControl[0], job.model.highShelfControl[1]};
    const design::Complex s = design::shelfResponse(design::networkTerms(frequencyHz),
                                                    job.model.lowShelfRange, low, high);
    const design::Complex b =
        design::chainResponse(design::modelPoint(design::Complex{0.0, frequencyHz}),
                              job.model.sections, job.model.loadResistance, nullptr, nullptr);
    const design::Complex t = s * b;
    return {t.re, t.im};
}

// Largest magnitude difference in dB between the filter of job.result and the model, over 400
// logarithmically spaced frequencies from 22 Hz to 20 kHz.
inline double worstDeviationDb(const design::DesignJob& job) {
    constexpr int kPoints = 400;
    double worst = 0.0;
    for (int i = 0; i < kPoints; ++i) {
        const double f = 22.0 * std::pow(20000.0 / 22.0, i / double(kPoints - 1));
        const double h = std::abs(closedFormResponse(job.result, f));
        const double t = std::abs(modelTarget(job, f));
        worst = std::max(worst, std::fabs(20.0 * std::log10(h / t)));
    }
    return worst;
}

}  // namespace testing_support
