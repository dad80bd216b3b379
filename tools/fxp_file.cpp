/*
 * Converts presets to and from the big-endian VST 2 layout and moves the bytes to and from disk.
 * Encoding appends the fields in order and fills in the total size at the end; decoding walks the
 * same order with a bounds-checked cursor, branching on the type tag to a value list or a chunk.
 * Failures detected here are thrown as FxpError, and a written file goes through a partial name
 * that is committed once it is complete.
 */
#include "tools/fxp_file.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tools/output_file.h"

namespace render {
namespace {

// Seven four-byte fields (28 bytes) and the 28-byte name.
constexpr std::size_t kProgramHeaderBytes = 56;  // up to and including the 28-byte name
constexpr std::size_t kBankHeaderBytes = 156;    // up to and including the 124 reserved bytes
constexpr std::size_t kNameBytes = 28;

void putInt(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void putTag(std::vector<std::uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag[i]));
}

// A cursor over bytes it does not own, so the vector must outlive it. Each read calls need()
// before touching data and then advances, which keeps pos at or below data.size(); code that sets
// pos directly has to call need() first as well.
class Reader {
  public:
    explicit Reader(const std::vector<std::uint8_t>& bytes) : data(bytes) {}
    std::uint32_t u32(const char* what) {
        need(4, what);
        std::uint32_t v = (std::uint32_t{data[pos]} << 24) | (std::uint32_t{data[pos + 1]} << 16) |
                          (std::uint32_t{data[pos + 2]} << 8) | std::uint32_t{data[pos + 3]};
        pos += 4;
        return v;
    }
    std::string tag(const char* what) {
        need(4, what);
        std::string t(reinterpret_cast<const char*>(&data[pos]), 4);
        pos += 4;
        return t;
    }
    void need(std::size_t n, const char* what) const {
        // Comparing with the bytes left, rather than with pos + n, cannot overflow for a large n;
        // pos never exceeding the size keeps the subtraction from wrapping.
        if (data.size() - pos < n) {
            throw FxpError(std::string("damaged preset file: it ends inside the ") + what);
        }
    }
    std::size_t pos = 0;
    const std::vector<std::uint8_t>& data;
};

}  // namespace

// Takes the high byte first, so 0x41424344 gives 'ABCD' in quotes. One unprintable byte turns the
// whole id into its decimal number: 1 gives "1".
std::string idText(std::int32_t id) {
    auto u = static_cast<std::uint32_t>(id);
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = static_cast<char>((u >> shift) & 0xFF);
        if (!std::isprint(static_cast<unsigned char>(c))) return std::to_string(id);
        s += c;
    }
    return "'" + s + "'";
}

std::vector<std::uint8_t> encodePreset(const Preset& preset) {
    std::vector<std::uint8_t> out;
    out.reserve(64 + preset.chunk.size() + 4 * preset.values.size());
    putTag(out, "CcnK");
    putInt(out, 0);  // byte size, patched below
    bool chunk = preset.kind == Preset::Kind::Chunk;
    if (preset.kind == Preset::Kind::BankChunk)
        throw FxpError("writing bank files is not supported");
    putTag(out, chunk ? "FPCh" : "FxCk");
    putInt(out, 1);
    putInt(out, static_cast<std::uint32_t>(preset.pluginId));
    putInt(out, static_cast<std::uint32_t>(preset.pluginVersion));
    // A value list announces its own length, and numParams is ignored for it; only a chunk relies
    // on the caller having set numParams.
    putInt(out, static_cast<std::uint32_t>(
                    chunk ? preset.numParams : static_cast<std::int32_t>(preset.values.size())));
    // The zero fill and the limit of 27 copied characters leave the last byte zero, so a longer
    // name is cut but still terminated.
    char name[kNameBytes] = {};
    std::strncpy(name, preset.name.c_str(), kNameBytes - 1);
    out.insert(out.end(), name, name + kNameBytes);
    if (chunk) {
        putInt(out, static_cast<std::uint32_t>(preset.chunk.size()));
        out.insert(out.end(), preset.chunk.begin(), preset.chunk.end());
    } else {
        for (float v : preset.values) {
            std::uint32_t bits;
            // Copies the bit pattern so that putInt can order its bytes: 1.0f is written as 3F 80
            // 00 00.
            std::memcpy(&bits, &v, 4);
            putInt(out, bits);
        }
    }
    // The size leaves out the magic and the size field itself: a 100-byte chunk makes 56 + 4 + 100
    // = 160 bytes in all and stores 152.
    std::uint32_t size = static_cast<std::uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
    return out;
}

