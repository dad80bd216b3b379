// The same settings give the same bits on every machine: a seeded sweep of random settings, each
// set through the host's door (normalized values) into both editions, designed at switch-on (at
// 44.1 kHz, and at one of the design rates from 32 to 192 kHz), its coefficient set, the response
// a picture of it reads and a short render hashed, and compared with one committed file of
// hashes that every target must reproduce, whatever its processor (wide units or not) and
// whatever C library it runs on.
//
// To write the file again after a deliberate change of the numbers (and only then), from the
// repository's root:
//   ORVANE_WRITE_SWEEP=tests/eq/determinism_sweep.txt build/native/tests/eq_tests
//       --gtest_filter='Determinism.*'
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "eq/eq_parameters.h"
#include "platform/processor.h"
#include "support/fake_host.h"
#include "tests/eq/eq_peer.h"
#include "tests/eq/plugin_instance.h"

namespace eqtest {
namespace {

using Peer = testsupport::EqPeer;

constexpr int kSettings = 1000;
constexpr std::int32_t kFrames = 192;
constexpr std::int32_t kBlock = 64;
constexpr std::uint32_t kSeed = 2027;

// 64-bit FNV-1a over the bytes as they lie in memory (every target is little-endian).
struct Hash {
    std::uint64_t value = 0xcbf29ce484222325u;
    void add(const void* data, std::size_t bytes) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < bytes; ++i) value = (value ^ p[i]) * 0x100000001b3u;
    }
};

// A normalized value from the generator's integers alone: exact in float on every target, now
// and then one of the ends of the range, where the mappings are at their extremes.
float randomNormalized(std::mt19937& rng) {
    const std::uint32_t r = rng();
    if (r % 16 == 0) return static_cast<float>((r >> 4) & 1u);
    return static_cast<float>(r >> 8) * 0x1p-24f;
}

// Noise below full scale, from integers alone.
Stereo noise(std::size_t frames) {
    Stereo s(frames);
    std::uint32_t x = 12345;
    const auto next = [&x] {
        x = x * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<std::int32_t>(x) >> 8) * 0x1p-25f;
    };
    for (std::size_t n = 0; n < frames; ++n) {
        s.left[n] = next();
        s.right[n] = next();
    }
    return s;
}

std::string hex(std::uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

// The hashes of what one switched-on instance plays: its coefficient set, and its output (the
// response at its rate and at 48 kHz, then the render of `in`).
std::string played(PluginInstance& p, const Stereo& in) {
    p.switchOn();
    const Stereo out = p.run(in, kBlock);
    const eq::FilterEngine& engine = Peer::engine(*p.fx);
    Hash set, output;
    set.add(&Peer::slots(engine)[Peer::activeSlot(engine)], sizeof(filter::CoefficientSet));
    const double frequencies[] = {20.0, 63.0, 200.0, 630.0, 2000.0, 6300.0, 16000.0, 21000.0};
    constexpr int kPoints = sizeof frequencies / sizeof frequencies[0];
    double gains[kPoints], phases[kPoints];
    for (const double rate : {static_cast<double>(p.rate), 48000.0}) {
        EXPECT_NE(p.fx->readResponse(frequencies, kPoints, rate, gains, phases), 0u);
        output.add(gains, sizeof gains);
        output.add(phases, sizeof phases);
    }
    output.add(out.left.data(), out.size() * sizeof(float));
    output.add(out.right.data(), out.size() * sizeof(float));
    return hex(set.value) + " " + hex(output.value);
}

// One line per setting: its index, then the default edition's hashes at 44.1 kHz, then the
// any-rate edition's at one of the design rates in turn, so that a difference says where it
// starts.
std::vector<std::string> sweep() {
    testsupport::FakeHost host;
    PluginInstance p(false);
    const float rates[] = {32000.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f};
    std::vector<std::unique_ptr<PluginInstance>> anyRate;
    for (float rate : rates) {
        anyRate.push_back(std::make_unique<PluginInstance>(eq::Edition::AnyRate, rate, false));
    }
    std::mt19937 rng(kSeed);
    const Stereo in = noise(kFrames);
    std::vector<std::string> lines;
    for (int i = 0; i < kSettings; ++i) {
        PluginInstance& q = *anyRate[static_cast<std::size_t>(i) % anyRate.size()];
        for (std::int32_t k = 0; k < eq::kParameterCount; ++k) {
            if (k == eq::kReserved1 || k == eq::kReserved2) continue;
            const float v = randomNormalized(rng);
            p.set(k, v);
            q.set(k, v);
        }
        char index[8];
        std::snprintf(index, sizeof index, "%04d", i);
        lines.push_back(std::string(index) + " " + played(p, in) + " " + played(q, in));
        testsupport::dispatch(p.e, vst::effMainsChanged, 0, 0);
        testsupport::dispatch(q.e, vst::effMainsChanged, 0, 0);
    }
    return lines;
}

TEST(Determinism, SweepOfRandomSettingsGivesTheCommittedBits) {
    // A run on a processor without the wide units says so, so that it cannot pass on them.
    if (const char* wide = std::getenv("ORVANE_EXPECT_WIDE_UNIT")) {
        ASSERT_EQ(platform::processorHasWideUnit(), std::string(wide) == "1");
    }
    const std::vector<std::string> lines = sweep();
    if (const char* path = std::getenv("ORVANE_WRITE_SWEEP")) {
        std::ofstream file(path);
        for (const std::string& line : lines) file << line << '\n';
        ASSERT_TRUE(file.good()) << path;
        std::printf("wrote %zu lines to %s\n", lines.size(), path);
        return;
    }
    std::ifstream file(ORVANE_SWEEP_FILE);
    ASSERT_TRUE(file.good()) << ORVANE_SWEEP_FILE;
    std::vector<std::string> expected;
    for (std::string line; std::getline(file, line);) expected.push_back(line);
    ASSERT_EQ(expected.size(), lines.size());
    int differ = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == expected[i]) continue;
        if (++differ <= 10)
            ADD_FAILURE() << "got      " << lines[i] << "\nexpected " << expected[i];
    }
    EXPECT_EQ(differ, 0) << "settings whose bits differ from " << ORVANE_SWEEP_FILE;
}

}  // namespace
}  // namespace eqtest
