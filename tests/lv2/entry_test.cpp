// The LV2 binary as a host first meets it: one descriptor under the plug-in's URI, the state
// interface and nothing else as extension data, instantiation with any features or none, at
// any sample rate, and the latency output reading 16.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "lv2/lv2_callbacks.h"
#include "lv2/lv2_instance.h"
#include "support/allocation_counter.h"
#include "support/recording_effect.h"
#include "tests/lv2/lv2_host.h"

namespace {

using lv2test::Bundle;
using lv2test::InstanceOptions;
using lv2test::Lv2Instance;
using testsupport::AllocationCounter;
using testsupport::Op;
using testsupport::RecordingEffect;

// The recording effect with the five sample parameters, behind the LV2 wrapper in-process.
plugin::Plugin* makeRecordingEffect() {
    auto* effect = new RecordingEffect();
    for (const params::ParameterDescriptor& param : testsupport::sampleParameters())
        effect->addParameter(param);
    return effect;
}
constexpr LV2_Descriptor kRecording =
    lv2::makeDescriptor<&makeRecordingEffect>("urn:test:recording");

plugin::Plugin* failToMakeAnEffect() { throw std::bad_alloc(); }

std::vector<float> sampleDefaults() {
    std::vector<float> defaults;
    for (const params::ParameterDescriptor& param : testsupport::sampleParameters()) {
        defaults.push_back(param.defaultValue);
    }
    return defaults;
}

RecordingEffect& effectOf(Lv2Instance& fx) {
    return static_cast<RecordingEffect&>(static_cast<lv2::Instance*>(fx.handle)->effect());
}

TEST(Lv2Entry, TwoDescriptorsUnderTheEditionsUris) {
    Bundle bundle;
    ASSERT_NE(bundle.descriptor(), nullptr);
    EXPECT_EQ(bundle.descriptor(), bundle.entry(0));
    EXPECT_STREQ(bundle.entry(0)->URI, "urn:quillmere:orvane");
    ASSERT_NE(bundle.entry(1), nullptr);
    EXPECT_STREQ(bundle.entry(1)->URI, "urn:quillmere:orvane-any-rate");
    EXPECT_EQ(bundle.entry(2), nullptr);
    EXPECT_EQ(bundle.entry(0xFFFFFFFFu), nullptr);
    for (std::uint32_t index : {0u, 1u}) {
        const LV2_Descriptor* d = bundle.entry(index);
        EXPECT_NE(d->extension_data(LV2_STATE__interface), nullptr);
        for (const char* other : {"http://lv2plug.in/ns/ext/worker#interface",
                                  "http://lv2plug.in/ns/ext/options#interface", ""}) {
            EXPECT_EQ(d->extension_data(other), nullptr) << other;
        }
        EXPECT_EQ(d->extension_data(nullptr), nullptr);
    }
}

// Hosts that pass no features at all (Debian's lv2apply, lv2bench, ecasound) or no usable
// urid:map get an instance that plays exactly as one with a map; only the state calls, which
// need URIDs, answer that a feature is missing. The options are a convenience and the sample
// rate is only recorded.
TEST(Lv2Entry, InstantiatesWithAnyFeaturesAtAnyRate) {
    Bundle bundle;
    const LV2_Descriptor* d = bundle.descriptor();
    ASSERT_NE(d, nullptr);
    Lv2Instance reference(d);
    ASSERT_NE(reference.handle, nullptr);
    const LV2_Feature* none[] = {nullptr};
    LV2_URID_Map broken = {nullptr, nullptr};
    const LV2_Feature brokenMap = {LV2_URID__map, &broken};
    const LV2_Feature* withBroken[] = {&brokenMap, nullptr};
    const LV2_Feature nullData = {LV2_URID__map, nullptr};
    const LV2_Feature* withNullData[] = {&nullData, nullptr};
    struct Variant {
        const char* what;
        InstanceOptions options;
    } variants[] = {
        {"an empty list", {44100.0, true, 0, none}},
        {"a null list", {44100.0, true, 0, nullptr, true}},
        {"a map without its function", {44100.0, true, 0, withBroken}},
        {"a map without data", {44100.0, true, 0, withNullData}},
        {"options but no map", {44100.0, false, 512}},
    };
    const std::size_t midGain = reference.parameterNamed("mid_gain");
    reference.control[midGain] = 4.5f;
    reference.activate();
    for (std::uint32_t i = 0; i < 512; ++i) reference.inL[i] = reference.inR[i] = (i % 7) * 0.1f;
    reference.run(512);
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.what);
        Lv2Instance eq(d, v.options);
        ASSERT_NE(eq.handle, nullptr);
        eq.control[midGain] = 4.5f;
        eq.activate();
        eq.inL = reference.inL;
        eq.inR = reference.inR;
        eq.run(512);
        EXPECT_EQ(eq.latency, 16.0f);
        EXPECT_EQ(0, std::memcmp(eq.outL.data(), reference.outL.data(), 512 * sizeof(float)));
        EXPECT_EQ(0, std::memcmp(eq.outR.data(), reference.outR.data(), 512 * sizeof(float)));
        LV2_State_Status saved = LV2_STATE_SUCCESS;
        EXPECT_TRUE(eq.saveState(&saved).empty());
        EXPECT_EQ(saved, LV2_STATE_ERR_NO_FEATURE);
        EXPECT_EQ(eq.restoreState({eq.chunkProperty(reference.savedChunk())}),
                  LV2_STATE_ERR_NO_FEATURE);
    }

    struct Case {
        double rate;
        std::int32_t maxBlock;
    } cases[] = {{44100.0, 512}, {48000.0, 0}, {96000.0, 64}, {8000.0, 1},
                 {1.0, 4096},    {0.0, 128},   {-1.0, 0},     {768000.0, 8192}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        Lv2Instance eq(d, InstanceOptions{c.rate, true, c.maxBlock});
        ASSERT_NE(eq.handle, nullptr);
        eq.activate();
        eq.run(0);
        EXPECT_EQ(eq.latency, 16.0f);
        eq.latency = -1.0f;
        eq.run(64);
        EXPECT_EQ(eq.latency, 16.0f);
    }
}

