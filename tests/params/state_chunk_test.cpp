/*
 * Pins down the saved-state format and the rules for loading it. writeState turns the parameter
 * cells into a chunk: magic, version and count, then per parameter a length byte, the id, the
 * plain and the normalized value, and at the end a length and extra bytes. readState checks the
 * entries first and only then passes values to a StateReceiver; framedSize measures a chunk
 * without applying it. Registry plays the owner of the cells and records what is stored, while
 * ChunkBuilder writes chunks by hand, so that old, damaged and oversized ones can be tried.
 */
#include "params/state_chunk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/golden_chunk.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The equalizer's fifteen parameters, in host order, written out here with the bounds, defaults
// and mappings the effect declares to hosts, so that the chunk is checked against the real
// parameter set without depending on the effect.
struct Row {
    const char* id;
    float minValue, maxValue, defaultValue;
    bool logarithmic;
    bool choice;
    float initialCell;  // the normalized default, to four decimals
};
// The position in this table is the index of the cell, and tests below use such numbers directly:
// 0 is "trim", 3 "lf", 5 "Bf", 7 "Cg", 12 "Dq" and 13 "high". Reordering rows breaks them, and
// also the comparison with the golden bytes.
constexpr Row kEqualizerRows[] = {
    {"trim", -24.0f, 0.0f, 0.0f, false, false, 1.0f},
    {"test", 0.0f, 1.0f, 0.0f, false, false, 0.0f},
    {"low", -6.0f, 6.0f, 1.0f, false, false, 0.5833f},
    {"lf", 0.0f, 1.0f, 1.0f, false, true, 1.0f},
    {"Bg", -6.0f, 6.0f, 1.0f, false, false, 0.5833f},
    {"Bf", 20.0f, 750.0f, 100.0f, true, false, 0.4441f},
    {"Bq", 0.05f, 0.95f, 0.2f, false, false, 0.1667f},
    {"Cg", -6.0f, 6.0f, -0.5f, false, false, 0.4583f},
    {"Cf", 150.0f, 7500.0f, 800.0f, true, false, 0.4279f},
    {"Cq", 0.05f, 0.95f, 0.2f, false, false, 0.1667f},
    {"Dg", -6.0f, 6.0f, 0.75f, false, false, 0.5625f},
    {"Df", 500.0f, 20000.0f, 5000.0f, true, false, 0.6242f},
    {"Dq", 0.05f, 0.95f, 0.4f, false, false, 0.3889f},
    {"high", -6.0f, 6.0f, 1.0f, false, false, 0.5833f},
    {"motion", 0.0f, 1.0f, 0.0f, false, false, 0.0f},
};
constexpr std::size_t kCount = sizeof kEqualizerRows / sizeof kEqualizerRows[0];

// A choice row carries the bounds 0..1 itself, which fit the two entries set here; changing the
// list means changing the row as well.
params::ParameterDescriptor paramOf(const Row& row) {
    params::ParameterDescriptor param;
    param.id = row.id;
    param.minValue = row.minValue;
    param.maxValue = row.maxValue;
    param.defaultValue = row.defaultValue;
    param.logarithmic = row.logarithmic;
    if (row.choice) {
        param.kind = params::ParameterKind::Choice;
        param.choices = {"50", "100"};
    }
    return param;
}

// Value cells as the registry keeps them, and a receiver that stores into them and records
// every store in order.
class Registry final : public params::StateReceiver {
  public:
    explicit Registry(std::vector<params::ParameterDescriptor> paramsIn)
        : params(std::move(paramsIn)) {
        // Each cell starts at the normalized form of its default, as after construction. An atomic
        // can be neither copied nor moved, so each one sits in its own heap allocation; when the
        // vector grows, only the owning pointers move and the raw pointers in cells stay valid.
        for (const params::ParameterDescriptor& param : params) {
            owned.push_back(
                std::make_unique<std::atomic<float>>(param.toNormalized(param.defaultValue)));
            cells.push_back(owned.back().get());
        }
    }

    // The index is used unchecked, so readState must pass positions within the parameter list.
    void storeNormalized(std::int32_t index, float normalized) override {
        cells[static_cast<std::size_t>(index)]->store(normalized);
        stores.emplace_back(index, normalized);
    }

