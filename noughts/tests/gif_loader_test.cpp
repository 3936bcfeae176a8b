// The picture loader on a fresh PC with an in-memory current directory: pictures
// made by other encoders against giflib's decoder, hand-made LZW streams, damaged
// files, the DOS calls a load makes, and all of these against the plain loader.
#include "noughts/gif_loader.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/frame/frame.h"
#include "common/pc/calls.h"
#include "common/pc/clock.h"
#include "common/pc/pc.h"
#include "noughts/fuzz/plain_loader.h"
#include "noughts/tests/giflib_memory.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t pixels = 64000;
constexpr const char* name = "PICTURE.GIF";

class MemoryFolder : public pc::FileSource {
public:
    std::map<std::string, Bytes, std::less<>> files;
    std::optional<Bytes> Load(std::string_view dos_name) override {
        auto it = files.find(dos_name);
        if (it == files.end()) return std::nullopt;
        return it->second;
    }
    std::string Label() const override { return "the test folder"; }
};

class ErrorSink : public pc::HostLink {
public:
    std::string error;
    void StandardError(std::string_view bytes) override { error += bytes; }
};

Bytes ReadCorpusFile(const std::string& file) {
    std::ifstream in(std::string(MODE13_SOURCE_DIR "/noughts/tests/gif_corpus/") + file,
                     std::ios::binary);
    EXPECT_TRUE(in) << file;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct Decoded {
    Bytes pixels;
    frame::PaletteBytes palette{};
};

// giflib's decoder on the same bytes: the first image's pixels and the colours in
// force for it, scaled to 6 bits.
Decoded DecodeWithGiflib(const Bytes& file) {
    giflib_memory::Cursor cursor{&file};
    int error = 0;
    GifFileType* gif = giflib_memory::Open(cursor);
    Decoded out;
    if (gif == nullptr) return out;
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0) {
        const SavedImage& image = gif->SavedImages[0];
        const auto count = static_cast<std::size_t>(image.ImageDesc.Width * image.ImageDesc.Height);
        out.pixels.assign(image.RasterBits, image.RasterBits + std::min(count, pixels));
        const ColorMapObject* map =
            image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap : gif->SColorMap;
        for (int k = 0; k < std::min(map->ColorCount, 256); ++k) {
            out.palette[3 * k] = static_cast<std::uint8_t>(map->Colors[k].Red >> 2);
            out.palette[3 * k + 1] = static_cast<std::uint8_t>(map->Colors[k].Green >> 2);
            out.palette[3 * k + 2] = static_cast<std::uint8_t>(map->Colors[k].Blue >> 2);
        }
    }
    DGifCloseFile(gif, &error);
    return out;
}

// Where two pictures first differ; `pixels` when they are the same.
std::size_t FirstDifference(const Bytes& a, const Bytes& b) {
    if (a.size() != pixels || b.size() != pixels) return 0;
    return static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin());
}

// ---- the block structure and the LZW codes of a file, read independently ----

struct Layout {
    std::vector<std::uint8_t> extension_labels;
    std::vector<std::size_t> extension_blocks;  // sub-blocks of each extension
    bool local_table = false;
    std::vector<std::size_t> data_blocks;  // lengths of the image data sub-blocks
    Bytes data;                            // the sub-blocks run together
    // What the codes do.
    int clears_inside = 0;      // clear codes after the first code
    int codes_at_next = 0;      // codes equal to the next free code
    int straddling = 0;         // codes whose bits lie in two sub-blocks
    unsigned largest_next = 0;  // the largest next free code reached
    std::size_t end_code_byte = 0;
};

Layout ReadLayout(const Bytes& f) {
    Layout l;
    std::size_t at = 13 + 768;
    auto skip_blocks = [&](std::size_t& p) {
        std::size_t n = 0;
        while (f.at(p) != 0) {
            p += 1 + f.at(p);
            ++n;
        }
        ++p;
        return n;
    };
    while (f.at(at) == 0x21) {
        l.extension_labels.push_back(f.at(at + 1));
        at += 2;
        l.extension_blocks.push_back(skip_blocks(at));
    }
    l.local_table = (f.at(at + 9) & 0x80) != 0;
    at += 10 + (l.local_table ? 768 : 0) + 1;
    std::vector<std::size_t> block_ends;
    while (f.at(at) != 0) {
        l.data_blocks.push_back(f.at(at));
        l.data.insert(l.data.end(), f.begin() + static_cast<std::ptrdiff_t>(at + 1),
                      f.begin() + static_cast<std::ptrdiff_t>(at + 1 + f.at(at)));
        block_ends.push_back(l.data.size());
        at += 1 + f.at(at);
    }
    std::size_t bit = 0;
    unsigned width = 9, next = 258;
    bool fresh = true;
    for (bool first = true;; first = false) {
        unsigned code = 0;
        for (unsigned k = 0; k < width; ++k)
            code |= ((l.data.at((bit + k) / 8) >> ((bit + k) % 8)) & 1u) << k;
        const std::size_t first_byte = bit / 8, last_byte = (bit + width - 1) / 8;
        for (std::size_t end : block_ends)
            if (first_byte < end && last_byte >= end) ++l.straddling;
        bit += width;
        if (code == 257) {
            l.end_code_byte = last_byte;
            return l;
        }
        if (code == 256) {
            if (!first) ++l.clears_inside;
            width = 9;
            next = 258;
            fresh = true;
            continue;
        }
        if (fresh) {
            fresh = false;
            continue;
        }
        if (code == next) ++l.codes_at_next;
        if (next < 4096) {
            ++next;
            l.largest_next = std::max(l.largest_next, next);
            if (next == (1u << width) && width < 12) ++width;
        }
    }
}

