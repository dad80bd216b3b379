/*
 * Checks the preset encoder and decoder against a chunk program spelled out byte by byte, so a
 * layout mistake shared by both directions can't hide behind a round trip. That reference is
 * compared with encoder output, decoded, and then cut or patched to provoke FxpError. Parameter
 * lists start from the encoder instead and are read back or given a false count.
 */
#include "tools/fxp_file.h"

#include <gtest/gtest.h>

#include <cstring>

namespace render {
namespace {

// A program file with a 3-byte chunk, written out by hand, field by field.
std::vector<std::uint8_t> handWrittenChunkProgram() {
    // Numbers are big-endian. The 63 bytes are 28 of fixed fields, 28 of name, 4 of chunk size and
    // 3 of data.
    std::vector<std::uint8_t> b = {'C', 'c', 'n', 'K', 0, 0, 0, 55,    // byte size = 63 - 8
                                   'F', 'P', 'C', 'h', 0, 0, 0, 1,     // type, format version 1
                                   'O', 'R', 'V', 'N', 0, 0, 3, 0xE9,  // id, plug-in version 1001
                                   0,   0,   0,   15};                 // parameters
    const char name[28] = "Air";
    // Walks the whole array, zero padding included, so the chunk size that follows lands at offset
    // 56.
    for (char c : name) b.push_back(static_cast<std::uint8_t>(c));
    for (std::uint8_t v : {0, 0, 0, 3, 0xAA, 0xBB, 0xCC}) b.push_back(v);
    return b;
}

TEST(FxpFile, ChunkProgramMatchesPublishedLayoutBothWays) {
    Preset p;
    p.kind = Preset::Kind::Chunk;
    p.pluginId = 0x4F52564E;
    p.pluginVersion = 1001;
    p.numParams = 15;
    p.name = "Air";
    p.chunk = {0xAA, 0xBB, 0xCC};
    EXPECT_EQ(encodePreset(p), handWrittenChunkProgram());

    Preset back = decodePreset(handWrittenChunkProgram());
    EXPECT_EQ(back.kind, Preset::Kind::Chunk);
    EXPECT_EQ(back.pluginId, 0x4F52564E);
    EXPECT_EQ(back.pluginVersion, 1001);
    EXPECT_EQ(back.numParams, 15);
    EXPECT_EQ(back.name, "Air");
    EXPECT_EQ(back.chunk, p.chunk);
}

TEST(FxpFile, ParameterListRoundTripsExactFloatsAndCutsLongNames) {
    Preset p;
    p.kind = Preset::Kind::Parameters;
    p.pluginId = 42;
    p.name = "A program name much longer than fits";
    // The last value is subnormal, so a conversion that flushed tiny floats to zero would fail the
    // exact comparison.
    p.values = {0.0f, 1.0f, 0.123456789f, 5e-39f};
    std::vector<std::uint8_t> bytes = encodePreset(p);
    EXPECT_EQ(bytes.size(), 56u + 16u);
    EXPECT_EQ(std::memcmp(&bytes[8], "FxCk", 4), 0);
    // 1.0f big-endian is 3F 80 00 00.
    EXPECT_EQ(bytes[60], 0x3F);
    EXPECT_EQ(bytes[61], 0x80);
    Preset back = decodePreset(bytes);
    EXPECT_EQ(back.values, p.values);
    // The 28-byte name field keeps its last byte for the terminating zero.
    EXPECT_EQ(back.name, p.name.substr(0, 27));
}

TEST(FxpFile, DamagedFilesAreRejectedWithAReason) {
    const std::vector<std::uint8_t> good = handWrittenChunkProgram();
    auto truncated = [&](std::size_t n) {
        return std::vector<std::uint8_t>(good.begin(), good.begin() + n);
    };
    auto patched = [&](std::size_t at, std::uint8_t v) {
        auto b = good;
        b[at] = v;
        return b;
    };
    // Offsets 7 and 59 are the low bytes of the byte size and the chunk size, and 9 is the type's
    // second letter. Matching the message shows that the intended check refused the file.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"empty", {}, "ends inside"},
        {"wrong magic", patched(0, 'X'), "CcnK"},
        {"header cut", truncated(20), "header announces"},
        {"byte size beyond file", patched(7, 200), "header announces"},
        {"unknown type", patched(9, 'Z'), "unknown preset type"},
        {"chunk longer than file", patched(59, 9), "chunk has 9 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            decodePreset(c.bytes);
            ADD_FAILURE() << "accepted";
        } catch (const FxpError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // A file cut right after its header (byte size patched to match) ends inside the chunk size.
    auto cut = truncated(56);
    cut[7] = 48;
    EXPECT_THROW(decodePreset(cut), FxpError);
}

TEST(FxpFile, ParameterCountBeyondFileIsRejected) {
    Preset p;
    p.kind = Preset::Kind::Parameters;
    p.values = {0.5f, 0.5f};
    auto bytes = encodePreset(p);
    // Low byte of the count at offsets 24 to 27; 200 floats need 800 bytes, and only 8 follow the
    // header.
    bytes[27] = 200;  // claims 200 values
    EXPECT_THROW(decodePreset(bytes), FxpError);
}

}  // namespace
}  // namespace render