    float cell(std::size_t i) const { return cells[i]->load(); }
    // Writes the cell without recording it, so stores holds only what a load delivered.
    void set(std::size_t i, float v) { cells[i]->store(v); }
    std::vector<float> snapshot() const {
        std::vector<float> values;
        for (const auto* c : cells) values.push_back(c->load());
        return values;
    }
    // With no extra bytes the chunk still ends in a four-byte length of 0.
    Bytes save(const Bytes& extra = {}) const {
        Bytes out;
        params::writeState(params, cells, extra, out);
        return out;
    }
    // The result's extra pointer leads into the given bytes, so they must outlive the result.
    params::ReadResult load(const Bytes& bytes) {
        return params::readState(bytes.data(), bytes.size(), params, *this);
    }

    std::vector<params::ParameterDescriptor> params;
    std::vector<std::unique_ptr<std::atomic<float>>> owned;
    std::vector<std::atomic<float>*> cells;
    // Index and value of each delivery, in order, so tests can tell a store of an unchanged value
    // from no store.
    std::vector<std::pair<std::int32_t, float>> stores;
};

std::vector<params::ParameterDescriptor> equalizerParams() {
    std::vector<params::ParameterDescriptor> params;
    for (const Row& row : kEqualizerRows) params.push_back(paramOf(row));
    return params;
}