// ---- hand-made files ----

// LZW codes packed least significant bit first, each with its own width.
struct CodeStream {
    Bytes bytes;
    std::size_t bits = 0;
    void Put(unsigned code, unsigned width) {
        for (unsigned k = 0; k < width; ++k, ++bits) {
            if (bits % 8 == 0) bytes.push_back(0);
            bytes.back() =
                static_cast<std::uint8_t>(bytes.back() | (((code >> k) & 1u) << (bits % 8)));
        }
    }
};

struct FileParts {
    Bytes table = Bytes(768, 0);
    Bytes before_image;          // extension blocks
    std::optional<Bytes> local;  // a local colour table
    std::uint8_t minimum_code_size = 8;
    std::size_t block_size = 255;
    bool terminator = true;
};

Bytes MakeFile(const Bytes& data, const FileParts& parts = {}) {
    Bytes f{'G', 'I', 'F', '8', '9', 'a', 0x40, 0x01, 0xC8, 0x00, 0xF7, 0, 0};
    f.insert(f.end(), parts.table.begin(), parts.table.end());
    f.insert(f.end(), parts.before_image.begin(), parts.before_image.end());
    const std::uint8_t packed = parts.local ? 0x87 : 0x00;
    Bytes descriptor{0x2C, 0, 0, 0, 0, 0x40, 0x01, 0xC8, 0x00, packed};
    f.insert(f.end(), descriptor.begin(), descriptor.end());
    if (parts.local) f.insert(f.end(), parts.local->begin(), parts.local->end());
    f.push_back(parts.minimum_code_size);
    for (std::size_t at = 0; at < data.size(); at += parts.block_size) {
        const std::size_t n = std::min(parts.block_size, data.size() - at);
        f.push_back(static_cast<std::uint8_t>(n));
        f.insert(f.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                 data.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    if (parts.terminator) f.push_back(0);
    f.push_back(0x3B);
    return f;
}

// Nine-bit codes only: a clear code, then `codes`, then the end code.
Bytes NineBitFile(std::initializer_list<unsigned> codes, bool leading_clear = true) {
    CodeStream s;
    if (leading_clear) s.Put(256, 9);
    for (unsigned c : codes) s.Put(c, 9);
    s.Put(257, 9);
    return MakeFile(s.bytes);
}

class LoaderTest : public ::testing::Test {
protected:
    explicit LoaderTest(bool disk_time = false) : pc_(Config(disk_time)) {
        pc_.AttachFiles(&folder_);
        pc_.Attach(&sink_);
        noughts::InitPictureLoader();
    }
    ~LoaderTest() override { noughts::FreePictureBuffer(); }

    static pc::PcConfig Config(bool disk_time) {
        pc::PcConfig c;
        c.disk_time = disk_time;
        return c;
    }

    // Loads the bytes as a picture into a buffer of ours; the file is closed after.
    Decoded Load(const Bytes& file) {
        folder_.files[name] = file;
        Decoded out;
        out.pixels.assign(pixels, 0xEE);
        noughts::LoadPicture(name, out.pixels.data());
        EXPECT_EQ(pc_.files.OpenCount(), 0);
        out.palette = noughts::Palette;
        return out;
    }

    ErrorSink sink_;
    MemoryFolder folder_;
    pc::Pc pc_;
};

// ---- pictures of other encoders ----

struct CorpusCase {
    const char* file;
    bool table_filled;       // the next free code reaches 4096
    bool clear_inside;       // a clear code in the middle of the data
    bool code_at_next;       // a code equal to the next free code
    std::uint8_t extension;  // label of an extension ahead of the image, or 0
    bool local_table;
};

std::string CorpusCaseName(const ::testing::TestParamInfo<CorpusCase>& param) {
    const std::string file = param.param.file;
    return file.substr(0, file.find('.'));
}

class CorpusTest : public LoaderTest, public ::testing::WithParamInterface<CorpusCase> {};

TEST_P(CorpusTest, DecodesAsGiflibDoes) {
    const CorpusCase& c = GetParam();
    const Bytes file = ReadCorpusFile(c.file);
    const Layout layout = ReadLayout(file);
    // The file shows what it is in the corpus for.
    EXPECT_EQ(layout.largest_next == 4096, c.table_filled);
    EXPECT_EQ(layout.clears_inside > 0, c.clear_inside);
    EXPECT_EQ(layout.codes_at_next > 0, c.code_at_next);
    EXPECT_GT(layout.straddling, 0);
    if (c.extension != 0) {
        ASSERT_FALSE(layout.extension_labels.empty());
        EXPECT_EQ(layout.extension_labels[0], c.extension);
        if (c.extension == 0xFE) {
            EXPECT_GE(layout.extension_blocks[0], 2u);
        }
    }
    EXPECT_EQ(layout.local_table, c.local_table);

    const Decoded expected = DecodeWithGiflib(file);
    ASSERT_EQ(expected.pixels.size(), pixels);
    const Decoded ours = Load(file);
    EXPECT_EQ(FirstDifference(ours.pixels, expected.pixels), pixels);
    EXPECT_EQ(ours.palette, expected.palette);
    EXPECT_EQ(pc_.vga.dac.colours, expected.palette);
}

INSTANTIATE_TEST_SUITE_P(
    OtherEncoders, CorpusTest,
    ::testing::Values(CorpusCase{"noise_pil.gif", true, true, false, 0, false},
                      CorpusCase{"noise_magick.gif", true, true, true, 0xF9, false},
                      CorpusCase{"noise_gifsicle.gif", false, true, false, 0, false},
                      CorpusCase{"gradients_pil.gif", true, true, true, 0, false},
                      CorpusCase{"gradients_magick.gif", true, true, true, 0xF9, false},
                      CorpusCase{"stripes_gifsicle.gif", false, true, true, 0, false},
                      CorpusCase{"control_extension_gifsicle.gif", false, true, true, 0xF9, false},
                      CorpusCase{"comment_gifsicle.gif", false, true, true, 0xFE, false},
                      CorpusCase{"local_table.gif", false, true, true, 0, true}),
    CorpusCaseName);

TEST_F(LoaderTest, MinimumCodeSizeByteIsNotExamined) {
    const Bytes as_written = ReadCorpusFile("gradients_pil.gif");
    const Bytes with_seven = ReadCorpusFile("minimum_code_size_7.gif");
    ASSERT_EQ(as_written.size(), with_seven.size());
    ASSERT_NE(as_written, with_seven);
    const Decoded expected = DecodeWithGiflib(as_written);
    const Decoded ours = Load(with_seven);
    EXPECT_TRUE(ours.pixels == expected.pixels);
    EXPECT_EQ(ours.palette, expected.palette);
}

// ---- colours and where the picture goes ----

TEST_F(LoaderTest, ColourComponentsKeepTheirHighSixBits) {
    struct {
        std::uint8_t file, dac;
    } const cases[] = {{255, 63}, {252, 63}, {3, 0}, {4, 1}, {0, 0}, {128, 32}};
    FileParts parts;
    for (std::size_t k = 0; k < std::size(cases); ++k) parts.table[k] = cases[k].file;
    CodeStream s;
    s.Put(256, 9);
    s.Put(257, 9);
    const Decoded d = Load(MakeFile(s.bytes, parts));
    for (std::size_t k = 0; k < std::size(cases); ++k)
        EXPECT_EQ(d.palette[k], cases[k].dac) << int(cases[k].file);
}

TEST_F(LoaderTest, LoadPictureChangesTheColoursButNotTheScreen) {
    frame::SetVideoMode(0x13);
    std::uint8_t* screen = pc::VideoMemory();
    for (std::size_t k = 0; k < pixels; ++k) screen[k] = static_cast<std::uint8_t>(k * 7);
    const Bytes before(screen, screen + pixels);
    const Bytes file = ReadCorpusFile("stripes_gifsicle.gif");
    const Decoded expected = DecodeWithGiflib(file);

    const Decoded loaded = Load(file);
    EXPECT_TRUE(loaded.pixels == expected.pixels);
    EXPECT_TRUE(Bytes(screen, screen + pixels) == before);
    EXPECT_EQ(pc_.vga.dac.colours, expected.palette);

    noughts::ShowPicture(name);
    EXPECT_TRUE(Bytes(screen, screen + pixels) == expected.pixels);
    EXPECT_TRUE(Bytes(noughts::PictureBuffer, noughts::PictureBuffer + pixels) == expected.pixels);
}

}  // namespace

namespace {

// ---- hand-made LZW streams ----

// Codes of a stream made only of single pixels: after the clear code, code k (k = 0
// for the first) has the width that the entries made so far call for. Code k makes
// entry 257 + k, so entry 511 is made by code 254, 1023 by 766, 2047 by 1790.
unsigned LiteralWidth(std::size_t k) {
    if (k <= 254) return 9;
    if (k <= 766) return 10;
    if (k <= 1790) return 11;
    return 12;
}

TEST_F(LoaderTest, CodesWidenExactlyAfterEntries511And1023And2047AndStayAt12) {
    std::mt19937 random(7);
    CodeStream s;
    Bytes expected;
    s.Put(256, 9);
    // 3839 single pixels fill the table up to entry 4095; 200 more find it full.
    std::vector<std::uint8_t> literal;
    for (std::size_t k = 0; k < 3839 + 200; ++k) {
        literal.push_back(static_cast<std::uint8_t>(random() & 0xFF));
        s.Put(literal.back(), LiteralWidth(k));
        expected.push_back(literal.back());
    }
    // Entries still there: entry 258 + k holds literal k then literal k + 1.
    for (unsigned entry : {258u, 1000u, 4095u}) {
        s.Put(entry, 12);
        expected.push_back(literal[entry - 258]);
        expected.push_back(literal[entry - 257]);
    }
    // After a clear code the codes are 9 bits wide again and the next is one pixel;
    // single pixels then fill the rest of the picture.
    s.Put(256, 12);
    std::size_t k = 0;
    for (unsigned p : {9u, 200u, 258u, 259u}) s.Put(p, LiteralWidth(k++));
    for (int p : {9, 200, 9, 200, 200, 9}) expected.push_back(static_cast<std::uint8_t>(p));
    while (expected.size() < pixels) {
        expected.push_back(static_cast<std::uint8_t>(random() & 0xFF));
        s.Put(expected.back(), LiteralWidth(k++));
    }
    s.Put(257, LiteralWidth(k));
    const Bytes file = MakeFile(s.bytes);

    const Decoded ours = Load(file);
    EXPECT_TRUE(ours.pixels == expected);
    // giflib reads the hand-made stream the same way.
    EXPECT_TRUE(DecodeWithGiflib(file).pixels == expected);
}

struct StreamCase {
    const char* what;
    Bytes file;
    Bytes expected;  // the first pixels; the rest of the picture is colour 0
};

class StreamTest : public LoaderTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(StreamTest, DecodesAsDecided) {
    const Decoded d = Load(GetParam().file);
    Bytes expected = GetParam().expected;
    expected.resize(pixels, 0);
    EXPECT_TRUE(d.pixels == expected) << GetParam().what;
}

Bytes WithoutTerminator(Bytes f) {
    f.erase(f.end() - 2, f.end());  // the zero-length block and the trailer
    return f;
}

Bytes ZeroBlockBeforeEnd() {
    CodeStream s;
    for (unsigned c : {256u, 5u, 6u, 258u}) s.Put(c, 9);
    FileParts parts;
    parts.terminator = true;
    Bytes f = MakeFile(s.bytes, parts);  // no end code: the terminator ends the data
    return f;
}

Bytes StraddlingCodes() {
    CodeStream s;
    for (unsigned c : {256u, 1u, 2u, 3u, 258u, 260u, 257u}) s.Put(c, 9);
    FileParts parts;
    parts.block_size = 1;  // every code lies in two or three sub-blocks
    return MakeFile(s.bytes, parts);
}

INSTANTIATE_TEST_SUITE_P(
    HandMade, StreamTest,
    ::testing::Values(
        StreamCase{
            "code equal to the next free code", NineBitFile({7, 258, 259}), {7, 7, 7, 7, 7, 7}},
        StreamCase{"code above the next free code, taken as the next",
                   NineBitFile({7, 300, 4}),
                   {7, 7, 7, 4}},
        StreamCase{"no leading clear code", NineBitFile({300, 1, 258}, false), {44, 1, 44, 1}},
        StreamCase{"clear code right after a clear code", NineBitFile({256, 3, 4}), {3, 4}},
        StreamCase{"end code right after a clear code", NineBitFile({257, 3, 4}), {}},
        StreamCase{"control code as the first after a clear, read as a pixel",
                   NineBitFile({258, 259}),
                   {2, 2, 2}},
        StreamCase{"clear code in the middle", NineBitFile({1, 2, 256, 258, 3}), {1, 2, 2, 3}},
        StreamCase{"codes across one-byte sub-blocks", StraddlingCodes(), {1, 2, 3, 1, 2, 3, 1}},
        StreamCase{"zero-length sub-block before the end code", ZeroBlockBeforeEnd(), {5, 6, 5, 6}},
        StreamCase{"end of file before the end code",
                   WithoutTerminator(ZeroBlockBeforeEnd()),
                   {5, 6, 5, 6}}),
    [](const ::testing::TestParamInfo<StreamCase>& param) {
        return "Case" + std::to_string(param.index);
    });

// A run of one pixel coded as strings of 1, 2, 3, ... pixels: far more than a
// picture holds, with strings longer than the output stack.
TEST_F(LoaderTest, ExcessPixelsAreDropped) {
    CodeStream s;
    s.Put(256, 9);
    s.Put(5, 9);
    std::size_t k = 0;
    for (unsigned code = 258; code < 1200; ++code, ++k) s.Put(code, LiteralWidth(k + 1));
    s.Put(257, LiteralWidth(k + 1));
    const Decoded d = Load(MakeFile(s.bytes));
    EXPECT_TRUE(d.pixels == Bytes(pixels, 5));
}

TEST_F(LoaderTest, EarlierPicturesLeaveNoTraceInTheTables) {
    const Bytes stream = NineBitFile({300, 1, 258}, false);
    const Decoded fresh = Load(stream);
    Load(ReadCorpusFile("noise_pil.gif"));
    const Decoded after = Load(stream);
    EXPECT_TRUE(after.pixels == fresh.pixels);
}

// ---- damaged files ----

// The pixels that were decoded stand and the rest of the picture is colour 0; how
// many stand never falls as more of the file is there.
TEST_F(LoaderTest, TruncatedFilesKeepWhatWasDecoded) {
    for (const char* file : {"gradients_pil.gif", "noise_gifsicle.gif", "comment_gifsicle.gif"}) {
        const Bytes whole = ReadCorpusFile(file);
        const Decoded complete = DecodeWithGiflib(whole);
        std::size_t standing_before = 0;
        std::vector<std::size_t> lengths{0,   1,   6,   12,  13,  14,  400,
                                         780, 781, 782, 790, 791, 792, 793};
        for (std::size_t n = 800; n < whole.size(); n += 211) lengths.push_back(n);
        for (std::size_t n = whole.size() - 3; n < whole.size(); ++n) lengths.push_back(n);
        for (std::size_t n : lengths) {
            const Decoded d =
                Load(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)));
            const auto mismatch =
                std::mismatch(d.pixels.begin(), d.pixels.end(), complete.pixels.begin());
            const auto standing = static_cast<std::size_t>(mismatch.first - d.pixels.begin());
            EXPECT_TRUE(
                std::all_of(mismatch.first, d.pixels.end(), [](std::uint8_t p) { return p == 0; }))
                << file << " cut at " << n;
            EXPECT_GE(standing, standing_before) << file << " cut at " << n;
            standing_before = std::max(standing_before, standing);
            if (n >= 13 + 768) {
                EXPECT_EQ(d.palette, complete.palette) << file << " cut at " << n;
            }
        }
        EXPECT_GT(standing_before, pixels / 2) << file;
    }
}

