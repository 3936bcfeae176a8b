// Decoding time of the loader against giflib's DGifSlurp on the same bytes: the
// game's three pictures, a picture of noise, and crafted files of 16 MB whose data
// goes on long after the picture is full. Disk time is off, so both measure the
// decoder alone (our loader still goes through the PC's DOS calls).
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/pc/pc.h"
#include "noughts/gif_loader.h"
#include "noughts/tests/giflib_memory.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "gif_benchmark: cannot read %s\n", path.c_str());
        std::exit(1);
    }
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes Picture(const std::string& file) {
    return ReadFile(std::string(MODE13_SOURCE_DIR "/noughts/pictures/") + file);
}
Bytes Noise() {
    return ReadFile(MODE13_SOURCE_DIR "/noughts/tests/gif_corpus/noise_pil.gif");
}

class OneFile : public pc::FileSource {
public:
    explicit OneFile(Bytes bytes) : bytes_(std::move(bytes)) {}
    std::optional<Bytes> Load(std::string_view) override { return bytes_; }
    std::string Label() const override { return "memory"; }

private:
    Bytes bytes_;
};

void Ours(benchmark::State& state, Bytes (*file)()) {
    OneFile source(file());
    pc::PcConfig config;
    config.disk_time = false;
    pc::Pc pc(config);
    pc.AttachFiles(&source);
    noughts::InitPictureLoader();
    Bytes dest(noughts::picture_bytes);
    for (auto _ : state) {
        noughts::LoadPicture("PICTURE.GIF", dest.data());
        benchmark::DoNotOptimize(dest.data());
    }
    noughts::FreePictureBuffer();
}

void Giflib(benchmark::State& state, Bytes (*file)()) {
    const Bytes bytes = file();
    for (auto _ : state) {
        giflib_memory::Cursor cursor{&bytes};
        int error = 0;
        GifFileType* gif = giflib_memory::Open(cursor);
        if (gif == nullptr || DGifSlurp(gif) != GIF_OK)
            state.SkipWithError("giflib cannot read the file");
        if (gif != nullptr) {
            benchmark::DoNotOptimize(gif->SavedImages);
            DGifCloseFile(gif, &error);
        }
    }
}

Bytes Chooser() {
    return Picture("3TCHOOSE.GIF");
}
Bytes Sheet() {
    return Picture("TTTFONTS.GIF");
}
Bytes Board() {
    return Picture("TICTACTO.GIF");
}

constexpr std::size_t crafted_bytes = std::size_t{16} << 20;

// 0xFF throughout: the local table flag is set, every sub-block is 255 bytes long,
// and every code has all its bits set, so the strings grow by one pixel a code until
// the table is full and then stay some 3800 pixels long; no end code ever comes.
Bytes AllOnes() {
    return Bytes(crafted_bytes, 0xFF);
}
// The same data behind the board's own header, colour table and image descriptor.
// (giflib gives up on it at the second code, which is above its next free entry.)
Bytes OnesAfterHeader() {
    Bytes file = Board();
    file.resize(13 + 768 + 10 + 1);
    file.resize(crafted_bytes, 0xFF);
    return file;
}

}  // namespace

BENCHMARK_CAPTURE(Ours, chooser, Chooser);
BENCHMARK_CAPTURE(Giflib, chooser, Chooser);
BENCHMARK_CAPTURE(Ours, glyph_sheet, Sheet);
BENCHMARK_CAPTURE(Giflib, glyph_sheet, Sheet);
BENCHMARK_CAPTURE(Ours, board, Board);
BENCHMARK_CAPTURE(Giflib, board, Board);
BENCHMARK_CAPTURE(Ours, noise, Noise);
BENCHMARK_CAPTURE(Giflib, noise, Noise);
BENCHMARK_CAPTURE(Ours, all_ones, AllOnes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, ones_after_header, OnesAfterHeader)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