// The wrapper takes the host's announced rate and largest block into the base object, which
// prepares the effect with them at switch-on.
TEST(Lv2Entry, RateAndBlockLengthReachTheEffect) {
    Lv2Instance fx(&kRecording, InstanceOptions{96000.0, true, 333}, sampleDefaults());
    ASSERT_NE(fx.handle, nullptr);
    RecordingEffect& effect = effectOf(fx);
    fx.activate();
    fx.run(100);
    EXPECT_EQ(effect.ops(), (std::vector<Op>{Op::Prepare, Op::Reset, Op::Process}));
    const testsupport::EffectCall* prepare = effect.last(Op::Prepare);
    ASSERT_NE(prepare, nullptr);
    EXPECT_EQ(prepare->index, 333);
    EXPECT_EQ(prepare->sampleRate, 96000.0);
    // The block driver got the host's buffers themselves.
    const testsupport::EffectCall* process = effect.last(Op::Process);
    EXPECT_EQ(process->block.frames, 100);
    EXPECT_EQ(process->block.inputs[0], fx.inL.data());
    EXPECT_EQ(process->block.outputs[1], fx.outR.data());
}

// A port is written to its cell only when its value moved since the last run, and then as a
// plain write; NaN is ignored; activate() takes the ports' values before it switches on.
TEST(Lv2Entry, ChangedControlsArePlainWritesBeforeTheSwitchOn) {
    Lv2Instance fx(&kRecording, {}, sampleDefaults());
    RecordingEffect& effect = effectOf(fx);
    fx.control[0] = -6.0f;
    fx.control[3] = 1.0f;
    fx.activate();
    fx.run(16);
    EXPECT_EQ(effect.ops(), (std::vector<Op>{Op::ParameterChanged, Op::ParameterChanged,
                                             Op::Prepare, Op::Reset, Op::Process}));
    EXPECT_EQ(effect.call(0).index, 0);
    EXPECT_EQ(effect.call(0).value, -6.0f);
    EXPECT_EQ(effect.call(1).index, 3);
    EXPECT_EQ(effect.plainValue(3), 1.0f);
    effect.clearCalls();
    fx.run(16);
    EXPECT_EQ(effect.ops(), (std::vector<Op>{Op::Process}));
    effect.clearCalls();
    fx.control[1] = std::numeric_limits<float>::quiet_NaN();
    fx.control[2] = 0.0f;
    fx.run(16);
    EXPECT_EQ(effect.ops(), (std::vector<Op>{Op::ParameterChanged, Op::Process}));
    EXPECT_EQ(effect.call(0).index, 2);
    EXPECT_EQ(effect.plainValue(1), 2.0f);
}