TEST_F(LoaderTest, EmptyFileGivesABlackPicture) {
    const Decoded d = Load({});
    EXPECT_TRUE(d.pixels == Bytes(pixels, 0));
    EXPECT_EQ(d.palette, frame::PaletteBytes{});
}

TEST_F(LoaderTest, GarbageAfterTheHeaderIsSurvived) {
    std::mt19937 random(11);
    const Bytes header = ReadCorpusFile("gradients_pil.gif");
    for (int round = 0; round < 200; ++round) {
        Bytes f(header.begin(), header.begin() + (round % 2 == 0 ? 13 : 13 + 768));
        const std::size_t length = random() % 4000;
        for (std::size_t k = 0; k < length; ++k) f.push_back(static_cast<std::uint8_t>(random()));
        // Half of them get a plausible start of an image, so the garbage reaches the decoder.
        if (round % 4 == 1) {
            const Bytes image{0x2C, 0, 0, 0, 0, 0x40, 0x01, 0xC8, 0x00, 0x00, 0x08};
            std::copy(image.begin(), image.end(), f.begin() + 13 + 768);
        }
        Load(f);  // closes the file; the sanitizers watch the buffers
    }
}

// ---- the DOS calls ----

class MissingFileTest : public LoaderTest {};

TEST_F(MissingFileTest, EndsTheProgramWithTheMachineRestoredAndOneLine) {
    frame::MaskKeyboardIrq();
    frame::SetVideoMode(0x13);
    try {
        noughts::ShowPicture("TICTACTO.GIF");
        FAIL() << "the program went on";
    } catch (const pc::ProgramEnd& end) {
        EXPECT_EQ(end.status, 1);
    }
    EXPECT_FALSE(pc_.pic.Masked(1));
    EXPECT_EQ(pc_.vga.mode, pc::VideoMode::Text80x25);
    EXPECT_EQ(pc_.files.OpenCount(), 0);
    EXPECT_EQ(std::count(sink_.error.begin(), sink_.error.end(), '\n'), 1) << sink_.error;
    EXPECT_NE(sink_.error.find("TICTACTO.GIF"), std::string::npos) << sink_.error;
    EXPECT_NE(sink_.error.find("the test folder"), std::string::npos) << sink_.error;
}