Preset decodePreset(const std::vector<std::uint8_t>& bytes) {
    Reader r(bytes);
    if (r.tag("file magic") != "CcnK") throw FxpError("not a VST preset file (no CcnK magic)");
    std::uint32_t byteSize = r.u32("header");
    // The two reads above have consumed 8 bytes, so this subtraction cannot wrap. Bytes beyond the
    // announced size are accepted.
    if (byteSize > bytes.size() - 8) {
        throw FxpError("damaged preset file: its header announces " + std::to_string(byteSize + 8) +
                       " bytes but the file has " + std::to_string(bytes.size()));
    }
    std::string kind = r.tag("header");
    Preset p;
    if (kind == "FPCh") {
        p.kind = Preset::Kind::Chunk;
    } else if (kind == "FxCk") {
        p.kind = Preset::Kind::Parameters;
    } else if (kind == "FBCh") {
        p.kind = Preset::Kind::BankChunk;
    } else if (kind == "FxBk") {
        throw FxpError(
            "bank files with parameter lists (FxBk) are not supported; save a program (.fxp)");
    } else {
        throw FxpError("damaged preset file: unknown preset type '" + kind + "'");
    }
    r.u32("header");  // format version
    p.pluginId = static_cast<std::int32_t>(r.u32("header"));
    p.pluginVersion = static_cast<std::int32_t>(r.u32("header"));
    std::uint32_t count = r.u32("header");
    if (p.kind == Preset::Kind::BankChunk) {
        // The cursor stands at 28 here, so 128 more bytes must be present before it may jump to
        // the chunk size.
        r.need(kBankHeaderBytes - r.pos, "header");
        r.pos = kBankHeaderBytes;
    } else {
        r.need(kNameBytes, "program name");
        const char* name = reinterpret_cast<const char*>(&bytes[r.pos]);
        // A name may fill all 28 bytes without a terminator, so the search for one stops there.
        p.name.assign(name, strnlen(name, kNameBytes));
        r.pos = kProgramHeaderBytes;
    }
    if (p.kind == Preset::Kind::Parameters) {
        // Dividing the bytes left avoids the overflow that count * 4 could have: 10 bytes left
        // allow 2 values. Checking first also keeps a false count from starting the loop.
        if (count > (bytes.size() - r.pos) / 4) {
            throw FxpError("damaged preset file: " + std::to_string(count) +
                           " parameter values announced, the file holds fewer");
        }
        p.numParams = static_cast<std::int32_t>(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t bits = r.u32("parameter values");
            float v;
            std::memcpy(&v, &bits, 4);
            p.values.push_back(v);
        }
        return p;
    }
    p.numParams = static_cast<std::int32_t>(count);
    // Program and bank chunks share this tail; a value list has already returned.
    std::uint32_t size = r.u32("chunk size");
    if (size > bytes.size() - r.pos) {
        throw FxpError("damaged preset file: the chunk has " + std::to_string(size) +
                       " bytes announced but only " + std::to_string(bytes.size() - r.pos) +
                       " present");
    }
    p.chunk.assign(bytes.begin() + static_cast<std::ptrdiff_t>(r.pos),
                   bytes.begin() + static_cast<std::ptrdiff_t>(r.pos + size));
    return p;
}

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw FxpError("cannot open '" + path + "' for reading");
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    const std::string partial = partialPath(path);
    {
        std::ofstream out(partial, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // Closing flushes, so the state is tested only afterwards; the same test catches a failed
        // open or write. The stream is closed before the commit below.
        out.close();
        if (!out) {
            std::remove(partial.c_str());
            throw FxpError("cannot write '" + path + "'");
        }
    }
    if (!commitPartial(partial, path)) throw FxpError("cannot write '" + path + "'");
}

}  // namespace render