// Builds chunks byte by byte, little-endian.
class ChunkBuilder {
  public:
    ChunkBuilder& u8(std::uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    ChunkBuilder& u32(std::uint32_t v) {
        // Lowest byte first, whatever the byte order of the machine: 15 becomes 15, 0, 0, 0.
        for (int s = 0; s < 32; s += 8) bytes.push_back(static_cast<std::uint8_t>(v >> s));
        return *this;
    }
    ChunkBuilder& f32(float v) {
        std::uint32_t bits;
        // Copies the bit pattern, so NaN and infinity reach the chunk unchanged.
        std::memcpy(&bits, &v, 4);
        return u32(bits);
    }
    ChunkBuilder& text(const std::string& s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    ChunkBuilder& header(std::uint32_t version, std::uint32_t count) {
        return text("VOKT").u32(version).u32(count);
    }
    // The length is a single byte, so ids given here must not exceed 255 characters.
    ChunkBuilder& entry(const std::string& id, float plain, float normalized) {
        return u8(static_cast<std::uint8_t>(id.size())).text(id).f32(plain).f32(normalized);
    }
    // The entry of versions 0 and 1, four bytes shorter because it has no normalized value.
    ChunkBuilder& oldEntry(const std::string& id, float plain) {
        return u8(static_cast<std::uint8_t>(id.size())).text(id).f32(plain);
    }
    Bytes bytes;
};

// Stricter than ==, which takes 0.0 and -0.0 as equal; the round trips must keep the exact bits.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, 4) == 0; }

TEST(StateChunk, EqualizerChunkAfterConstructionIsTheGoldenBytes) {
    Registry registry(equalizerParams());
    const Bytes chunkBytes = registry.save();

    // Independently computed: the normalized default and its plain value through the linear or
    // geometric mapping in single precision; the choice default 1 sits at normalized 1.
    ChunkBuilder expected;
    // The header is spelled out byte by byte instead of through header(), so this comparison does
    // not rest on the builder's own magic and byte order.
    expected.u8(0x56).u8(0x4F).u8(0x4B).u8(0x54).u8(2).u8(0).u8(0).u8(0).u8(15).u8(0).u8(0).u8(0);
    for (const Row& row : kEqualizerRows) {
        float normalized, plain;
        if (row.choice) {
            normalized = 1.0f;
            plain = 1.0f;
        } else if (row.logarithmic) {
            // For "Bf" this is ln(100 / 20) / ln(750 / 20) = 1.609 / 3.624, about 0.4441, the
            // value in the table.
            normalized =
                std::log(row.defaultValue / row.minValue) / std::log(row.maxValue / row.minValue);
            plain = row.minValue * std::pow(row.maxValue / row.minValue, normalized);
        } else {
            normalized = (row.defaultValue - row.minValue) / (row.maxValue - row.minValue);
            // Computed back from the normalized value instead of taken from the default, because
            // the chunk saves what the cell maps to, and rounding may move the last bit.
            plain = row.minValue + normalized * (row.maxValue - row.minValue);
        }
        EXPECT_NEAR(normalized, row.initialCell, 0.00005f) << row.id;
        expected.entry(row.id, plain, normalized);
    }
    expected.u32(0);

    // 12 bytes of header, 15 entries with 9 bytes each besides the id, 41 characters of ids, and 4
    // bytes of extra length: 12 + 135 + 41 + 4 = 192.
    ASSERT_EQ(chunkBytes.size(), 192u);
    const Bytes firstEntry = {0x04, 0x74, 0x72, 0x69, 0x6D, 0x00, 0x00,
                              0x00, 0x00, 0x00, 0x00, 0x80, 0x3F};
    EXPECT_EQ(Bytes(chunkBytes.begin() + 12, chunkBytes.begin() + 25), firstEntry);
    EXPECT_EQ(chunkBytes, expected.bytes);
    // The same bytes as a constant shared with other tests: a change of format that altered writer
    // and builder alike would still fail here.
    EXPECT_EQ(chunkBytes, Bytes(std::begin(testsupport::kDefaultEqualizerChunk),
                                std::end(testsupport::kDefaultEqualizerChunk)));
}

TEST(StateChunk, SavingAgainReusesTheBuffer) {
    Registry registry(equalizerParams());
    // Larger than needed and filled with a pattern: the old content must be replaced, the size
    // must drop to 192, and the storage must not be reallocated.
    Bytes out(4096, 0xAA);
    const std::size_t capacity = out.capacity();
    const std::uint8_t* storage = out.data();
    params::writeState(registry.params, registry.cells, {}, out);
    EXPECT_EQ(out.size(), 192u);
    EXPECT_EQ(out.capacity(), capacity);
    EXPECT_EQ(out.data(), storage);
    params::writeState(registry.params, registry.cells, {}, out);
    EXPECT_EQ(out.size(), 192u);
    EXPECT_EQ(out.data(), storage);
}

TEST(StateChunk, SaveChangeLoadRestoresEveryCellExactly) {
    Registry registry(equalizerParams());
    // Values that land between steps of the choice and off the defaults everywhere else.
    for (std::size_t i = 0; i < kCount; ++i)
        registry.set(i, 0.0371f + 0.0613f * static_cast<float>(i));
    const std::vector<float> saved = registry.snapshot();
    const Bytes chunkBytes = registry.save();
    // None of the saved values is 0.5, so mirroring changes each cell and a load that stored
    // nothing would be noticed.
    for (std::size_t i = 0; i < kCount; ++i) registry.set(i, 1.0f - registry.cell(i));

    const params::ReadResult result = registry.load(chunkBytes);
    EXPECT_TRUE(result.accepted);
    EXPECT_EQ(result.extra, nullptr);
    EXPECT_EQ(result.extraSize, 0u);
    ASSERT_EQ(registry.stores.size(), kCount);
    for (std::size_t i = 0; i < kCount; ++i) {
        EXPECT_EQ(registry.stores[i].first, static_cast<std::int32_t>(i));
        EXPECT_TRUE(sameBits(registry.cell(i), saved[i])) << kEqualizerRows[i].id;
    }
}

// The plain value alone would not be enough: mapping it back can change the last bit, above all on
// the logarithmic ranges. The exact comparison therefore also requires that the stored normalized
// value passes the agreement check at each of the 1001 steps.
TEST(StateChunk, EveryNormalizedValueSurvivesARoundTrip) {
    Registry registry(equalizerParams());
    for (int step = 0; step <= 1000; ++step) {
        const float n = static_cast<float>(step) / 1000.0f;
        for (std::size_t i = 0; i < kCount; ++i) registry.set(i, n);
        const Bytes chunkBytes = registry.save();
        for (std::size_t i = 0; i < kCount; ++i) registry.set(i, 0.5f);
        ASSERT_TRUE(registry.load(chunkBytes).accepted);
        for (std::size_t i = 0; i < kCount; ++i) {
            ASSERT_TRUE(sameBits(registry.cell(i), n)) << kEqualizerRows[i].id << " at " << n;
        }
    }
}

TEST(StateChunk, OldVersionsTakeEveryValueFromItsPlainValue) {
    for (std::uint32_t version : {0u, 1u}) {
        Registry registry(equalizerParams());
        ChunkBuilder chunkBytes;
        // Plain values only, so the cells come from the mapping: -12 in -24..0 is 0.5, and 750 is
        // the top of "Bf", 1.
        chunkBytes.header(version, 4)
            .oldEntry("trim", -12.0f)
            .oldEntry("lf", 0.0f)
            .oldEntry("Bf", 750.0f)
            .oldEntry("Dq", 0.5f)
            .u32(0);
        EXPECT_TRUE(registry.load(chunkBytes.bytes).accepted) << version;
        EXPECT_EQ(registry.cell(0), 0.5f);
        EXPECT_EQ(registry.cell(3), 0.0f);
        EXPECT_EQ(registry.cell(5), 1.0f);
        // Compared with the mapping's own result, since (0.5 - 0.05) / 0.9 need not round to
        // exactly 0.5.
        EXPECT_EQ(registry.cell(12), registry.params[12].toNormalized(0.5f));
        EXPECT_EQ(registry.stores.size(), 4u);
    }
}

TEST(StateChunk, LaterVersionsAreReadAsTheCurrentOne) {
    Registry registry(equalizerParams());
    ChunkBuilder chunkBytes;
    // The plain value is slightly off on purpose: on its own it would give about 0.49996, so the
    // exact 0.5 shows that the normalized field was read and used.
    chunkBytes.header(7, 1).entry("trim", -12.001f, 0.5f).u32(0);
    EXPECT_TRUE(registry.load(chunkBytes.bytes).accepted);
    EXPECT_EQ(registry.cell(0), 0.5f);
}

struct ToleranceCase {
    const char* what;
    float plain;
    float normalized;
    float expected;  // the "trim" cell afterwards (-24..0 dB); NaN: the entry is skipped
};

// The normalized value is mapped to plain and compared: 0.5 means -12, close enough to -12.001 to
// be kept, while 0.6 means -9.6 and loses to a stored -12, which gives 0.5. A normalized value
// that is NaN or outside 0..1 is ignored in favour of the plain one. A plain NaN drops the entry,
// even beside a usable normalized value.
TEST(StateChunk, StoredNormalizedIsUsedOnlyWhileItAgreesWithThePlainValue) {
    const std::vector<ToleranceCase> cases = {
        {"agrees within the tolerance", -12.001f, 0.5f, 0.5f},
        {"disagrees: plain wins", -12.0f, 0.6f, 0.5f},
        {"exactly agrees", -6.0f, 0.75f, 0.75f},
        {"normalized above 1", -6.0f, 1.5f, 0.75f},
        {"normalized below 0", -6.0f, -0.25f, 0.75f},
        {"normalized NaN", -6.0f, kNaN, 0.75f},
        {"normalized infinite", 0.0f, kInf, 1.0f},
        {"plain above the range", 100.0f, 0.2f, 1.0f},
        {"plain below the range", -100.0f, 0.2f, 0.0f},
        {"plain +inf clamps", kInf, 0.3f, 1.0f},
        {"plain -inf clamps", -kInf, 0.3f, 0.0f},
        {"plain NaN with usable normalized", kNaN, 0.5f, kNaN},
        {"plain NaN and normalized NaN", kNaN, kNaN, kNaN},
        {"plain NaN and normalized out of range", kNaN, 2.0f, kNaN},
    };
    for (const ToleranceCase& c : cases) {
        Registry registry(equalizerParams());
        // A starting value that no case expects. The default of "trim" is 1, which some cases do
        // expect, so an entry wrongly skipped would go unnoticed.
        registry.set(0, 0.125f);
        ChunkBuilder chunkBytes;
        chunkBytes.header(2, 1).entry("trim", c.plain, c.normalized).u32(0);
        EXPECT_TRUE(registry.load(chunkBytes.bytes).accepted) << c.what;
        // A NaN equals nothing, itself included, so the skip marker has to be tested with isnan.
        // The chunk as a whole is still accepted; only the entry is left out.
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(registry.stores.empty()) << c.what;
            EXPECT_EQ(registry.cell(0), 0.125f) << c.what;
        } else {
            EXPECT_EQ(registry.cell(0), c.expected) << c.what;
            EXPECT_EQ(registry.stores.size(), 1u) << c.what;
        }
    }
}

TEST(StateChunk, EntriesAreMatchedByExactIdInChunkOrder) {
    Registry registry(equalizerParams());
    const std::vector<float> before = registry.snapshot();
    ChunkBuilder chunkBytes;
    // Nine entries, of which three name a parameter. The last id is built with an explicit length
    // of 3 to keep its zero byte: a comparison that stopped at the zero would take it for "lf".
    chunkBytes.header(2, 9)
        .entry("high", -6.0f, 0.0f)   // out of registration order
        .entry("TRIM", -24.0f, 0.0f)  // ids are case-sensitive
        .entry("tri", -24.0f, 0.0f)   // a prefix is not a match
        .entry("trimx", -24.0f, 0.0f)
        .entry("", 0.0f, 0.0f)
        .entry("Cg", 6.0f, 1.0f)
        .entry("Cg", -6.0f, 0.0f)  // a later entry for the same id wins
        .entry("unknown", 1.0f, 1.0f)
        .entry(std::string("lf\0", 3), 0.0f, 0.0f)
        .u32(0);
    EXPECT_TRUE(registry.load(chunkBytes.bytes).accepted);
    // Both "Cg" entries are delivered, 1 and then 0. The later one wins only because stores follow
    // chunk order.
    const std::vector<std::pair<std::int32_t, float>> expectedStores = {
        {13, 0.0f}, {7, 1.0f}, {7, 0.0f}};
    EXPECT_EQ(registry.stores, expectedStores);
    for (std::size_t i = 0; i < kCount; ++i) {
        if (i != 13 && i != 7) {
            EXPECT_EQ(registry.cell(i), before[i]) << kEqualizerRows[i].id;
        }
    }
}

TEST(StateChunk, FirstRegisteredParameterWithTheIdReceivesTheEntry) {
    std::vector<params::ParameterDescriptor> params = equalizerParams();
    // Lands at index 15, which is kCount, behind the equalizer's own parameters.
    params.push_back(params[0]);  // a second "trim"
    Registry registry(std::move(params));
    ChunkBuilder chunkBytes;
    chunkBytes.header(2, 1).entry("trim", -24.0f, 0.0f).u32(0);
    EXPECT_TRUE(registry.load(chunkBytes.bytes).accepted);
    EXPECT_EQ(registry.cell(0), 0.0f);
    // Still at its default: 0 dB is the top of -24..0 and so 1.
    EXPECT_EQ(registry.cell(kCount), 1.0f);
}

TEST(StateChunk, IdsLongerThan255BytesAreCutAndMatchNothing) {
    std::vector<params::ParameterDescriptor> params(2);
    params[0].id = std::string(300, 'a');
    params[1].id = std::string(255, 'b');
    Registry registry(std::move(params));
    registry.set(0, 0.25f);
    registry.set(1, 0.75f);
    const Bytes chunkBytes = registry.save();
    // Each entry takes the length byte, 255 id bytes and two floats, 264 in all, so the chunk has
    // 12 + 528 + 4 = 544 bytes.
    ASSERT_EQ(chunkBytes.size(), 12u + 2u * (1u + 255u + 8u) + 4u);
    EXPECT_EQ(chunkBytes[12], 255);
    EXPECT_EQ(Bytes(chunkBytes.begin() + 13, chunkBytes.begin() + 13 + 255), Bytes(255, 'a'));

    // Moves both cells off their saved values, so a restored cell and an untouched one can be told
    // apart.
    registry.set(0, 0.5f);
    registry.set(1, 0.5f);
    EXPECT_TRUE(registry.load(chunkBytes).accepted);
    EXPECT_EQ(registry.cell(0), 0.5f);   // the cut id names no parameter
    EXPECT_EQ(registry.cell(1), 0.75f);  // exactly 255 bytes still matches
}

// A chunk cut anywhere inside its entries is refused whole: no entry is stored, not even the
// complete ones before the cut, so the values never show a half-loaded state the host was told
// failed. Cut after the entries (the extra length missing), it is whole and loads.
TEST(StateChunk, TruncatedEntriesAreRefusedWithoutStoringAny) {
    Registry source(equalizerParams());
    for (std::size_t i = 0; i < kCount; ++i) source.set(i, 0.3f);
    const Bytes full = source.save();
    ASSERT_EQ(full.size(), 192u);

    // Starts right after the 12-byte header and stops before 188, where the last entry ends: 192
    // less the 4 bytes of extra length. Each cut in between falls inside an entry or leaves whole
    // entries missing.
    for (std::size_t size = 12; size < 188; ++size) {
        Registry registry(equalizerParams());
        const std::vector<float> before = registry.snapshot();
        // An exact-size heap copy, so that the validating pass reading past the end would be an
        // address-sanitizer error.
        std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[size]);
        std::memcpy(exact.get(), full.data(), size);
        const params::ReadResult result =
            params::readState(exact.get(), size, registry.params, registry);
        EXPECT_FALSE(result.accepted) << size;
        EXPECT_TRUE(registry.stores.empty()) << size;
        EXPECT_EQ(registry.snapshot(), before) << size;
    }
    // From 188 on the entries are complete, and a missing or partial extra length does not count
    // against the chunk.
    for (std::size_t size = 188; size <= 192; ++size) {
        Registry registry(equalizerParams());
        EXPECT_TRUE(params::readState(full.data(), size, registry.params, registry).accepted)
            << size;
        EXPECT_EQ(registry.stores.size(), kCount) << size;
        for (std::size_t i = 0; i < kCount; ++i) EXPECT_EQ(registry.cell(i), 0.3f) << size;
    }
}