// The switch-on and its whole design happen where LV2 hosts never run audio: in activate(), and
// in restore(), which prepares the reset that the next run() (or activate()) then runs first,
// installing what was prepared; the first run() after activate() is a plain block. A control
// moved before that run is an ordinary change. Only a port the host connected after activate()
// makes the first run() switch on again (when its value differs), and only a host that never
// activates has the block driver's own first reset.
TEST(Lv2Entry, SwitchOnAndRestoredStateResetOutsideRun) {
    struct Case {
        const char* what;
        std::function<void(Lv2Instance&, RecordingEffect&)> before;  // ends just before a run
        std::vector<Op> beforeOps;                                   // what that did
        std::vector<Op> runOps;                                      // what the run does
    };
    std::vector<std::uint8_t> chunk;
    {
        Lv2Instance donor(&kRecording, {}, sampleDefaults());
        donor.control[0] = -12.0f;
        chunk = donor.savedChunk();
    }
    const auto writes = [](int n) { return std::vector<Op>(n, Op::ParameterChanged); };
    const auto then = [](std::vector<Op> a, const std::vector<Op>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<Case> cases = {
        {"activate",
         [](Lv2Instance& fx, RecordingEffect&) { fx.activate(); },
         {Op::Prepare, Op::Reset},
         {Op::Process}},
        {"a control moved after activate",
         [](Lv2Instance& fx, RecordingEffect& effect) {
             fx.activate();
             effect.clearCalls();
             fx.control[0] = -3.0f;
         },
         {},
         {Op::ParameterChanged, Op::Process}},
        {"a restore while active",
         [&](Lv2Instance& fx, RecordingEffect& effect) {
             fx.activate();
             fx.run(16);
             effect.clearCalls();
             ASSERT_EQ(fx.restoreState({fx.chunkProperty(chunk)}), LV2_STATE_SUCCESS);
         },
         then(writes(5), {Op::StateLoaded, Op::PrepareReset}),
         {Op::Reset, Op::Process}},
        {"a restore before activate",
         [&](Lv2Instance& fx, RecordingEffect&) {
             ASSERT_EQ(fx.restoreState({fx.chunkProperty(chunk)}), LV2_STATE_SUCCESS);
             fx.activate();
         },
         then(writes(5), {Op::StateLoaded, Op::PrepareReset, Op::Prepare, Op::Reset}),
         {Op::Process}},
        {"a restore after deactivate, then activate",
         [&](Lv2Instance& fx, RecordingEffect& effect) {
             fx.activate();
             fx.run(16);
             fx.deactivate();
             effect.clearCalls();
             ASSERT_EQ(fx.restoreState({fx.chunkProperty(chunk)}), LV2_STATE_SUCCESS);
             fx.activate();
         },
         then(writes(5), {Op::StateLoaded, Op::PrepareReset, Op::Reset}),
         {Op::Process}},
        {"a control connected only after activate, with a new value",
         [](Lv2Instance& fx, RecordingEffect&) {
             fx.connect(0, nullptr);
             fx.activate();
             fx.control[0] = -9.0f;
             fx.connect(0, &fx.control[0]);
         },
         {Op::Prepare, Op::Reset},
         {Op::ParameterChanged, Op::Reset, Op::Process}},
        {"a control connected only after activate, with the value it had",
         [](Lv2Instance& fx, RecordingEffect&) {
             fx.connect(0, nullptr);
             fx.activate();
             fx.connect(0, &fx.control[0]);
         },
         {Op::Prepare, Op::Reset},
         {Op::Process}},
        {"never activated",
         [](Lv2Instance&, RecordingEffect&) {},
         {},
         {Op::Prepare, Op::Reset, Op::Process}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Lv2Instance fx(&kRecording, {}, sampleDefaults());
        RecordingEffect& effect = effectOf(fx);
        c.before(fx, effect);
        EXPECT_EQ(effect.ops(), c.beforeOps);
        effect.clearCalls();
        fx.run(64);
        EXPECT_EQ(effect.ops(), c.runOps);
        effect.clearCalls();
        fx.run(64);
        EXPECT_EQ(effect.ops(), (std::vector<Op>{Op::Process}));
    }
}

// The host may hand instantiate a copy of the descriptor, on the heap or the stack: nothing of
// it beyond its own fields is read (an exact-size heap copy makes a read past it an
// address-sanitizer error), and the instance plays as one made through the original.
TEST(Lv2Entry, CopiedDescriptorsInstantiateAlike) {
    Bundle bundle;
    const LV2_Descriptor* d = bundle.descriptor();
    ASSERT_NE(d, nullptr);
    Lv2Instance original(d);
    auto heap = std::make_unique<LV2_Descriptor>(*d);
    const LV2_Descriptor stack = *d;
    const lv2test::Stereo input = lv2test::chordUnderNoise(1024, 3);
    const std::size_t lowGain = original.parameterNamed("low_gain");
    original.control[lowGain] = -5.0f;
    original.activate();
    original.block(input.left.data(), input.right.data(), original.outL.data(),
                   original.outR.data(), 1024);
    for (const LV2_Descriptor* copy : {static_cast<const LV2_Descriptor*>(heap.get()), &stack}) {
        Lv2Instance fx(copy);
        ASSERT_NE(fx.handle, nullptr);
        fx.control[lowGain] = -5.0f;
        fx.activate();
        fx.block(input.left.data(), input.right.data(), fx.outL.data(), fx.outR.data(), 1024);
        EXPECT_EQ(0, std::memcmp(fx.outL.data(), original.outL.data(), 1024 * sizeof(float)));
        EXPECT_EQ(fx.savedChunk(), original.savedChunk());
    }
    // In-process descriptors of effects of the tests' own, copied too.
    auto recording = std::make_unique<LV2_Descriptor>(kRecording);
    Lv2Instance fx(recording.get(), {}, sampleDefaults());
    ASSERT_NE(fx.handle, nullptr);
    fx.activate();
    fx.run(16);
    EXPECT_EQ(effectOf(fx).countOf(Op::Process), 1);
}

// The recording effect throws on request: no exception may cross any of the callbacks.
TEST(Lv2Entry, NoExceptionCrossesTheCallbacks) {
    static constexpr LV2_Descriptor kFailing =
        lv2::makeDescriptor<&failToMakeAnEffect>("urn:test:failing");
    EXPECT_EQ(Lv2Instance(&kFailing, {}, std::vector<float>{}).handle, nullptr);

    for (Op op : {Op::Reset, Op::Process, Op::Prepare, Op::WriteExtraState, Op::ReadExtraState,
                  Op::ParameterChanged}) {
        SCOPED_TRACE(op);
        Lv2Instance fx(&kRecording, {}, sampleDefaults());
        RecordingEffect& effect = effectOf(fx);
        effect.extraState = {1, 2, 3};
        const std::vector<std::uint8_t> chunk = fx.savedChunk();
        effect.throwIn = op;
        effect.throwing = true;
        fx.activate();
        fx.control[0] = -3.0f;
        fx.run(32);
        LV2_State_Status status = LV2_STATE_SUCCESS;
        fx.saveState(&status);
        EXPECT_EQ(status, op == Op::WriteExtraState ? LV2_STATE_ERR_UNKNOWN : LV2_STATE_SUCCESS);
        const LV2_State_Status restored = fx.restoreState({fx.chunkProperty(chunk)});
        const bool restoreThrows = op == Op::ReadExtraState || op == Op::ParameterChanged;
        EXPECT_EQ(restored, restoreThrows ? LV2_STATE_ERR_UNKNOWN : LV2_STATE_SUCCESS);
        effect.throwing = false;
        fx.run(32);
        EXPECT_EQ(effect.last(Op::Process)->block.frames, 32);
    }
}

// The built binary carries its own C++ runtime but takes the unwinder from the system's
// libgcc_s.so.1, so an exception raised inside it has to be found and caught inside it through
// that unwinder. Every allocation made while an instance is built fails in turn (std::bad_alloc
// from the binary's own operator new): each time instantiate answers null and keeps nothing.
TEST(Lv2Entry, BuiltBinaryCatchesItsOwnExceptions) {
    Bundle bundle;
    const LV2_Descriptor* d = bundle.descriptor();
    ASSERT_NE(d, nullptr);
    lv2test::UridMap urids;
    const LV2_Feature map{LV2_URID__map, &urids.mapFeature};
    const LV2_Feature* features[] = {&map, nullptr};
    auto instantiate = [&] { return d->instantiate(d, 44100.0, ORVANE_BUNDLE_DIR, features); };
    // The first instance maps every URI the plug-in asks for, so the map allocates no more.
    LV2_Handle handle = instantiate();
    ASSERT_NE(handle, nullptr);
    d->cleanup(handle);

    AllocationCounter counter;
    counter.start();
    handle = instantiate();
    counter.stop();
    ASSERT_NE(handle, nullptr);
    d->cleanup(handle);
    const long needed = counter.count();
    ASSERT_GT(needed, 15);  // the binary's allocations reach the counter

    // The first exception in a thread touches the binary's thread-local exception state, for
    // which the C library allocates a block that lives as long as the thread: not counted.
    counter.failAllocation(0);
    counter.start();
    EXPECT_EQ(instantiate(), nullptr);
    counter.stop();
    for (long k = 0; k < needed; ++k) {
        counter.failAllocation(k);
        counter.start();
        handle = instantiate();
        counter.stop();
        ASSERT_TRUE(counter.failed()) << "allocation " << k;
        EXPECT_EQ(handle, nullptr) << "allocation " << k;
        EXPECT_EQ(counter.releases(), counter.count() - 1) << "allocation " << k;
        if (handle != nullptr) d->cleanup(handle);
    }
}

}  // namespace
