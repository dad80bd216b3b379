// What hosts get wrong, the LV2 binary answers as the VST build does: unconnected ports, run(0),
// runs longer than the announced maximum, non-finite audio, and control values that are NaN,
// infinite or out of range. Each case is done to both formats, then both play on; every block
// compares bit for bit (NaN outputs included).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "eq/eq_parameters.h"
#include "tests/eq/eq_peer.h"
#include "tests/eq/lv2/pair.h"
#include "tests/lv2/display.h"
#include "tests/plugin/plugin_peer.h"

namespace {

using lv2test::Bundle;
using lv2test::InstanceOptions;
using lv2test::Pair;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr std::uint32_t kBlock = 256;

// Runs one block with the given buffers on both sides (null for an unconnected one), the
// outputs prefilled with a marker so that what each side writes, or leaves, shows.
bool unconnectedBlock(Pair& pair, const eqtest::Stereo& input, bool inL, bool inR, bool outL,
                      bool outR) {
    std::vector<float> vstOutL(kBlock, 0.75f), vstOutR(kBlock, 0.75f);
    std::vector<float> lv2OutL(kBlock, 0.75f), lv2OutR(kBlock, 0.75f);
    std::vector<float> lv2InL = input.left, lv2InR = input.right;
    std::vector<float> vstInL = input.left, vstInR = input.right;
    float* vstIn[2] = {inL ? vstInL.data() : nullptr, inR ? vstInR.data() : nullptr};
    float* vstOut[2] = {outL ? vstOutL.data() : nullptr, outR ? vstOutR.data() : nullptr};
    pair.vst.e->processReplacing(pair.vst.e, vstIn, vstOut, kBlock);
    pair.lv2.connectAudio(inL ? lv2InL.data() : nullptr, inR ? lv2InR.data() : nullptr,
                          outL ? lv2OutL.data() : nullptr, outR ? lv2OutR.data() : nullptr);
    pair.lv2.run(kBlock);
    pair.lv2.connectOwn();
    return lv2test::sameBits(vstOutL.data(), lv2OutL.data(), kBlock) &&
           lv2test::sameBits(vstOutR.data(), lv2OutR.data(), kBlock);
}

TEST(Lv2BadInput, AnsweredAsTheVstBuildAnswers) {
    Bundle bundle;
    ASSERT_NE(bundle.descriptor(), nullptr);
    const eqtest::Stereo input = lv2test::testSignal(kBlock);
    eqtest::Stereo poisoned = input;
    poisoned.left[3] = kNaN;
    poisoned.right[100] = kInf;
    poisoned.right[101] = -kInf;
    poisoned.left[200] = 1e-42f;  // a denormal

    struct Case {
        const char* what;
        InstanceOptions options;
        std::function<bool(Pair&)> apply;  // false when the two answered differently
    };
    const std::vector<Case> cases = {
        {"input left unconnected",
         {},
         [&](Pair& p) { return unconnectedBlock(p, input, false, true, true, true); }},
        {"both inputs unconnected",
         {},
         [&](Pair& p) { return unconnectedBlock(p, input, false, false, true, true); }},
        {"output right unconnected",
         {},
         [&](Pair& p) { return unconnectedBlock(p, input, true, true, true, false); }},
        {"everything unconnected",
         {},
         [&](Pair& p) { return unconnectedBlock(p, input, false, false, false, false); }},
        {"control port unconnected",
         {},
         [&](Pair& p) {
             // The port is gone: the host's later value never arrives, the cell keeps its own.
             p.lv2.connect(p.lv2.portOf(7), nullptr);
             p.lv2.control[7] = 6.0f;
             p.lv2.connect(p.lv2.latencyPort(), nullptr);
             return p.block(input.left.data(), input.right.data(), kBlock);
         }},
        {"run(0)",
         {},
         [&](Pair& p) {
             std::fill(p.lv2.outL.begin(), p.lv2.outL.end(), 0.75f);
             p.lv2.control[4] = -6.0f;  // not taken before a block that plays
             p.lv2.latency = 0.0f;
             p.lv2.run(0);
             p.vst.e->processReplacing(p.vst.e, nullptr, nullptr, 0);
             p.set(4, -6.0f);
             return p.lv2.outL[0] == 0.75f && p.lv2.latency == 16.0f;
         }},
        {"run longer than the announced maximum",
         {44100.0, true, 64},
         [&](Pair& p) {
             const eqtest::Stereo longer = lv2test::testSignal(5000, 3);
             return p.block(longer.left.data(), longer.right.data(), 5000);
         }},
        {"no announced maximum",
         {44100.0, true, 0},
         [&](Pair& p) {
             const eqtest::Stereo longer = lv2test::testSignal(8000, 4);
             return p.block(longer.left.data(), longer.right.data(), 8000);
         }},
        {"non-finite and denormal audio",
         {},
         [&](Pair& p) { return p.block(poisoned.left.data(), poisoned.right.data(), kBlock); }},
        {"non-finite audio in place",
         {},
         [&](Pair& p) {
             return p.block(poisoned.left.data(), poisoned.right.data(), kBlock, true);
         }},
        {"NaN control values",
         {},
         [&](Pair& p) {
             // The VST build refuses the text "nan"; the port's NaN is ignored the same way.
             for (std::uint32_t k : {0u, 3u, 7u, 8u}) p.lv2.control[k] = kNaN;
             char text[] = "nan";
             for (std::int32_t k : {0, 3, 7, 8}) {
                 testsupport::dispatch(p.vst.e, vst::effString2Parameter, k, 0, text);
             }
             return p.block(input.left.data(), input.right.data(), kBlock);
         }},
        {"infinite and out-of-range control values",
         {},
         [&](Pair& p) {
             p.set(0, -kInf);
             p.set(7, kInf);
             p.set(8, 1e9f);
             p.set(5, -3.0f);
             p.set(6, 2.0f);
             p.set(14, -kInf);
             p.lv2.control[3] = 7.0f;  // past the enumeration's last entry: clamped to it
             p.set(3, 1.0f);
             p.lv2.control[3] = 7.0f;
             return p.block(input.left.data(), input.right.data(), kBlock);
         }},
        {"a NaN after a value keeps the value",
         {},
         [&](Pair& p) {
             p.set(7, 4.0f);
             const bool first = p.block(input.left.data(), input.right.data(), kBlock);
             p.lv2.control[7] = kNaN;
             const bool second = p.block(input.left.data(), input.right.data(), kBlock);
             p.lv2.control[7] = 4.0f;  // back to the value last taken: no write, no redesign
             return first && second && p.block(input.left.data(), input.right.data(), kBlock);
         }},
    };
    const eqtest::Stereo after = lv2test::testSignal(4 * 4096, 9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pair pair(bundle, c.options);
        pair.switchOn();
        ASSERT_TRUE(pair.block(input.left.data(), input.right.data(), kBlock));
        EXPECT_TRUE(c.apply(pair));
        // Both play on alike, through every design the case started.
        for (std::uint32_t at = 0; at < after.size(); at += 4096) {
            ASSERT_TRUE(pair.block(&after.left[at], &after.right[at], 4096)) << at;
        }
        EXPECT_EQ(pair.lv2.savedChunk(), pair.vstChunk());
    }
}

}  // namespace