TEST(StateChunk, HeadersThatCannotBeReadChangeNothing) {
    Registry registry(equalizerParams());
    const Bytes good = registry.save();
    Bytes wrongMagic = good;
    // Only the case of one letter changes, so the magic must match byte for byte.
    wrongMagic[3] = 't';
    for (std::size_t size = 0; size < 12; ++size) {
        EXPECT_FALSE(params::readState(good.data(), size, registry.params, registry).accepted);
    }
    // The size claims a whole chunk, so the null pointer itself has to be checked.
    EXPECT_FALSE(params::readState(nullptr, good.size(), registry.params, registry).accepted);
    EXPECT_FALSE(registry.load(wrongMagic).accepted);
    EXPECT_TRUE(registry.stores.empty());
}

TEST(StateChunk, EmptyChunkIsAccepted) {
    Registry registry(equalizerParams());
    ChunkBuilder chunkBytes;
    // A count of 0 and nothing after it: the extra length may be missing here too.
    chunkBytes.header(2, 0);
    ASSERT_EQ(chunkBytes.bytes.size(), 12u);
    const params::ReadResult result = registry.load(chunkBytes.bytes);
    EXPECT_TRUE(result.accepted);
    EXPECT_EQ(result.extraSize, 0u);
    EXPECT_TRUE(registry.stores.empty());
}

