// The inline display through the bundle's binary, as a mixer strip uses it: the picture shows
// the response of the coefficient set the equalizer plays (read, for the check, from the VST
// build's own playing set with the same settings) on the documented axes; queue_draw comes once
// each time another set starts playing, never over steady blocks; render() copes with every
// size a host may offer; render() and run() on two threads never meet (under ThreadSanitizer:
// without a report) and every picture is a whole one.
#include "lv2/inline_display.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "plugin/response_view.h"
#include "support/realtime_watch.h"
#include "tests/eq/lv2/pair.h"
#include "tests/lv2/display.h"

namespace {

using lv2test::Bundle;
using lv2test::DrawQueue;
using lv2test::EqualizerInstance;
using lv2test::InstanceOptions;
using lv2test::Pair;
using lv2test::Picture;

struct Setting {
    std::int32_t parameter;
    float plain;
};

struct Settings {
    const char* name;
    std::vector<Setting> values;
};

// Parameter indexes: 2/3 low shelf gain/corner, 4..6 low bell, 7..9 mid bell, 10..12 high
// bell (gain, frequency, shape), 13 high shelf gain.
const std::vector<Settings>& settingsTable() {
    static const std::vector<Settings> table = {
        {"bell boost", {{7, 6.0f}, {8, 1000.0f}, {9, 0.6f}}},
        {"bell cut", {{4, -6.0f}, {5, 300.0f}, {6, 0.3f}}},
        {"both shelves", {{2, 6.0f}, {3, 0.0f}, {13, -6.0f}}},
        {"all bands",
         {{2, -4.0f},
          {3, 1.0f},
          {4, 5.0f},
          {5, 80.0f},
          {7, -5.0f},
          {8, 2500.0f},
          {10, 6.0f},
          {11, 12000.0f},
          {13, 4.0f}}},
    };
    return table;
}

// Both formats with `settings`, switched on and one block played (which designs the LV2 side).
void start(Pair& pair, const Settings& settings) {
    for (const Setting& s : settings.values) pair.set(s.parameter, s.plain);
    pair.switchOn();
    const eqtest::Stereo input = lv2test::testSignal(256);
    pair.block(input.left.data(), input.right.data(), 256);
}

// The VST build's playing response at the picture's columns; NaN from half the rate up.
std::vector<double> expectedGains(const Pair& pair, int width, double rate) {
    std::vector<double> hz(static_cast<std::size_t>(width));
    std::vector<double> gains(hz.size());
    for (int c = 0; c < width; ++c) hz[c] = lv2test::columnHz(c, width);
    EXPECT_NE(pair.vst.fx->readResponse(hz.data(), width, rate, gains.data(), nullptr), 0u);
    for (int c = 0; c < width; ++c) {
        if (hz[c] >= rate / 2.0) gains[c] = NAN;
    }
    return gains;
}

// Blocks of a fixed test signal; allocation-free.
void play(EqualizerInstance& eq, int blocks, std::uint32_t frames = 256) {
    static const eqtest::Stereo input = lv2test::testSignal(256);
    for (int b = 0; b < blocks; ++b) {
        std::memcpy(eq.inL.data(), input.left.data(), sizeof(float) * frames);
        std::memcpy(eq.inR.data(), input.right.data(), sizeof(float) * frames);
        eq.run(frames);
    }
}

// Each setting's plain value onto its control port.
void apply(EqualizerInstance& eq, const std::vector<Setting>& settings) {
    for (const Setting& s : settings) eq.control[static_cast<std::size_t>(s.parameter)] = s.plain;
}

// The options of an instance that gets `queue` as its queue_draw feature.
InstanceOptions drawingInto(const DrawQueue& queue) {
    InstanceOptions options;
    options.extraFeature = queue.asFeature();
    return options;
}

// The picture of a fresh instance with `settings`, switched on and run once.
Picture referencePicture(const Bundle& bundle, const std::vector<Setting>& settings,
                         std::uint32_t w = 240, std::uint32_t h = 120) {
    EqualizerInstance eq(bundle.descriptor());
    apply(eq, settings);
    eq.activate();
    play(eq, 1);
    Picture picture;
    EXPECT_TRUE(lv2test::render(eq, w, h, picture));
    return picture;
}

TEST(Lv2InlineDisplay, TheCurveSitsWhereThePlayingCoefficientsPutIt) {
    Bundle bundle;
    ASSERT_NE(bundle.descriptor(), nullptr);
    struct Size {
        std::uint32_t width, maxHeight;
        int expectedWidth, expectedHeight;
    };
    const Size sizes[] = {
        {240, 120, 240, 120}, {100000, 100000, 1024, 512}, {333, 100, 333, 100}, {30, 100, 30, 20}};
    for (double rate : {44100.0, 48000.0, 32000.0}) {
        for (const Settings& settings : settingsTable()) {
            DrawQueue queue;
            InstanceOptions options = drawingInto(queue);
            options.sampleRate = rate;
            Pair pair(bundle, options);
            start(pair, settings);
            for (const Size& size : sizes) {
                SCOPED_TRACE(std::string(settings.name) + " at " + std::to_string(rate) + " Hz, " +
                             std::to_string(size.width) + " x " + std::to_string(size.maxHeight));
                Picture picture;
                ASSERT_TRUE(lv2test::render(pair.lv2, size.width, size.maxHeight, picture));
                ASSERT_EQ(picture.width, size.expectedWidth);
                ASSERT_EQ(picture.height, size.expectedHeight);
                EXPECT_TRUE(lv2test::showsCurve(picture, expectedGains(pair, picture.width, rate)));
            }
        }
    }
}

// The drawing is arithmetic on the coefficients: every target paints the same pixels.
TEST(Lv2InlineDisplay, PicturesAreTheSameOnEveryTarget) {
    Bundle bundle;
    ASSERT_NE(bundle.descriptor(), nullptr);
    const std::uint64_t expected[] = {0x8f9dfd97f36c0830ull, 0x02e025d6d3600b82ull,
                                      0x72bf778c7bc56e37ull, 0x0b1b636e43c3ef44ull};
    std::size_t k = 0;
    for (const Settings& settings : settingsTable()) {
        const Picture picture = referencePicture(bundle, settings.values);
        EXPECT_EQ(picture.hash(), expected[k++]) << settings.name;
    }
}

TEST(Lv2InlineDisplay, QueueDrawComesOnceForEachSetThatStartsPlaying) {
    Bundle bundle;
    ASSERT_NE(bundle.descriptor(), nullptr);
    const std::vector<Setting> before = settingsTable()[0].values;
    std::vector<Setting> after = before;
    after.push_back({7, -4.0f});
    const Picture oldPicture = referencePicture(bundle, before);
    const Picture newPicture = referencePicture(bundle, after);
    ASSERT_FALSE(oldPicture == newPicture);

    DrawQueue queue;
    EqualizerInstance eq(bundle.descriptor(), drawingInto(queue));
    apply(eq, before);
    Picture picture;
    EXPECT_FALSE(lv2test::render(eq, 240, 120, picture)) << "nothing plays before activate()";

    eq.activate();
    play(eq, 1);
    EXPECT_EQ(queue.calls(), 1) << "the switch-on's design";
    play(eq, 100);
    EXPECT_EQ(queue.calls(), 1) << "steady blocks";
    ASSERT_TRUE(lv2test::render(eq, 240, 120, picture));
    EXPECT_TRUE(picture == oldPicture);

    // A design runs over many blocks and then cross-fades; the picture keeps the old curve
    // until the new set plays alone, and the draw is asked for in that very block.
    eq.control[7] = -4.0f;
    int blocks = 0;
    while (queue.calls() == 1 && blocks < 2000) {
        ASSERT_TRUE(lv2test::render(eq, 240, 120, picture));
        ASSERT_TRUE(picture == oldPicture) << "block " << blocks;
        play(eq, 1, 64);
        ++blocks;
    }
    EXPECT_EQ(queue.calls(), 2);
    EXPECT_GT(blocks, 10);
    ASSERT_TRUE(lv2test::render(eq, 240, 120, picture));
    EXPECT_TRUE(picture == newPicture);
    play(eq, 200, 64);
    EXPECT_EQ(queue.calls(), 2) << "steady blocks after the change";

    // A reset plays a set of its own: a restored state's, and the next switch-on's.
    const std::vector<std::uint8_t> chunk = eq.savedChunk();
    ASSERT_EQ(eq.restoreState({eq.chunkProperty(chunk)}), LV2_STATE_SUCCESS);
    play(eq, 1);
    EXPECT_EQ(queue.calls(), 3);
    eq.deactivate();
    ASSERT_TRUE(lv2test::render(eq, 240, 120, picture)) << "the last curve after deactivate()";
    EXPECT_TRUE(picture == newPicture);
    eq.activate();
    play(eq, 5);
    EXPECT_EQ(queue.calls(), 4);
    ASSERT_TRUE(lv2test::render(eq, 240, 120, picture));
    EXPECT_TRUE(picture == newPicture);
}

TEST(Lv2InlineDisplay, WithoutTheFeatureThePictureStillFollows) {
    Bundle bundle;
    ASSERT_NE(bundle.descriptor(), nullptr);
    const std::vector<Setting> after = {{10, 5.0f}, {11, 3000.0f}};
    const Picture newPicture = referencePicture(bundle, after);
    // No feature, a feature without data, and one whose function is null: run() has no one to
    // call, and must not try.
    lv2test::HostQueueDraw noFunction{nullptr, nullptr};
    const LV2_Feature empty{lv2test::kQueueDrawFeatureUri, nullptr};
    const LV2_Feature nullFunction{lv2test::kQueueDrawFeatureUri, &noFunction};
    for (const LV2_Feature* feature :
         {static_cast<const LV2_Feature*>(nullptr), &empty, &nullFunction}) {
        InstanceOptions options;
        options.extraFeature = feature;
        EqualizerInstance eq(bundle.descriptor(), options);
        ASSERT_NE(eq.handle, nullptr);
        eq.activate();
        play(eq, 2);
        apply(eq, after);
        play(eq, 300);
        Picture picture;
        ASSERT_TRUE(lv2test::render(eq, 240, 120, picture));
        EXPECT_TRUE(picture == newPicture);
    }
}

TEST(Lv2InlineDisplay, EverySizeAHostMayOfferIsAnsweredAsDocumented) {
    Bundle bundle;
    ASSERT_NE(bundle.descriptor(), nullptr);
    ASSERT_NE(lv2test::displayInterface(EqualizerInstance(bundle.descriptor())), nullptr);
    EXPECT_EQ(lv2test::displayInterface(EqualizerInstance(bundle.descriptor()))
                  ->render(nullptr, 240, 120),
              nullptr);
    EqualizerInstance eq(bundle.descriptor());
    eq.activate();
    play(eq, 1);
    struct Case {
        std::uint32_t width, maxHeight;
        int width_, height_;  // 0 x 0: null
    };
    const Case cases[] = {
        {0, 0, 0, 0},
        {1, 1, 0, 0},
        {240, 19, 0, 0},
        {0, 100, 0, 0},
        {240, 20, 240, 20},
        {1, 100, 1, 20},
        {39, 19, 0, 0},
        {41, 100, 41, 20},
        {240, 121, 240, 120},
        {1024, 512, 1024, 512},
        {1025, 4000, 1024, 512},
        {100000, 100000, 1024, 512},
        {4000000000u, 4000000000u, 1024, 512},
        {2000, 300, 1024, 300},
    };
    for (const Case& c : cases) {
        Picture picture;
        const bool drawn = lv2test::render(eq, c.width, c.maxHeight, picture);
        EXPECT_EQ(drawn, c.width_ != 0) << c.width << " x " << c.maxHeight;
        EXPECT_EQ(picture.width, c.width_) << c.width << " x " << c.maxHeight;
        EXPECT_EQ(picture.height, c.height_) << c.width << " x " << c.maxHeight;
    }
}

class Lv2InlineDisplayRealtime : public ::testing::Test, protected testsupport::RealtimeWatch {};

// run() with the feature given still allocates, locks and calls nothing, across a design and
// the draw it asks for; render() allocates, locks and calls nothing after instantiate, at every
// size.
TEST_F(Lv2InlineDisplayRealtime, RunAndRenderStayRealtimeSafe) {
    Bundle bundle;
    ASSERT_NE(bundle.descriptor(), nullptr);
    DrawQueue queue;
    EqualizerInstance eq(bundle.descriptor(), drawingInto(queue));
    const auto renderAll = [&] {
        const std::uint32_t sizes[][2] = {{240, 120}, {100000, 100000}, {31, 25}, {0, 0}, {1, 1}};
        for (const auto& size : sizes) displayInterface(eq)->render(eq.handle, size[0], size[1]);
    };
    expectRealtimeSafe("render before activate()", renderAll);
    eq.activate();
    play(eq, 0);  // the test signal made, outside the watch
    expectRealtimeSafe("the first run after the switch-on, with its draw", [&] { play(eq, 1); });
    EXPECT_EQ(queue.calls(), 1);
    expectRealtimeSafe("render", renderAll);
    expectRealtimeSafe("a design, its fade and its draw", [&] {
        eq.control[7] = 5.0f;
        play(eq, 80);
    });
    EXPECT_EQ(queue.calls(), 2);
    expectRealtimeSafe("render the new curve", renderAll);
}

// A view whose reads overlap a publish: each read fails while `busyReads` lasts (or for good),
// and gives a flat `gain` dB otherwise.
class BusyView : public plugin::ResponseView {
  public:
    std::uint32_t responseVersion() const override { return version; }
    std::uint32_t readResponse(const double*, std::int32_t count, double, double* gainsDb,
                               double*) const override {
        if (version == 0 || alwaysBusy || busyReads > 0) {
            if (busyReads > 0) --busyReads;
            return 0;
        }
        for (std::int32_t i = 0; i < count; ++i) gainsDb[i] = gain;
        return version;
    }
    std::uint32_t version = 2;
    double gain = 3.0;
    mutable int busyReads = 0;
    bool alwaysBusy = false;
};

lv2test::Picture pictureOf(lv2::InlineDisplay& display, std::uint32_t w, std::uint32_t h) {
    return lv2test::copyPicture(display.render(w, h));
}

// Null only while nothing plays. A read that overlaps a publish is tried again until it gets
// through; a reader that never gets through draws the curve it last read whole, at any width.
TEST(Lv2InlineDisplay, ReadsThatOverlapAPublishStillGiveAPicture) {
    BusyView busy;
    BusyView calm;
    lv2::InlineDisplay display(busy, 44100.0, nullptr);
    lv2::InlineDisplay reference(calm, 44100.0, nullptr);
    busy.version = 0;
    EXPECT_EQ(display.render(240, 120), nullptr);
    busy.version = 2;
    busy.busyReads = 500;
    const lv2test::Picture first = pictureOf(display, 240, 120);
    EXPECT_EQ(busy.busyReads, 0);
    ASSERT_FALSE(first.pixels.empty());
    EXPECT_TRUE(first == pictureOf(reference, 240, 120));
    busy.alwaysBusy = true;
    for (std::uint32_t w : {240u, 97u, 1024u}) {
        SCOPED_TRACE(w);
        const lv2test::Picture again = pictureOf(display, w, 120);
        ASSERT_FALSE(again.pixels.empty());
        EXPECT_TRUE(again == pictureOf(reference, w, 120));
    }
}

TEST(Lv2InlineDisplayThreads, RenderWhileRunningGivesWholePictures) {
    Bundle bundle;
    ASSERT_NE(bundle.descriptor(), nullptr);
    const std::vector<Setting> a = {{7, 5.0f}, {8, 1500.0f}};
    const std::vector<Setting> b = {{7, -5.0f}, {8, 1500.0f}};
    const Picture pictureA = referencePicture(bundle, a);
    const Picture pictureB = referencePicture(bundle, b);
    ASSERT_FALSE(pictureA == pictureB);

    DrawQueue queue;
    EqualizerInstance eq(bundle.descriptor(), drawingInto(queue));
    apply(eq, a);
    eq.activate();
    play(eq, 1);
    std::atomic<bool> done{false};
    std::atomic<int> pictures{0};
    std::thread audio([&] {
        // Each switch waits for its set to play, so the pictures keep changing; and for the
        // other thread to have drawn since the last one, so that on a busy machine the changes
        // cannot all pass before it runs at all (a second at most).
        for (int change = 0; change < 12; ++change) {
            for (int wait = 0; wait < 100000 && pictures.load() <= change; ++wait) {
                std::this_thread::sleep_for(std::chrono::microseconds(10));
            }
            eq.control[7] = change % 2 == 0 ? -5.0f : 5.0f;
            const int calls = queue.calls();
            for (int block = 0; block < 2000 && queue.calls() == calls; ++block) play(eq, 1, 64);
        }
        done = true;
    });
    int other = 0;
    int none = 0;
    while (!done.load()) {
        Picture picture;
        if (!lv2test::render(eq, 240, 120, picture)) {
            ++none;
            continue;
        }
        ++pictures;
        if (!(picture == pictureA) && !(picture == pictureB)) ++other;
    }
    audio.join();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(none, 0) << "render() answered null while a response was playing";
    EXPECT_GE(pictures.load(), 12);
    EXPECT_EQ(queue.calls(), 13);
}

}  // namespace