namespace {

// A chunk cut at any length, or with any one byte damaged, through both doors (effSetChunk and
// the LV2 state restore): either refused, leaving every value and the saved chunk exactly as
// they were and no reset pending, or (for the VST build, cut after its entries) applied whole.
// A cut or damaged chunk never leaves a part of itself applied.
TEST(Lv2BadInput, CutOrDamagedChunksChangeNothingInEitherFormat) {
    Bundle bundle;
    ASSERT_NE(bundle.descriptor(), nullptr);
    Pair donor(bundle);
    for (std::int32_t k = 0; k < 15; ++k) {
        const params::ParameterDescriptor& param = donor.param(k);
        if (param.kind == params::ParameterKind::Continuous) donor.set(k, param.minValue);
    }
    donor.switchOn();
    const std::vector<std::uint8_t> chunk = donor.vstChunk();
    ASSERT_EQ(chunk.size(), 192u);
    ASSERT_EQ(donor.lv2.savedChunk(), chunk);

    Pair pair(bundle);
    pair.switchOn();
    const std::vector<std::uint8_t> before = pair.vstChunk();
    ASSERT_EQ(pair.lv2.savedChunk(), before);
    const auto unchanged = [&](const char* what, std::size_t at) {
        EXPECT_EQ(pair.vstChunk(), before) << what << " " << at;
        EXPECT_EQ(pair.lv2.savedChunk(), before) << what << " " << at;
        EXPECT_FALSE(testsupport::PluginPeer::valuesChanged(*pair.vst.fx).load())
            << what << " " << at;
    };
    for (std::size_t size = 0; size < chunk.size(); ++size) {
        // Exact-size heap copies: a read past the cut is an address-sanitizer error.
        std::unique_ptr<std::uint8_t[]> cut(new std::uint8_t[size + 1]);
        std::memcpy(cut.get(), chunk.data(), size);
        const auto accepted = testsupport::dispatch(pair.vst.e, vst::effSetChunk, 0,
                                                    static_cast<vst::VstIntPtr>(size), cut.get());
        EXPECT_NE(pair.lv2.restoreState({pair.lv2.chunkProperty(
                      std::vector<std::uint8_t>(cut.get(), cut.get() + size))}),
                  LV2_STATE_SUCCESS)
            << size;
        if (size < 188) {
            EXPECT_EQ(accepted, 0) << size;
            unchanged("cut at", size);
        } else {
            // Whole entries, the extra length cut: the VST door loads it, as it always has.
            EXPECT_EQ(accepted, 1) << size;
            // Both formats back to the same values, each reset (so the two play alike again).
            std::vector<std::uint8_t> again = before;
            ASSERT_EQ(testsupport::dispatch(pair.vst.e, vst::effSetChunk, 0, 192, again.data()), 1);
            ASSERT_EQ(pair.lv2.restoreState({pair.lv2.chunkProperty(before)}), LV2_STATE_SUCCESS);
            const eqtest::Stereo signal = lv2test::testSignal(16);
            EXPECT_TRUE(pair.block(signal.left.data(), signal.right.data(), 16)) << size;
        }
    }
    for (std::size_t at = 0; at < chunk.size(); ++at) {
        for (std::uint8_t flip : {std::uint8_t{0xFF}, std::uint8_t{0x01}}) {
            std::vector<std::uint8_t> damaged = chunk;
            damaged[at] ^= flip;
            std::vector<std::uint8_t> forVst = damaged;
            const auto vstAnswer =
                testsupport::dispatch(pair.vst.e, vst::effSetChunk, 0, 192, forVst.data());
            const LV2_State_Status lv2Answer =
                pair.lv2.restoreState({pair.lv2.chunkProperty(damaged)});
            if (vstAnswer == 0 && lv2Answer != LV2_STATE_SUCCESS) {
                unchanged("damaged at", at);
                continue;
            }
            // Accepted by a door: whatever it took is in range, and both formats play on.
            for (std::int32_t k = 0; k < 15; ++k) {
                const float v = pair.vst.fx->normalizedValue(k);
                EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << at << " " << k;
            }
            std::vector<std::uint8_t> again = before;
            ASSERT_EQ(testsupport::dispatch(pair.vst.e, vst::effSetChunk, 0, 192, again.data()), 1);
            ASSERT_EQ(pair.lv2.restoreState({pair.lv2.chunkProperty(before)}), LV2_STATE_SUCCESS);
            const eqtest::Stereo signal = lv2test::testSignal(64);
            EXPECT_TRUE(pair.block(signal.left.data(), signal.right.data(), 64)) << at;
        }
    }
}

}  // namespace

