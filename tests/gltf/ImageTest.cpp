// Picture decoding, encoding, sizes and resizing, and the host's picture compressor.
#include "tests/support/GltfTestSupport.h"

#include "platform/FileSystem.h"
#include "platform/Image.h"
#include "plugin/host/KVTessaAPP.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using GltfTest::Encoded;
using GltfTest::Picture;
using GltfTest::Workspace;
using Platform::PictureFormat;

// The loop runs over a's bytes and reads b at the same places, so b must be at least as long. The
// callers compare the sizes first. Alpha is compared like the colours, and two empty pictures give
// 0.
int MaxDifference(const Platform::Image& a, const Platform::Image& b) {
    int worst = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        worst = std::max(worst, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
    return worst;
}

// The mean is taken over bytes, not pixels, so an alpha channel that survives unchanged lowers it.
// a must not be empty, because its size is the divisor.
double MeanDifference(const Platform::Image& a, const Platform::Image& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
    return sum / static_cast<double>(a.pixels.size());
}

TEST(Pictures, EncodeDecodeRoundTrip) {
    struct Case {
        const char* label;
        PictureFormat format;
        std::uint8_t alpha;
        int maxTolerance;
        double meanTolerance;
    };
    // JPEG is lossy; the TIFF reader hands back premultiplied colours, which are divided out again.
    const Case cases[] = {
        {"png", PictureFormat::Png, 255, 0, 0},    {"png with alpha", PictureFormat::Png, 90, 0, 0},
        {"bmp", PictureFormat::Bmp, 255, 0, 0},    {"bmp with alpha", PictureFormat::Bmp, 90, 0, 0},
        {"tiff", PictureFormat::Tiff, 255, 0, 0},  {"tiff with alpha", PictureFormat::Tiff, 90, 2, 1},
        {"jpeg", PictureFormat::Jpeg, 255, 40, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Smooth colours: a pixel-sized checkerboard is JPEG's worst case, not what is tested here.
        Platform::Image source = Picture(37, 21, c.alpha);
        // Pixels are four bytes, red first. Blue becomes the mean of red and green, and alpha is
        // left as the case set it.
        for (std::size_t i = 0; i < source.pixels.size(); i += 4)
            source.pixels[i + 2] = static_cast<std::uint8_t>((source.pixels[i] + source.pixels[i + 1]) / 2);
        const std::string bytes = Encoded(source, c.format);
        EXPECT_EQ(Platform::SniffPictureFormat(bytes), c.format);
        Platform::Image decoded;
        std::string error;
        ASSERT_TRUE(Platform::DecodePicture(bytes, decoded, &error)) << error;
        EXPECT_EQ(decoded.width, 37);
        EXPECT_EQ(decoded.height, 21);
        // This is an ASSERT because the two difference functions would read past the shorter
        // picture if the sizes were not equal.
        ASSERT_EQ(decoded.pixels.size(), source.pixels.size());
        EXPECT_LE(MaxDifference(decoded, source), c.maxTolerance);
        EXPECT_LE(MeanDifference(decoded, source), c.meanTolerance);
    }
}

// The picture is one red and one blue pixel, both opaque. GIF can be read but not written, and the
// refusal has to come with a message.
TEST(Pictures, GifDecodesAndSizes) {
    Platform::Image image;
    ASSERT_TRUE(Platform::DecodePicture(GltfTest::kGif, image));
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 1);
    EXPECT_EQ(image.pixels, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));
    std::string bytes, error;
    EXPECT_FALSE(Platform::EncodePicture(image, PictureFormat::Gif, bytes, &error));
    EXPECT_FALSE(error.empty());
}

// A JPEG whose first Huffman table claims more than 256 symbols: the decoder would write past its
// tables (found by fuzzing the picture decoders).
std::string JpegWithOverfullHuffmanTable(const std::string& jpeg) {
    std::string bytes = jpeg;
    const std::size_t table = bytes.find("\xFF\xC4");
    if (table != std::string::npos && table + 21 <= bytes.size())
        bytes[table + 5 + 15] = bytes[table + 5 + 14] = '\xFF'; // the counts of the 15- and 16-bit codes
    return bytes;
}