TEST(StateChunk, ExtraPartIsHandedOverOnlyWhenItFits) {
    Registry registry(equalizerParams());
    const Bytes extra = {'a', 'b', 'c'};
    const Bytes withExtra = registry.save(extra);
    ASSERT_EQ(withExtra.size(), 192u + 3u);
    params::ReadResult result = registry.load(withExtra);
    EXPECT_TRUE(result.accepted);
    ASSERT_EQ(result.extraSize, 3u);
    // The extra part is handed over in place, as a pointer to offset 192 of the loaded chunk.
    EXPECT_EQ(result.extra, withExtra.data() + 192);

    const Bytes plain = registry.save();
    struct Case {
        const char* what;
        Bytes bytes;
    };
    Bytes oversized(plain.begin(), plain.end() - 4);
    ChunkBuilder tail;
    // Announces 4 bytes where only 3 follow. The part is then dropped whole, not handed over
    // short.
    tail.u32(4).text("xyz");
    oversized.insert(oversized.end(), tail.bytes.begin(), tail.bytes.end());
    Bytes huge(plain.begin(), plain.end() - 4);
    // Adding this length to an offset in 32 bits would wrap around and seem to fit, so it has to
    // be compared with the bytes that remain.
    huge.insert(huge.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0x01});
    Bytes zeroWithTrailing = plain;
    zeroWithTrailing.insert(zeroWithTrailing.end(), {1, 2, 3});
    const std::vector<Case> cases = {
        {"no extra length at all", Bytes(plain.begin(), plain.end() - 4)},
        {"part of an extra length", Bytes(plain.begin(), plain.end() - 1)},
        {"extra length beyond the chunk", oversized},
        {"extra length of four billion", huge},
        {"extra length 0 with bytes after it", zeroWithTrailing},
    };
    // A bad extra part costs only itself: the entries before it are still stored.
    for (const Case& c : cases) {
        Registry target(equalizerParams());
        result = target.load(c.bytes);
        EXPECT_TRUE(result.accepted) << c.what;
        EXPECT_EQ(result.extraSize, 0u) << c.what;
        EXPECT_EQ(result.extra, nullptr) << c.what;
        EXPECT_EQ(target.stores.size(), kCount) << c.what;
    }
}