namespace {

using lv2test::Picture;

bool allFinite(const double* v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(v[i])) return false;
    }
    return true;
}

bool allFinite(const std::vector<float>& v) {
    for (float x : v) {
        if (!std::isfinite(x)) return false;
    }
    return true;
}

bool finiteSet(const filter::CoefficientSet& set) {
    return allFinite(&set.taps[0], sizeof set / sizeof(double));
}

// Every entry of a state chunk with its plain value, its normalized value or both replaced.
std::vector<std::uint8_t> withEntries(std::vector<std::uint8_t> chunk, float value, bool plain,
                                      bool normalized) {
    std::uint32_t count = 0;
    std::memcpy(&count, &chunk[8], sizeof count);
    std::size_t at = 12;
    for (std::uint32_t k = 0; k < count; ++k) {
        at += 1 + chunk[at];
        if (plain) std::memcpy(&chunk[at], &value, sizeof value);
        if (normalized) std::memcpy(&chunk[at + 4], &value, sizeof value);
        at += 8;
    }
    return chunk;
}

// What a bad value may reach, after it came in through a door: the coefficient sets the VST
// build plays and designs, the samples of both formats (which must agree), the response the
// effect reports at any rate from 1 Hz to 768 kHz, and the LV2 edition's picture at its rate.
void expectNothingNonFinite(Pair& pair, double rate) {
    const eqtest::Stereo input = lv2test::testSignal(2048, 5);
    for (int b = 0; b < 3; ++b) {
        ASSERT_TRUE(pair.block(input.left.data(), input.right.data(), 2048)) << "block " << b;
        ASSERT_TRUE(allFinite(pair.vstL) && allFinite(pair.vstR)) << "block " << b;
    }
    const eq::FilterEngine& engine = testsupport::EqPeer::engine(*pair.vst.fx);
    EXPECT_TRUE(finiteSet(testsupport::EqPeer::slots(engine)[0]));
    EXPECT_TRUE(finiteSet(testsupport::EqPeer::slots(engine)[1]));
    EXPECT_TRUE(finiteSet(testsupport::EqPeer::job(engine).result));

    constexpr int kWidth = 240;
    std::vector<double> hz(kWidth), gains(kWidth), phases(kWidth);
    for (int c = 0; c < kWidth; ++c) hz[c] = lv2test::columnHz(c, kWidth);
    for (double at : {1.0, 8000.0, 44100.0, 768000.0, rate}) {
        ASSERT_NE(pair.vst.fx->readResponse(hz.data(), kWidth, at, gains.data(), phases.data()),
                  0u);
        EXPECT_TRUE(allFinite(gains.data(), kWidth) && allFinite(phases.data(), kWidth)) << at;
    }
    ASSERT_NE(pair.vst.fx->readResponse(hz.data(), kWidth, rate, gains.data(), nullptr), 0u);
    for (int c = 0; c < kWidth; ++c) {
        if (!(hz[c] < rate / 2.0)) gains[c] = NAN;
    }
    Picture picture;
    ASSERT_TRUE(lv2test::render(pair.lv2, kWidth, kWidth / 2, picture));
    EXPECT_TRUE(lv2test::showsCurve(picture, gains));
}

