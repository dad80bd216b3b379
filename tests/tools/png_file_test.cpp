// The picture tool's deflate stream, read back by a decoder written here from the format's
// definition (fixed Huffman codes, length and distance codes, bits least significant first):
// runs of every length up to past the longest match, and bytes that never repeat.
#include "tools/png_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace render {
namespace {

class BitReader {
  public:
    explicit BitReader(const std::vector<std::uint8_t>& data) : data(data) {}
    std::uint32_t bits(int count) {
        std::uint32_t v = 0;
        for (int i = 0; i < count; ++i) v |= bit() << i;
        return v;
    }
    std::uint32_t bit() {
        if (at / 8 >= data.size()) throw std::runtime_error("read past the end");
        const std::uint32_t b = (data[at / 8] >> (at % 8)) & 1u;
        ++at;
        return b;
    }

  private:
    const std::vector<std::uint8_t>& data;
    std::size_t at = 0;
};

// One symbol of the fixed literal/length code, read a bit at a time from the code's top.
int fixedSymbol(BitReader& in) {
    std::uint32_t code = 0;
    for (int length = 1; length <= 9; ++length) {
        code = code << 1 | in.bit();
        if (length == 7 && code <= 0x17) return static_cast<int>(256 + code);
        if (length == 8 && code >= 0x30 && code <= 0xBF) return static_cast<int>(code - 0x30);
        if (length == 8 && code >= 0xC0 && code <= 0xC7) return static_cast<int>(280 + code - 0xC0);
        if (length == 9 && code >= 0x190) return static_cast<int>(144 + code - 0x190);
    }
    throw std::runtime_error("no such code");
}

std::vector<std::uint8_t> inflateFixed(const std::vector<std::uint8_t>& stream) {
    static const int lengthBase[] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                     15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                     67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const int lengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    BitReader in(stream);
    EXPECT_EQ(in.bits(1), 1u) << "one final block";
    EXPECT_EQ(in.bits(2), 1u) << "fixed codes";
    std::vector<std::uint8_t> out;
    for (;;) {
        const int s = fixedSymbol(in);
        if (s < 256) {
            out.push_back(static_cast<std::uint8_t>(s));
            continue;
        }
        if (s == 256) return out;
        const int length = lengthBase[s - 257] + static_cast<int>(in.bits(lengthExtra[s - 257]));
        std::uint32_t distanceCode = 0;
        for (int i = 0; i < 5; ++i) distanceCode = distanceCode << 1 | in.bit();
        EXPECT_EQ(distanceCode, 0u) << "runs only reach one byte back";
        if (out.empty()) throw std::runtime_error("a match with nothing before it");
        for (int i = 0; i < length; ++i) out.push_back(out.back());
    }
}

TEST(PngFile, DeflatedRunsReadBackAsTheyWere) {
    std::vector<std::uint8_t> data;
    for (int run = 1; run <= 600; run += (run < 20 ? 1 : 37))
        data.insert(data.end(), run, run % 256);
    for (int i = 0; i < 300; ++i) data.push_back(static_cast<std::uint8_t>(i * 7));
    data.insert(data.end(), 259, 0);  // a run one past the longest match, at the very end
    for (const std::vector<std::uint8_t>& d : {data, std::vector<std::uint8_t>{}, {42}}) {
        const std::vector<std::uint8_t> stream = deflateRuns(d);
        EXPECT_EQ(inflateFixed(stream), d);
    }
    EXPECT_LT(deflateRuns(std::vector<std::uint8_t>(100000, 9)).size(), 700u);
}

}  // namespace
}  // namespace render