TEST(StateChunk, HugeCountsAndLengthsNeverReadPastTheChunk) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::size_t stores;
    };
    ChunkBuilder hugeCount;
    // Two complete entries come before the data runs out, and even they must not be stored.
    hugeCount.header(2, 0xFFFFFFFFu).entry("trim", -24.0f, 0.0f).entry("low", 6.0f, 1.0f);
    ChunkBuilder hugeCountEmpty;
    hugeCountEmpty.header(2, 0xFFFFFFFFu);
    ChunkBuilder longId;
    longId.header(2, 1).u8(255).text("trim").f32(0.0f).f32(0.0f);
    ChunkBuilder idToTheEnd;
    // The length 8 covers "trim" and the four bytes of the float, so the id ends exactly at the
    // end of the chunk and no byte is left for the values.
    idToTheEnd.header(2, 1).u8(8).text("trim").f32(0.0f);
    ChunkBuilder missingNormalized;
    // One byte stands where the second entry's normalized value needs four; the complete first
    // entry is refused with it.
    missingNormalized.header(2, 2).entry("trim", -24.0f, 0.0f).u8(3).text("low").f32(6.0f).u8(0);
    const std::vector<Case> cases = {
        {"count of four billion", hugeCount.bytes, 0},
        {"count of four billion, no entries", hugeCountEmpty.bytes, 0},
        {"id length beyond the chunk", longId.bytes, 0},
        {"id reaching the end of the chunk", idToTheEnd.bytes, 0},
        {"normalized value cut off", missingNormalized.bytes, 0},
    };
    for (const Case& c : cases) {
        Registry registry(equalizerParams());
        // An exact-size heap copy, so a read past the end is an address-sanitizer error.
        std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[c.bytes.size()]);
        std::memcpy(exact.get(), c.bytes.data(), c.bytes.size());
        EXPECT_FALSE(
            params::readState(exact.get(), c.bytes.size(), registry.params, registry).accepted)
            << c.what;
        EXPECT_EQ(registry.stores.size(), c.stores) << c.what;
    }
}

}  // namespace

