// Indexed PNG files through libpng.
#include "common/host/files/png_writer.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <string_view>

#include "common/host/output_file.h"

namespace host {

namespace {

// Writes and reads 8-bit indexed PNGs with libpng. WritePng turns the palette into libpng's
// colours, lets Encode stream the rows into an OutputFile through WriteBytes, and commits only if
// that succeeded. ReadPng goes the other way from a stdio file, which FileCloser closes on every
// return. In both directions libpng reports errors by jumping back to a setjmp, where its
// structures are freed.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The io pointer is the OutputFile that Encode passed to png_set_write_fn.
void WriteBytes(png_structp png, png_bytep data, png_size_t length) {
    static_cast<OutputFile*>(png_get_io_ptr(png))
        ->Write(std::string_view(reinterpret_cast<const char*>(data), length));
}

// Does nothing, but must be given: for a null flush function libpng falls back to its own, which
// treats the io pointer as a FILE.
void Flush(png_structp) {}

}  // namespace

namespace {

// The encoding alone, in a frame of its own that holds no C++ object: libpng's errors
// jump back to the setjmp here past anything made after it. False on an error.
bool Encode(OutputFile* file, const pc::Picture& picture, const png_color* colours,
            int colour_count) {
    // With no error handlers given, libpng's default one prints the message and jumps to the
    // setjmp below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // Also covers a failed first call, since the destroy function accepts a null structure.
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, file, WriteBytes, Flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
                 static_cast<png_uint_32>(picture.height), 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, colours, colour_count);
    // Level 1 is zlib's fastest, trading file size for speed.
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    for (int y = 0; y < picture.height; ++y)
        png_write_row(png, picture.pixels.data() + static_cast<std::size_t>(y) * picture.width);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::optional<std::string> WritePng(const std::string& path, const pc::Picture& picture) {
    OutputFile file;
    if (auto error = file.Open(path)) return error;
    // The palette is a flat run of red, green and blue bytes, so 768 bytes make 256 colours.
    std::vector<png_color> colours(picture.palette.size() / 3);
    for (std::size_t i = 0; i < colours.size(); ++i)
        colours[i] = {picture.palette[i * 3], picture.palette[i * 3 + 1],
                      picture.palette[i * 3 + 2]};
    if (!Encode(&file, picture, colours.data(), static_cast<int>(colours.size())))
        return "cannot write " + path;
    return file.Commit();
}

std::optional<pc::Picture> ReadPng(const std::string& path) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) return std::nullopt;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return std::nullopt;
    }
    // Constructed before the setjmp, so that an error's jump back does not pass over its
    // construction.
    pc::Picture picture;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::nullopt;
    }
    png_init_io(png, file.get());
    png_read_info(png, info);
    // Other kinds are refused because the code below relies on one byte per pixel, a row being
    // exactly width bytes, and on a palette being there.
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE ||
        png_get_bit_depth(png, info) != 8) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::nullopt;
    }
    picture.width = static_cast<int>(png_get_image_width(png, info));
    picture.height = static_cast<int>(png_get_image_height(png, info));
    png_colorp colours = nullptr;
    int count = 0;
    // The colours belong to libpng's structures, so they are copied out before those are
    // destroyed.
    png_get_PLTE(png, info, &colours, &count);
    for (int i = 0; i < count; ++i) {
        picture.palette.push_back(colours[i].red);
        picture.palette.push_back(colours[i].green);
        picture.palette.push_back(colours[i].blue);
    }
    picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height);
    for (int y = 0; y < picture.height; ++y)
        png_read_row(png, picture.pixels.data() + static_cast<std::size_t>(y) * picture.width,
                     nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return picture;
}

}  // namespace host