TEST(Pictures, SizeFromTheHeader) {
    Workspace ws;
    struct Case {
        const char* file;
        std::string bytes;
        int width, height;
    };
    const Platform::Image image = Picture(13, 7);
    // A width of 0 marks a file whose size must not be found. named.txt holds a PNG, so the format
    // has to be told from the contents and not from the extension.
    const Case cases[] = {
        {"a.png", Encoded(image, PictureFormat::Png), 13, 7},
        {"a.jpg", Encoded(image, PictureFormat::Jpeg), 13, 7},
        {"a.bmp", Encoded(image, PictureFormat::Bmp), 13, 7},
        {"a.tif", Encoded(image, PictureFormat::Tiff), 13, 7},
        {"named.txt", Encoded(image, PictureFormat::Png), 13, 7},
        {"a.gif", GltfTest::kGif, 2, 1},
        {"junk.png", "not a picture", 0, 0},
        {"empty.png", "", 0, 0},
        {"overfull.jpg", JpegWithOverfullHuffmanTable(Encoded(image, PictureFormat::Jpeg)), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        GltfTest::WriteFile(ws.Path(c.file), c.bytes);
        // The sizes start at -1, so a call that reports success without setting them fails the
        // comparison.
        int width = -1, height = -1;
        EXPECT_EQ(Platform::GetPictureSize(ws.Path(c.file).string(), width, height), c.width > 0);
        if (c.width > 0) {
            EXPECT_EQ(width, c.width);
            EXPECT_EQ(height, c.height);
        }
        // From the header's bytes alone, TIFF aside; a header that is sound in front of a broken
        // body still tells its size (decoding refuses the body later).
        if (std::string(c.file) == "overfull.jpg")
            continue;
        // PeekPictureSize is given bytes and GetPictureSize a path. For the TIFF the first must
        // refuse although the second finds the size.
        const bool peekable = c.width > 0 && std::string(c.file) != "a.tif";
        int peekWidth = -1, peekHeight = -1;
        EXPECT_EQ(Platform::PeekPictureSize(c.bytes, peekWidth, peekHeight), peekable);
        if (peekable) {
            EXPECT_EQ(peekWidth, c.width);
            EXPECT_EQ(peekHeight, c.height);
        }
    }
    int width = 0, height = 0;
    EXPECT_FALSE(Platform::GetPictureSize(ws.Path("nothing-here.png").string(), width, height));
}

// Header fields for the maximum picture, so that decoding stops before pixel memory is sized.
std::string PngHeader(std::uint32_t width, std::uint32_t height) {
    std::string png("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16);
    // PNG numbers have the highest byte first: 12000 is 0x2EE0 and is written 00 00 2E E0.
    for (std::uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            png.push_back(static_cast<char>((v >> shift) & 0xFF));
    png += std::string("\x08\x06\0\0\0", 5); // 8 bits, RGBA, no interlace
    png += std::string(4, '\0');             // CRC (not checked)
    return png;
}

// "II" announces low byte first, and the 8 is the offset of the directory, right behind these 8
// bytes. The result is 8 + 2 + 8 * 12 + 4 + 64 = 174 bytes whatever size it claims, so no pixel
// rows of the claimed size are in it.
std::string TiffHeader(std::uint32_t width, std::uint32_t height) {
    std::string tiff("II*\0\x08\0\0\0", 8);
    auto put16 = [&](std::uint16_t v) { tiff += std::string{char(v & 0xFF), char(v >> 8)}; };
    auto put32 = [&](std::uint32_t v) {
        put16(static_cast<std::uint16_t>(v & 0xFFFF));
        put16(static_cast<std::uint16_t>(v >> 16));
    };
    // An entry is 12 bytes: tag, type, a count of 1 and the value. A 16-bit value may be written
    // as 32 bits here because its low bytes come first and the rest of the field is zero.
    auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
        put16(tag);
        put16(type);
        put32(1);
        put32(value);
    };
    // This is the number of entries that follow and must change with them. They stand in ascending
    // order of tag, as TIFF requires.
    put16(8);
    entry(256, 4, width);
    entry(257, 4, height);
    entry(258, 3, 8);
    entry(259, 3, 1);
    entry(262, 3, 1);
    entry(273, 4, 200);
    entry(278, 4, height);
    entry(279, 4, width);
    // A next-directory offset of 0 ends the list of directories.
    put32(0);
    return tiff + std::string(64, '\0');
}

TEST(Pictures, BadDataIsRefused) {
    struct Case {
        const char* label;
        std::string bytes;
        const char* reason;
    };
    const std::string png = Encoded(Picture(16, 16), PictureFormat::Png);
    const std::string tiff = Encoded(Picture(16, 16), PictureFormat::Tiff);
    // 12000 x 12000 is 144 million pixels, or 576 MB at four bytes each. 100000 x 100000 is 10^10
    // pixels, more than 32 bits can count, so the limit must be checked in wider arithmetic.
    const Case cases[] = {
        {"unknown bytes", "hello, world", "unknown"},
        {"empty", "", "unknown"},
        {"truncated png", png.substr(0, png.size() / 2), ""},
        {"truncated tiff", tiff.substr(0, 12), ""},
        {"png claiming 12000 x 12000", PngHeader(12000, 12000), "too large"},
        {"tiff claiming 100000 x 100000", TiffHeader(100000, 100000), "too large"},
        {"png of width 0", PngHeader(0, 10), ""},
        {"jpeg Huffman table of 510 symbols",
         JpegWithOverfullHuffmanTable(Encoded(Picture(16, 16), PictureFormat::Jpeg)),
         "more than 256 symbols"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Platform::Image image;
        std::string error;
        EXPECT_FALSE(Platform::DecodePicture(c.bytes, image, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_FALSE(error.empty());
        // A refused picture must leave the output empty, so that a caller cannot take up a
        // half-decoded one.
        EXPECT_TRUE(image.Empty());
    }
}

// Pictures the fuzzer found, each refused without the decoder touching memory it does not own.
// Each is refused before the decoder sizes anything from it (fuzzing found the decoder writing past
// its tables, allocating 2 GB for a 109-byte PNG, spending 20 s on a 137-byte BMP and copying into a
// buffer it had not made).
TEST(Pictures, FuzzFindingsAreRefused) {
    struct Case {
        const char* file;
        const char* reason;
        bool hasSize; // whether the header alone still gives a size
    };
    // hasSize goes with the kind of damage: the PNG and BMP files still give a size although their
    // data cannot be decoded, while the JPEG with the broken table gives none.
    const Case cases[] = {
        {"jpeg-huffman-table-cut-by-the-end.jpg", "more than 256 symbols", false},
        {"png-chunk-past-the-end.png", "a PNG chunk runs past the end", true},
        {"bmp-rows-missing.bmp", "its data is not all there", true},
        {"png-empty-first-idat.png", "a PNG chunk runs past the end of the file or holds no data", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // KV_REGRESS_DIR is set by the build. A sample that cannot be read stops the test instead
        // of passing for a refused picture.
        const std::string path = std::string(KV_REGRESS_DIR) + "/" + c.file;
        std::string bytes;
        ASSERT_TRUE(Platform::ReadWholeFile(path, bytes));
        Platform::Image image;
        std::string error;
        EXPECT_FALSE(Platform::DecodePicture(bytes, image, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        int width = 0, height = 0;
        EXPECT_EQ(Platform::GetPictureSize(path, width, height), c.hasSize);
    }
    // The same checks let whole pictures through, of every format.
    const Platform::Image picture = Picture(300, 200);
    // These checks must not be too strict either. GIF is left out of the list because the pictures
    // are encoded here first, and GIF cannot be encoded.
    for (PictureFormat format :
         {PictureFormat::Png, PictureFormat::Bmp, PictureFormat::Jpeg, PictureFormat::Tiff}) {
        Platform::Image decoded;
        std::string error;
        EXPECT_TRUE(Platform::DecodePicture(Encoded(picture, format), decoded, &error)) << error;
        EXPECT_EQ(decoded.width, 300);
    }
}

TEST(Pictures, Resize) {
    Platform::Image flat;
    flat.width = 40;
    flat.height = 20;
    flat.pixels.assign(40 * 20 * 4, 0);
    // With one colour throughout, averaging neighbouring pixels gives that colour again, whatever
    // filter is used. The tolerance of 1 below allows for rounding, while alpha must stay exactly
    // 255.
    for (std::size_t i = 0; i < flat.pixels.size(); i += 4) {
        flat.pixels[i] = 10;
        flat.pixels[i + 1] = 120;
        flat.pixels[i + 2] = 230;
        flat.pixels[i + 3] = 255;
    }
    Platform::Image small;
    // The sides shrink by different factors, 40 / 8 = 5 and 20 / 3 = 6.67, so the new size is
    // taken as given, without keeping the proportions.
    ASSERT_TRUE(Platform::ResizeImage(flat, 8, 3, small));
    EXPECT_EQ(small.width, 8);
    EXPECT_EQ(small.height, 3);
    ASSERT_EQ(small.pixels.size(), 8u * 3 * 4);
    for (std::size_t i = 0; i < small.pixels.size(); i += 4) {
        EXPECT_NEAR(small.pixels[i], 10, 1);
        EXPECT_NEAR(small.pixels[i + 1], 120, 1);
        EXPECT_NEAR(small.pixels[i + 2], 230, 1);
        EXPECT_EQ(small.pixels[i + 3], 255);
    }
    Platform::Image out;
    EXPECT_FALSE(Platform::ResizeImage(flat, 0, 3, out));
    Platform::Image broken = flat;
    // A 40 x 20 picture needs 3200 bytes. With 10 left the buffer no longer matches the size, and
    // the resize must refuse before reading from it.
    broken.pixels.resize(10);
    EXPECT_FALSE(Platform::ResizeImage(broken, 4, 4, out));
}

TEST(PictureCompressor, ScalesTheLongerSideDownInTheSameFormat) {
    struct Case {
        const char* label;
        const char* extension;
        PictureFormat format;
        int width, height, maxSize;
        bool written;
        int newWidth, newHeight;
    };
    // The longer side becomes maxSize and the other follows in proportion: 100 x 60 with a limit
    // of 32 gives 60 * 32 / 100 = 19.2, so 19. For 400 x 1 the short side would be 0.25 and is
    // held at 1. A picture that already fits, or a limit of 0, writes no file and returns false.
    // The extension is accepted in capitals too.
    const Case cases[] = {
        {"landscape png", "png", PictureFormat::Png, 100, 60, 32, true, 32, 19},
        {"portrait jpeg", "JPG", PictureFormat::Jpeg, 60, 100, 32, true, 19, 32},
        {"square bmp", "bmp", PictureFormat::Bmp, 50, 50, 10, true, 10, 10},
        {"tiff", "tif", PictureFormat::Tiff, 80, 20, 40, true, 40, 10},
        {"thin strip keeps a pixel", "png", PictureFormat::Png, 400, 1, 100, true, 100, 1},
        {"already small enough", "png", PictureFormat::Png, 100, 60, 100, false, 0, 0},
        {"no limit", "png", PictureFormat::Png, 100, 60, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A workspace per case means that the target does not exist beforehand, which the check
        // for unwritten files depends on.
        Workspace ws;
        const auto source = ws.Path(std::string("source.") + c.extension);
        const auto target = ws.Path(std::string("target.") + c.extension);
        GltfTest::WriteFile(source, Encoded(Picture(c.width, c.height), c.format));
        EXPECT_EQ(KVTessa::APP::CompressPicture(source.string(), target.string(), c.maxSize), c.written);
        if (!c.written) {
            EXPECT_FALSE(std::filesystem::exists(target));
            continue;
        }
        const std::string bytes = GltfTest::ReadFile(target);
        // The format is read from the written bytes, so a target with the right extension but
        // another format inside would fail.
        EXPECT_EQ(Platform::SniffPictureFormat(bytes), c.format);
        Platform::Image scaled;
        ASSERT_TRUE(Platform::DecodePicture(bytes, scaled));
        EXPECT_EQ(scaled.width, c.newWidth);
        EXPECT_EQ(scaled.height, c.newHeight);
    }
}

TEST(PictureCompressor, WritesNothingForWhatItCannotDo) {
    Workspace ws;
    GltfTest::WriteFile(ws.Path("a.gif"), GltfTest::kGif);
    GltfTest::WriteFile(ws.Path("big.png"), Encoded(Picture(64, 64), PictureFormat::Png));
    GltfTest::WriteFile(ws.Path("junk.png"), "not a picture");
    struct Case {
        const char* label;
        std::string source, target;
    };
    // The limit passed below is 1, smaller than the longer side of both the 2 x 1 GIF and the 64 x
    // 64 PNG. None of these refusals can therefore come from the picture being small enough
    // already.
    const Case cases[] = {
        {"gif cannot be encoded", ws.Path("a.gif").string(), ws.Path("out.gif").string()},
        {"unknown target format", ws.Path("big.png").string(), ws.Path("out.xyz").string()},
        {"undecodable source", ws.Path("junk.png").string(), ws.Path("out.png").string()},
        {"missing source", ws.Path("none.png").string(), ws.Path("out.png").string()},
        {"unwritable target", ws.Path("big.png").string(), ws.Path("no-folder/out.png").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_FALSE(KVTessa::APP::CompressPicture(c.source, c.target, 1));
        // A failure must not leave an empty or partial target behind.
        EXPECT_FALSE(std::filesystem::exists(c.target));
    }
}

} // namespace