// The framed size is what a host holding chunks as sized values checks before anything is
// applied: exactly the written size for whole chunks of either version, 0 for anything cut off,
// and the framed part alone when bytes trail behind it.
TEST(StateChunk, FramedSizeIsTheWholeChunkOrNothing) {
    // Stricter than loading about the tail: a chunk without its extra length, or with the extra
    // bytes cut short, loads but has a framed size of 0.
    Registry registry(equalizerParams());
    const Bytes saved = registry.save();
    const Bytes withExtra = registry.save({1, 2, 3});
    ChunkBuilder old;
    // Version 1 entries are measured without the normalized value: 12 + 9 + 8 + 4 = 33 bytes.
    old.header(1, 2).oldEntry("trim", -3.0f).oldEntry("low", 2.0f).u32(0);
    ChunkBuilder hugeCount;
    hugeCount.header(2, 0xFFFFFFFFu).entry("trim", -24.0f, 0.0f).u32(0);
    Bytes badMagic = saved;
    badMagic[0] = 'X';
    Bytes trailing = saved;
    trailing.push_back(0);
    struct Case {
        const char* what;
        Bytes bytes;
        std::size_t framed;
    };
    const std::vector<Case> cases = {
        {"the equalizer's chunk", saved, 192},
        {"with extra bytes", withExtra, 195},
        {"version 1 entries", old.bytes, old.bytes.size()},
        {"a byte trailing", trailing, 192},
        {"no extra length", Bytes(saved.begin(), saved.end() - 4), 0},
        {"cut inside an entry", Bytes(saved.begin(), saved.begin() + 100), 0},
        {"extra cut off", Bytes(withExtra.begin(), withExtra.end() - 1), 0},
        {"header only", Bytes(saved.begin(), saved.begin() + 12), 0},
        {"wrong magic", badMagic, 0},
        {"count of four billion", hugeCount.bytes, 0},
        {"empty", Bytes(), 0},
    };
    for (const Case& c : cases) {
        // An exact-size heap copy, so a read past the end is an address-sanitizer error.
        std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[c.bytes.size()]);
        // The data pointer of an empty vector may be null, which memcpy must not be given. The
        // zero-length array is still not null, so this case tests size 0 apart from the null
        // pointer below.
        if (!c.bytes.empty()) std::memcpy(exact.get(), c.bytes.data(), c.bytes.size());
        EXPECT_EQ(params::framedSize(exact.get(), c.bytes.size()), c.framed) << c.what;
    }
    EXPECT_EQ(params::framedSize(nullptr, 192), 0u);
}