// NaN, infinities, the largest floats and a denormal through every door a value comes in by
// (the VST build's normalized values and typed texts, the LV2 control ports, the state chunk in
// both formats, its plain or normalized fields or both), into a running instance.
TEST(Lv2BadInput, NoNonFiniteValueFromAnyDoorReachesACoefficientASampleOrThePicture) {
    Bundle bundle;
    ASSERT_NE(bundle.descriptor(), nullptr);
    struct Door {
        const char* what;
        std::function<void(Pair&, float)> apply;
        bool finiteValues;  // whether the two formats read a finite value alike at this door
    };
    const auto chunkDoor = [](bool plain, bool normalized) {
        return [plain, normalized](Pair& p, float v) {
            std::vector<std::uint8_t> chunk = withEntries(p.vstChunk(), v, plain, normalized);
            std::vector<std::uint8_t> forVst = chunk;
            testsupport::dispatch(p.vst.e, vst::effSetChunk, 0,
                                  static_cast<vst::VstIntPtr>(forVst.size()), forVst.data());
            p.lv2.restoreState({p.lv2.chunkProperty(chunk)});
        };
    };
    const Door doors[] = {
        {"normalized values and control ports",
         [](Pair& p, float v) {
             for (std::int32_t k = 0; k < eq::kParameterCount; ++k) {
                 p.vst.e->setParameter(p.vst.e, k, v);
                 if (!p.param(k).reserved) p.lv2.control[static_cast<std::size_t>(k)] = v;
             }
         },
         false},
        {"typed values and control ports",
         [](Pair& p, float v) {
             for (std::int32_t k = 0; k < eq::kParameterCount; ++k) {
                 if (p.param(k).kind == params::ParameterKind::Choice) continue;  // texts: entries
                 char text[48];
                 std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
                 testsupport::dispatch(p.vst.e, vst::effString2Parameter, k, 0, text);
                 if (!p.param(k).reserved) p.lv2.control[static_cast<std::size_t>(k)] = v;
             }
         },
         true},
        {"chunk, plain values", chunkDoor(true, false), true},
        {"chunk, normalized values", chunkDoor(false, true), true},
        {"chunk, both values", chunkDoor(true, true), true},
    };
    const float values[] = {kNaN, kInf, -kInf, 3.4e38f, -3.4e38f, 1e-42f};
    const eqtest::Stereo input = lv2test::testSignal(kBlock);
    for (const Door& door : doors) {
        for (float v : values) {
            // A normalized value and a plain one mean the same only at the ends of the range.
            if (std::isfinite(v) && std::fabs(v) < 1.0f && !door.finiteValues) continue;
            SCOPED_TRACE(std::string(door.what) + ", " + std::to_string(v));
            Pair pair(bundle);
            pair.switchOn();
            ASSERT_TRUE(pair.block(input.left.data(), input.right.data(), kBlock));
            door.apply(pair, v);
            expectNothingNonFinite(pair, 44100.0);
        }
    }
}

// Every control at an end of its range, at the rates a host may run: the design, the samples
// and the picture stay finite (at 1 Hz the picture holds no curve at all).
TEST(Lv2BadInput, ExtremeSettingsAtAnyRateStayFinite) {
    Bundle bundle;
    ASSERT_NE(bundle.descriptor(), nullptr);
    enum End { kLow, kHigh, kAlternate };
    for (const double rate : {1.0, 8000.0, 44100.0, 768000.0}) {
        for (const End end : {kLow, kHigh, kAlternate}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, settings " + std::to_string(end));
            InstanceOptions options;
            options.sampleRate = rate;
            Pair pair(bundle, options);
            for (std::int32_t k = 0; k < eq::kParameterCount; ++k) {
                const params::ParameterDescriptor& param = pair.param(k);
                const bool high = end == kHigh || (end == kAlternate && k % 2 == 0);
                pair.set(k, high ? param.maxValue : param.minValue);
            }
            pair.switchOn();
            expectNothingNonFinite(pair, rate);
        }
    }
}

}  // namespace