class DiskTimeTest : public LoaderTest {
protected:
    DiskTimeTest() : LoaderTest(true) {}
};

// Every DOS call costs a fixed time and every byte read a little more, so the
// clock tells which calls a load made: the fixed parts, two reads per extension
// sub-block and per image data sub-block up to the one that holds the end code,
// and nothing after it.
TEST_F(DiskTimeTest, ALoadReadsTwicePerSubBlockAndNothingAfterTheEndCode) {
    for (const char* file : {"comment_gifsicle.gif", "local_table.gif", "noise_magick.gif"}) {
        const Bytes bytes = ReadCorpusFile(file);
        const Layout layout = ReadLayout(bytes);
        // Open, seek, close; the colour table, the image's introducer, its descriptor
        // and the code size byte.
        std::uint64_t calls = 3 + 4, read = 768 + 1 + 9 + 1;
        if (layout.local_table) {
            calls += 1;
            read += 768;
        }
        // Each extension: introducer and label, its sub-blocks, the zero length.
        std::size_t at = 13 + 768;
        for (std::size_t e = 0; e < layout.extension_labels.size(); ++e) {
            calls += 2;
            read += 2;
            at += 2;
            while (bytes[at] != 0) {
                calls += 2;
                read += 1 + bytes[at];
                at += 1 + bytes[at];
            }
            calls += 1;
            read += 1;
            ++at;
        }
        std::size_t data_seen = 0;
        for (std::size_t length : layout.data_blocks) {
            calls += 2;
            read += 1 + length;
            data_seen += length;
            if (data_seen > layout.end_code_byte) break;
        }
        const pc::Micros start = pc_.Now();
        Load(bytes);
        EXPECT_EQ(pc_.Now() - start, calls * pc::disk_call_us + read * pc::disk_byte_us) << file;
    }
}

}  // namespace

