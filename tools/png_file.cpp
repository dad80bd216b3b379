/*
 * Builds a PNG in memory in layers, then puts it on disk. encodePng checks the size, filters the
 * rows, has deflateRuns compress them and wraps the stream in zlib framing and PNG chunks;
 * writePng saves the bytes. deflateRuns drives one BitWriter whose partly filled byte carries over
 * from symbol to symbol, so the block header, the symbols and the end mark must be written in
 * stream order, with the flush last.
 */
#include "tools/png_file.h"

#include <fstream>
#include <stdexcept>

namespace render {

namespace {

// Bits into bytes, least significant bit first, as deflate packs them.
class BitWriter {
  public:
    explicit BitWriter(std::vector<std::uint8_t>& out) : out(out) {}
    // The lowest `count` bits of `value`, lowest first: bits(1, 1) then bits(1, 2) put 1, 1, 0
    // into the byte, which then holds 3.
    void bits(std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i) put((value >> i) & 1u);
    }
    // A Huffman code goes out from its most significant bit.
    void code(std::uint32_t value, int length) {
        for (int i = length - 1; i >= 0; --i) put((value >> i) & 1u);
    }
    // Sends out a part-filled byte with zeros in its unused high bits. Between symbols only put()
    // may call it, on a full byte; an earlier call would insert padding into the stream.
    void flush() {
        if (used != 0) out.push_back(current);
        current = 0;
        used = 0;
    }

  private:
    void put(std::uint32_t bit) {
        current |= static_cast<std::uint8_t>(bit << used);
        if (++used == 8) flush();
    }
    std::vector<std::uint8_t>& out;
    std::uint8_t current = 0;
    int used = 0;
};

// The fixed literal/length code.
void symbol(BitWriter& w, int s) {
    if (s < 144) {
        w.code(0x30u + static_cast<std::uint32_t>(s), 8);
    } else if (s < 256) {
        w.code(0x190u + static_cast<std::uint32_t>(s - 144), 9);
    } else if (s < 280) {
        w.code(static_cast<std::uint32_t>(s - 256), 7);
    } else {
        w.code(0xC0u + static_cast<std::uint32_t>(s - 280), 8);
    }
}

// A match of `length` (3..258) bytes one byte back: its length code and extra bits, then
// distance code 0 (distance 1, no extra bits).
void runOf(BitWriter& w, int length) {
    static constexpr int kBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static constexpr int kExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    // Finds the largest base not above the length. For 20 it stops at k = 12 (base 19), so symbol
    // 269 goes out, then the rest, 1, in 2 extra bits. A length below 3 would run off the front of
    // the table.
    int k = 28;
    while (kBase[k] > length) --k;
    symbol(w, 257 + k);
    w.bits(static_cast<std::uint32_t>(length - kBase[k]), kExtra[k]);
    w.code(0, 5);
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // The mask is all ones when the low bit is set and zero otherwise, so the polynomial is
        // applied without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void bigEndian(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void chunk(std::vector<std::uint8_t>& out, const char* type,
           const std::vector<std::uint8_t>& data) {
    bigEndian(out, static_cast<std::uint32_t>(data.size()));
    // The checksum covers the type and the data but not the length, so the start is taken after
    // the length is written.
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    bigEndian(out, crc32(out.data() + start, out.size() - start));
}

}  // namespace

std::vector<std::uint8_t> deflateRuns(const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> out;
    BitWriter w(out);
    w.bits(1, 1);  // the final block
    w.bits(1, 2);  // fixed Huffman codes
    for (std::size_t i = 0; i < data.size();) {
        // Bytes that repeat the one before them go out as a match, runs longer than a match
        // as several in a row.
        std::size_t run = 0;
        while (i > 0 && run < 258 && i + run < data.size() && data[i + run] == data[i - 1]) ++run;
        // Deflate has no match shorter than 3, so shorter runs go out as literals. 300 equal bytes
        // become one literal and matches of 258 and 41.
        if (run >= 3) {
            runOf(w, static_cast<int>(run));
            i += run;
        } else {
            symbol(w, data[i]);
            ++i;
        }
    }
    // Symbol 256 ends the block; with empty data it directly follows the block header.
    symbol(w, 256);
    w.flush();
    return out;
}

std::vector<std::uint8_t> encodePng(const std::vector<std::uint8_t>& rgba, int width, int height) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    if (width < 1 || height < 1 || rgba.size() != rowBytes * static_cast<std::size_t>(height)) {
        throw std::runtime_error("a PNG needs width x height x 4 bytes of pixels");
    }
    std::vector<std::uint8_t> filtered;
    for (int r = 0; r < height; ++r) {
        const std::uint8_t* row = rgba.data() + rowBytes * static_cast<std::size_t>(r);
        filtered.push_back(1);  // Sub: each byte less the same channel of the pixel to its left
        for (std::size_t i = 0; i < rowBytes; ++i) {
            // The difference wraps modulo 256 (10 less 20 is stored as 246), which a reader undoes
            // by adding modulo 256. The first pixel has no left neighbour and is stored as it is.
            filtered.push_back(static_cast<std::uint8_t>(row[i] - (i >= 4 ? row[i - 4] : 0)));
        }
    }
    std::vector<std::uint8_t> zlib = {0x78, 0x01};
    const std::vector<std::uint8_t> deflated = deflateRuns(filtered);
    zlib.insert(zlib.end(), deflated.begin(), deflated.end());
    // Adler-32 of the bytes before compression, filter bytes included, as zlib requires. For the
    // single byte 1 both sums are 2, giving 0x00020002.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : filtered) {
        a = (a + byte) % 65521u;
        b = (b + a) % 65521u;
    }
    bigEndian(zlib, b << 16 | a);

    std::vector<std::uint8_t> header;
    bigEndian(header, static_cast<std::uint32_t>(width));
    bigEndian(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, adaptive, no interlace
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", zlib);
    chunk(png, "IEND", {});
    return png;
}

void writePng(const std::string& path, const std::vector<std::uint8_t>& rgba, int width,
              int height) {
    // Encoding comes before the file is opened, so a wrong pixel count throws without truncating
    // an existing file.
    const std::vector<std::uint8_t> png = encodePng(rgba, width, height);
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // Closing flushes the buffered bytes, so the check below also sees a write that fails only
    // then.
    file.close();
    if (!file) throw std::runtime_error("cannot write '" + path + "'");
}

}  // namespace render
