// The window's own scaling of one picture into a window surface's pixels, by nearest
// pixel and in even pixels (whole repeats, the seams mixed), at the window sizes the
// README's table measures.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "common/host/scale/picture_scaler.h"

namespace {

// Times redraws of one synthetic picture, each registered case choosing the scaling routine,
// source size and target size. The picture, palette and target buffer are built before the timed
// loop. The scaler outlives the iterations too, so what it prepares on the first draw is reused
// later, while the plain routine computes its taps on each call.
enum class Scale : std::uint8_t { Nearest, Even, EvenPlain };

// A picture whose neighbouring pixels all differ, in a palette of 256 colours.
void ScalePicture(benchmark::State& state, Scale scale, int source_width, int source_height,
                  int width, int height) {
    pc::Picture picture{source_width, source_height, {}, {}};
    // Indices stay within 0 to 250, so each has a palette entry: x 6, y 1 gives 323 % 251 = 72.
    for (int y = 0; y < source_height; ++y)
        for (int x = 0; x < source_width; ++x)
            picture.pixels.push_back(static_cast<std::uint8_t>((37 * x + 101 * y) % 251));
    std::vector<std::uint32_t> colours(256);
    for (std::uint32_t i = 0; i < colours.size(); ++i) colours[i] = (i + 1) * 0x9E3779B1u;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    host::PictureScaler scaler;
    for (auto _ : state) {
        switch (scale) {
            case Scale::Nearest:
                scaler.Draw(picture, colours, 0xFF000000u, pixels.data(), width, height, width);
                break;
            case Scale::Even:
                scaler.DrawSoftened(picture, colours, 0xFF000000u, pixels.data(), width, height,
                                    width);
                break;
            case Scale::EvenPlain:
                host::DrawSoftenedPlain(picture, colours, 0xFF000000u, pixels.data(), width, height,
                                        width);
                break;
        }
        // These two keep the compiler from dropping pixel writes that nothing reads.
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK_CAPTURE(ScalePicture, nearest_320x200_640x480, Scale::Nearest, 320, 200, 640, 480);
// Columns double exactly but 200 rows become 480, so only rows mix, before enlargement.
BENCHMARK_CAPTURE(ScalePicture, even_320x200_640x480, Scale::Even, 320, 200, 640, 480);
BENCHMARK_CAPTURE(ScalePicture, nearest_320x200_960x720, Scale::Nearest, 320, 200, 960, 720);
BENCHMARK_CAPTURE(ScalePicture, even_320x200_960x720, Scale::Even, 320, 200, 960, 720);
BENCHMARK_CAPTURE(ScalePicture, even_plain_320x200_960x720, Scale::EvenPlain, 320, 200, 960, 720);
BENCHMARK_CAPTURE(ScalePicture, nearest_320x200_1920x1080, Scale::Nearest, 320, 200, 1920, 1080);
// The 4:3 rectangle is 1440x1080, 4.5 target columns per source column, so columns mix too and
// rows are mixed after enlargement.
BENCHMARK_CAPTURE(ScalePicture, even_320x200_1920x1080, Scale::Even, 320, 200, 1920, 1080);
BENCHMARK_CAPTURE(ScalePicture, even_720x400_960x720, Scale::Even, 720, 400, 960, 720);

}  // namespace

BENCHMARK_MAIN();