namespace {

// ---- the game's three pictures ----

Bytes ReadPicture(const std::string& file) {
    std::ifstream in(std::string(MODE13_SOURCE_DIR "/noughts/pictures/") + file, std::ios::binary);
    EXPECT_TRUE(in) << file;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

class PicturesTest : public LoaderTest {
protected:
    struct Rect {
        int x, y, w, h;
    };
    static std::uint8_t At(const Bytes& p, int x, int y) {
        return p[static_cast<std::size_t>(y * 320 + x)];
    }
    // The pixels of a rectangle, row by row, with the game's linear addressing.
    static Bytes Cut(const Bytes& p, Rect r) {
        Bytes out;
        for (int j = 0; j < r.h; ++j)
            for (int i = 0; i < r.w; ++i)
                out.push_back(p[static_cast<std::size_t>((r.y + j) * 320 + r.x + i)]);
        return out;
    }
    static void Paste(Bytes& p, const Bytes& from, Rect r) {
        std::size_t k = 0;
        for (int j = 0; j < r.h; ++j)
            for (int i = 0; i < r.w; ++i)
                p[static_cast<std::size_t>((r.y + j) * 320 + r.x + i)] = from[k++];
    }
    static constexpr int cell_x[3] = {86, 134, 182};
    static constexpr int cell_y[3] = {51, 91, 131};
};

TEST_F(PicturesTest, AreOfTheSupportedKindAndShareOnePalette) {
    std::optional<frame::PaletteBytes> shared;
    for (const char* file : {"3TCHOOSE.GIF", "TTTFONTS.GIF", "TICTACTO.GIF"}) {
        const Bytes bytes = ReadPicture(file);
        ASSERT_GT(bytes.size(), 13u + 768u) << file;
        EXPECT_EQ(bytes[6] | bytes[7] << 8, 320) << file;
        EXPECT_EQ(bytes[8] | bytes[9] << 8, 200) << file;
        EXPECT_EQ(bytes[10] & 0x87, 0x87) << file << ": a global table of 256 entries";
        const Layout layout = ReadLayout(bytes);
        EXPECT_FALSE(layout.local_table) << file;
        const Decoded expected = DecodeWithGiflib(bytes);
        const Decoded ours = Load(bytes);
        EXPECT_EQ(FirstDifference(ours.pixels, expected.pixels), pixels) << file;
        if (shared) {
            EXPECT_EQ(ours.palette, *shared) << file;
        }
        shared = ours.palette;
    }
}

// The marks, digits and label that the game copies fit the board seamlessly.
TEST_F(PicturesTest, BoardAndSheetFitTheGamesRectangles) {
    const Bytes board = Load(ReadPicture("TICTACTO.GIF")).pixels;
    const Bytes sheet = Load(ReadPicture("TTTFONTS.GIF")).pixels;

    // Nine identical empty cells, with one grid colour in the two-pixel gaps.
    const Bytes cell = Cut(board, {86, 51, 46, 38});
    const std::uint8_t grid = At(board, 132, 51);
    for (int y : cell_y)
        for (int x : cell_x) EXPECT_EQ(Cut(board, {x, y, 46, 38}), cell) << x << "," << y;
    for (int gap_x : {132, 133, 180, 181})
        for (int y = 51; y < 169; ++y) EXPECT_EQ(At(board, gap_x, y), grid) << gap_x << "," << y;
    for (int gap_y : {89, 90, 129, 130, 169})
        for (int x = 86; x < 228; ++x) EXPECT_EQ(At(board, x, gap_y), grid) << x << "," << gap_y;
    EXPECT_NE(cell.front(), grid);

    // A mark is a cell with a mark in it: its edges are the cell's, and its 39th row,
    // which lands on the row under a cell, is grid colour.
    for (int mark_x : {20, 256}) {
        const Bytes mark = Cut(board, {mark_x, 79, 46, 39});
        EXPECT_EQ(Bytes(mark.begin(), mark.begin() + 46), Bytes(cell.begin(), cell.begin() + 46));
        EXPECT_EQ(Bytes(mark.end() - 46, mark.end()), Bytes(46, grid));
        EXPECT_NE(Bytes(mark.begin(), mark.end() - 46), cell) << "the mark shows";
    }
    EXPECT_NE(Cut(board, {20, 79, 46, 39}), Cut(board, {256, 79, 46, 39}));

    // Every digit's background is the board's colour under all nine digit places.
    const std::uint8_t digit_ground = At(sheet, 5, 0);
    const int places[9][2] = {{147, 177}, {155, 177}, {163, 177}, {32, 131}, {40, 131},
                              {48, 131},  {268, 131}, {276, 131}, {284, 131}};
    for (const auto& place : places)
        EXPECT_EQ(Cut(board, {place[0], place[1], 6, 8}), Bytes(48, digit_ground))
            << place[0] << "," << place[1];
    std::vector<Bytes> digits;
    for (int d = 0; d < 10; ++d) {
        digits.push_back(Cut(sheet, {(d % 5) * 8, (d / 5) * 10, 6, 8}));
        EXPECT_GT(std::count_if(digits.back().begin(), digits.back().end(),
                                [&](std::uint8_t p) { return p != digit_ground; }),
                  5)
            << d;
    }
    // Ten different glyphs: no two alike.
    for (std::size_t a = 0; a < digits.size(); ++a)
        for (std::size_t b = a + 1; b < digits.size(); ++b)
            EXPECT_NE(digits[a], digits[b]) << "digits " << a << " and " << b;

    // The label changes the board only inside its text, wrapped columns included.
    Bytes labelled = board;
    Paste(labelled, Cut(sheet, {92, 0, 80, 14}), {243, 61, 80, 14});
    EXPECT_NE(labelled, board);
    for (int y = 62; y < 76; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(At(labelled, x, y), At(board, x, y)) << x << "," << y;
    for (int y = 61; y < 75; ++y)
        for (int x = 243; x < 320; ++x)
            if (x < 247 || x >= 312) {
                EXPECT_EQ(At(labelled, x, y), At(board, x, y)) << x << "," << y;
            }

    // Two different pointers, each a full 22 x 19 tile.
    EXPECT_NE(Cut(sheet, {40, 0, 22, 19}), Cut(sheet, {64, 0, 22, 19}));
}

}  // namespace

namespace {

// ---- against the plain loader ----

std::string Describe(const plain_loader::DosCall& c) {
    static constexpr const char* names[] = {"open", "seek", "read", "close"};
    return std::string(names[static_cast<int>(c.function)]) + " " + std::to_string(c.size);
}

// Where two lists of DOS calls part, or "" when they are the same.
std::string CallDifference(const std::vector<plain_loader::DosCall>& ours,
                           const std::vector<plain_loader::DosCall>& plain) {
    const auto [a, b] = std::mismatch(ours.begin(), ours.end(), plain.begin(), plain.end());
    if (a == ours.end() && b == plain.end()) return "";
    return "call " + std::to_string(a - ours.begin()) + " of " + std::to_string(ours.size()) + "/" +
           std::to_string(plain.size()) + ": " + (a == ours.end() ? "none" : Describe(*a)) +
           " where the plain loader makes " + (b == plain.end() ? "none" : Describe(*b));
}

class PlainLoaderTest : public LoaderTest {
protected:
    PlainLoaderTest() : LoaderTest(true), log_(pc_) { pc_.Attach(&log_); }

    // The pixels, the colours and every DOS call of a load are the plain loader's.
    Decoded ExpectAsPlain(const Bytes& file, const std::string& what) {
        const plain_loader::Result plain = plain_loader::Load(file);
        log_.Clear();
        const Decoded ours = Load(file);
        EXPECT_EQ(FirstDifference(ours.pixels, plain.pixels), pixels) << what;
        EXPECT_EQ(ours.palette, plain.palette) << what;
        EXPECT_EQ(CallDifference(log_.calls, plain.calls), "") << what;
        return ours;
    }

    plain_loader::DosCallLog log_;
};

TEST_F(PlainLoaderTest, CorpusAndGamePictures) {
    for (const char* file :
         {"noise_pil.gif", "noise_magick.gif", "noise_gifsicle.gif", "gradients_pil.gif",
          "gradients_magick.gif", "stripes_gifsicle.gif", "control_extension_gifsicle.gif",
          "comment_gifsicle.gif", "local_table.gif", "minimum_code_size_7.gif"})
        ExpectAsPlain(ReadCorpusFile(file), file);
    for (const char* file : {"3TCHOOSE.GIF", "TTTFONTS.GIF", "TICTACTO.GIF"}) {
        std::ifstream in(std::string(MODE13_SOURCE_DIR "/noughts/pictures/") + file,
                         std::ios::binary);
        ExpectAsPlain(Bytes(std::istreambuf_iterator<char>(in), {}), file);
    }
}

// The log on its own, against the calls that the file's layout calls for: the fixed
// ones, then two reads for each data sub-block up to the one that holds the end code.
TEST_F(PlainLoaderTest, TheLogSeesEachCall) {
    using plain_loader::Dos;
    const Bytes file = ReadCorpusFile("gradients_pil.gif");
    const Layout layout = ReadLayout(file);
    ASSERT_TRUE(layout.extension_labels.empty() && !layout.local_table);
    std::vector<plain_loader::DosCall> expected{{Dos::Open, 0}, {Dos::Seek, 13}, {Dos::Read, 768},
                                                {Dos::Read, 1}, {Dos::Read, 9},  {Dos::Read, 1}};
    std::size_t data_seen = 0;
    for (std::size_t length : layout.data_blocks) {
        expected.push_back({Dos::Read, 1});
        expected.push_back({Dos::Read, static_cast<std::uint32_t>(length)});
        data_seen += length;
        if (data_seen > layout.end_code_byte) break;
    }
    expected.push_back({Dos::Close, 0});
    Load(file);
    EXPECT_EQ(CallDifference(log_.calls, expected), "");
}

TEST_F(PlainLoaderTest, HandMadeAndDamagedFiles) {
    ExpectAsPlain(NineBitFile({300, 1, 258}, false), "no leading clear code");
    ExpectAsPlain(NineBitFile({7, 300, 4}), "a code above the next free code");
    ExpectAsPlain(StraddlingCodes(), "one-byte sub-blocks");
    ExpectAsPlain(ZeroBlockBeforeEnd(), "a zero-length sub-block before the end code");
    ExpectAsPlain(WithoutTerminator(ZeroBlockBeforeEnd()),
                  "the end of the file before the end code");
    for (const char* file : {"noise_magick.gif", "comment_gifsicle.gif", "local_table.gif"}) {
        const Bytes whole = ReadCorpusFile(file);
        for (std::size_t n = 0; n < whole.size(); n += n < 1600 ? 1 + n / 16 : 997)
            ExpectAsPlain(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)),
                          std::string(file) + " cut at " + std::to_string(n));
    }
    std::mt19937 random(5);
    const Bytes header = ReadCorpusFile("noise_pil.gif");
    for (int round = 0; round < 100; ++round) {
        Bytes f(header.begin(), header.begin() + 13 + 768 + 11);
        if (round % 2 == 1) f[13 + 768 + 9] = 0x80;  // a local table, from the garbage
        const std::size_t length = random() % 6000;
        for (std::size_t k = 0; k < length; ++k) f.push_back(static_cast<std::uint8_t>(random()));
        ExpectAsPlain(f, "garbage, round " + std::to_string(round));
    }
}

// 16 MB of 0xFF, alone and behind the board's header: every code has all its bits
// set and so names the string before it and one pixel more, the picture is full
// after some 360 codes and no end code comes. The whole file is read, as the plain
// loader reads it, and the picture is colour 255 throughout.
TEST_F(PlainLoaderTest, CraftedFilesOfOnes) {
    const std::size_t size = std::size_t{16} << 20;
    std::ifstream in(MODE13_SOURCE_DIR "/noughts/pictures/TICTACTO.GIF", std::ios::binary);
    Bytes behind_header(std::istreambuf_iterator<char>(in), {});
    const frame::PaletteBytes board_colours = DecodeWithGiflib(behind_header).palette;
    behind_header.resize(13 + 768 + 10 + 1);
    behind_header.resize(size, 0xFF);

    frame::PaletteBytes all_63;
    all_63.fill(63);
    const Decoded alone = ExpectAsPlain(Bytes(size, 0xFF), "alone");
    EXPECT_TRUE(alone.pixels == Bytes(pixels, 255));
    EXPECT_EQ(alone.palette, all_63);
    // Open, seek, two colour tables, the introducer, the descriptor, the code size
    // and close; then a length and a data read for each sub-block, the last cut short.
    const std::size_t data = size - 13 - 768 - 1 - 9 - 768 - 1;
    EXPECT_EQ(log_.calls.size(), 8 + 2 * ((data + 255) / 256));

    const Decoded behind = ExpectAsPlain(behind_header, "behind the board's header");
    EXPECT_TRUE(behind.pixels == Bytes(pixels, 255));
    EXPECT_EQ(behind.palette, board_colours);
}

}  // namespace
