// Draws the three pictures of noughts and writes them as 320 x 200 GIFs with one
// 256-entry colour table, not interlaced, that the game's loader reads:
//   3TCHOOSE.GIF  the mode chooser,
//   TICTACTO.GIF  the board: nine cells, the two mark images, the score boxes,
//   TTTFONTS.GIF  the glyph sheet: digits, the two pointers, the two-player label.
// All three share one palette, so the glyph sheet's pixels are board colours and
// the chooser still looks right under the sheet's colours while the board loads.
//
// make_pictures OUTPUT_DIR [PREVIEW_DIR]: PREVIEW_DIR gets a board in play, put
// together from the pictures by the game's own rectangle copies, for a look.
#include <fcntl.h>
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/pc/text_font.h"
#include "noughts/game.h"

namespace {

constexpr int width = 320;
constexpr int height = 200;

// The colour indices of the shared palette.
namespace ink {
constexpr std::uint8_t black = 0;
constexpr std::uint8_t white = 1;
constexpr std::uint8_t frame = 2;  // the screen's border and the panels' edge
constexpr std::uint8_t grid = 3;   // the lines between the cells
constexpr std::uint8_t cell = 4;
constexpr std::uint8_t cell_light = 5;
constexpr std::uint8_t cell_dark = 6;
constexpr std::uint8_t display = 7;  // behind the score digits
constexpr std::uint8_t digit = 8;
constexpr std::uint8_t text = 9;
constexpr std::uint8_t shadow = 10;
constexpr std::uint8_t title = 11;
constexpr std::uint8_t title_edge = 12;
constexpr std::uint8_t panel = 13;
constexpr std::uint8_t grid_dark = 14;
constexpr std::uint8_t mouse_body = 15;
// 16 steps from the cell colour to each mark's colour, for smooth edges.
constexpr std::uint8_t mark_one = 16;
constexpr std::uint8_t mark_two = 32;
constexpr int mark_steps = 16;
constexpr std::uint8_t mark_one_full = mark_one + mark_steps - 1;
constexpr std::uint8_t mark_two_full = mark_two + mark_steps - 1;
// The background, dark at the top and lighter towards the bottom.
constexpr std::uint8_t sky = 64;
constexpr int sky_steps = 128;
// Light versions of the marks' colours, for text on the dark background.
constexpr std::uint8_t mark_one_text = 254;
constexpr std::uint8_t mark_two_text = 255;
}  // namespace ink

struct Rgb {
    int r, g, b;
};

Rgb Mix(Rgb a, Rgb b, double t) {
    auto m = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
    return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}

constexpr Rgb cell_rgb{226, 220, 196};
constexpr Rgb mark_one_rgb{214, 48, 40};
constexpr Rgb mark_two_rgb{28, 112, 206};

std::array<Rgb, 256> MakePalette() {
    std::array<Rgb, 256> p{};
    p[ink::black] = {0, 0, 0};
    p[ink::white] = {255, 255, 255};
    p[ink::frame] = {20, 16, 48};
    p[ink::grid] = {236, 180, 56};
    p[ink::cell] = cell_rgb;
    p[ink::cell_light] = {250, 248, 232};
    p[ink::cell_dark] = {176, 168, 140};
    p[ink::display] = {12, 24, 16};
    p[ink::digit] = {96, 255, 128};
    p[ink::text] = {236, 236, 248};
    p[ink::shadow] = {8, 8, 24};
    p[ink::title] = {255, 208, 64};
    p[ink::title_edge] = {120, 40, 8};
    p[ink::panel] = {44, 40, 96};
    p[ink::grid_dark] = {132, 88, 16};
    p[ink::mouse_body] = {200, 204, 216};
    for (int k = 0; k < ink::mark_steps; ++k) {
        const double t = k / double(ink::mark_steps - 1);
        p[ink::mark_one + k] = Mix(cell_rgb, mark_one_rgb, t);
        p[ink::mark_two + k] = Mix(cell_rgb, mark_two_rgb, t);
    }
    // 48-63: the marks over the dark pointer background.
    for (int k = 0; k < 8; ++k) {
        p[48 + k] = Mix(p[ink::frame], mark_one_rgb, k / 7.0);
        p[56 + k] = Mix(p[ink::frame], mark_two_rgb, k / 7.0);
    }
    for (int k = 0; k < ink::sky_steps; ++k)
        p[ink::sky + k] = Mix({24, 20, 72}, {72, 120, 168}, k / double(ink::sky_steps - 1));
    // The rest: a grey ramp, so that the table has all 256 entries.
    for (int k = ink::sky + ink::sky_steps; k < ink::mark_one_text; ++k) {
        const int v = (k - (ink::sky + ink::sky_steps)) * 4;
        p[k] = {v, v, v};
    }
    p[ink::mark_one_text] = {255, 120, 104};
    p[ink::mark_two_text] = {120, 188, 255};
    return p;
}

const std::array<Rgb, 256> palette = MakePalette();

struct Picture {
    std::array<std::uint8_t, width * height> pixels{};

    void Set(int x, int y, std::uint8_t c) {
        if (x >= 0 && x < width && y >= 0 && y < height) pixels[y * width + x] = c;
    }
    std::uint8_t At(int x, int y) const { return pixels[y * width + x]; }
    void Fill(int x, int y, int w, int h, std::uint8_t c) {
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i) Set(i, j, c);
    }
    void Outline(int x, int y, int w, int h, std::uint8_t c) {
        Fill(x, y, w, 1, c);
        Fill(x, y + h - 1, w, 1, c);
        Fill(x, y, 1, h, c);
        Fill(x + w - 1, y, 1, h, c);
    }
    // The way the game copies: linear offsets, so a row that runs past column 319
    // goes on at the left of the next row.
    void CopyFrom(const Picture& from, int sx, int sy, int w, int h, int dx, int dy) {
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                pixels[(dy + j) * width + dx + i] = from.pixels[(sy + j) * width + sx + i];
    }
};

// A fixed grain over the gradient, as the dithered backdrops of the period had: two
// steps either way of 128, too fine to see as noise, enough to break the bands. It
// also gives the files the size of pictures of the time, and so their loading time.
int Grain(int x, int y) {
    std::uint32_t h =
        static_cast<std::uint32_t>(x) * 0x9E3779B1u ^ static_cast<std::uint32_t>(y) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return static_cast<int>(h % 5) - 2;
}

std::uint8_t SkyAt(int x, int y) {
    const int step = std::clamp(y * ink::sky_steps / height + Grain(x, y), 0, ink::sky_steps - 1);
    return static_cast<std::uint8_t>(ink::sky + step);
}

void DrawBackground(Picture& p) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) p.Set(x, y, SkyAt(x, y));
    // A 3-pixel frame all round: the two-player label's last three columns wrap
    // onto the left edge of the next rows, where they meet the same colour.
    p.Fill(0, 0, width, 3, ink::frame);
    p.Fill(0, height - 3, width, 3, ink::frame);
    p.Fill(0, 0, 3, height, ink::frame);
    p.Fill(width - 3, 0, 3, height, ink::frame);
}

// Text in the PC's 8x16 font, `scale` times as large, with a shadow below right.
// Rows 1-14 of each glyph are drawn, so capitals stand in rows 3-11 at scale 1.
int TextWidth(std::string_view s, int scale) {
    return static_cast<int>(s.size()) * 8 * scale;
}

void DrawText(Picture& p, int x, int y, std::string_view s, std::uint8_t colour, int scale = 1,
              std::uint8_t shade = ink::shadow, int shadow_offset = 1) {
    for (int pass = 0; pass < 2; ++pass) {
        const int off = pass == 0 ? shadow_offset : 0;
        if (pass == 0 && shadow_offset == 0) continue;
        const std::uint8_t c = pass == 0 ? shade : colour;
        for (std::size_t k = 0; k < s.size(); ++k) {
            const pc::GlyphRows& g = pc::Glyph(static_cast<std::uint8_t>(s[k]));
            for (int row = 1; row < 15; ++row)
                for (int col = 0; col < 8; ++col)
                    if ((g[row] >> (7 - col)) & 1)
                        p.Fill(x + (static_cast<int>(k) * 8 + col) * scale + off,
                               y + (row - 1) * scale + off, scale, scale, c);
        }
    }
}

void DrawCentred(Picture& p, int centre_x, int y, std::string_view s, std::uint8_t colour,
                 int scale = 1) {
    DrawText(p, centre_x - TextWidth(s, scale) / 2, y, s, colour, scale);
}

// Large text with a dark edge all round and a gold face.
void DrawTitle(Picture& p, int centre_x, int y, std::string_view s, int scale) {
    const int x = centre_x - TextWidth(s, scale) / 2;
    for (int dy = -1; dy <= 2; ++dy)
        for (int dx = -1; dx <= 2; ++dx)
            DrawText(p, x + dx, y + dy, s, ink::title_edge, scale, 0, 0);
    DrawText(p, x, y, s, ink::title, scale, 0, 0);
    // A lighter upper half of each stroke.
    for (int j = y; j < y + 7 * scale; ++j)
        for (int i = x; i < x + TextWidth(s, scale); ++i)
            if (p.At(i, j) == ink::title) p.Set(i, j, ink::white);
    for (int j = y; j < y + 6 * scale; ++j)
        for (int i = x; i < x + TextWidth(s, scale); ++i)
            if (p.At(i, j) == ink::white) p.Set(i, j, ink::title);
}

// ---- the marks ----

// How much of the pixel (x, y) a shape covers, from 4 x 4 samples.
template <typename Inside>
double Coverage(int x, int y, Inside inside) {
    int n = 0;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) n += inside(x + (i + 0.5) / 4.0, y + (j + 0.5) / 4.0) ? 1 : 0;
    return n / 16.0;
}

bool InCross(double x, double y, double cx, double cy, double half, double thickness) {
    const double u = x - cx, v = y - cy;
    if (std::abs(u) > half || std::abs(v) > half) return false;
    return std::abs(u - v) / std::sqrt(2.0) < thickness / 2 ||
           std::abs(u + v) / std::sqrt(2.0) < thickness / 2;
}

bool InRing(double x, double y, double cx, double cy, double radius, double thickness) {
    const double r = std::hypot(x - cx, y - cy);
    return std::abs(r - radius) < thickness / 2;
}

// A cell as the board shows it: 46 x 38 with a light upper and a dark lower edge.
void DrawCell(Picture& p, int x, int y) {
    p.Fill(x, y, 46, 38, ink::cell);
    p.Fill(x, y, 46, 1, ink::cell_light);
    p.Fill(x, y, 1, 38, ink::cell_light);
    p.Fill(x, y + 37, 46, 1, ink::cell_dark);
    p.Fill(x + 45, y, 1, 38, ink::cell_dark);
}

// A mark image: a cell with the mark in it, and below it one row of grid colour,
// since a placed mark also covers the row under its cell.
void DrawMarkImage(Picture& p, int x, int y, bool cross) {
    DrawCell(p, x, y);
    const double cx = x + 23.0, cy = y + 19.0;
    for (int j = y + 1; j < y + 37; ++j)
        for (int i = x + 1; i < x + 45; ++i) {
            const double c =
                cross
                    ? Coverage(i, j,
                               [&](double u, double v) { return InCross(u, v, cx, cy, 13.5, 6.0); })
                    : Coverage(i, j,
                               [&](double u, double v) { return InRing(u, v, cx, cy, 13.0, 5.5); });
            if (c > 0) {
                const int step = static_cast<int>(std::lround(c * (ink::mark_steps - 1)));
                p.Set(i, j,
                      static_cast<std::uint8_t>((cross ? ink::mark_one : ink::mark_two) + step));
            }
        }
    p.Fill(x, y + 38, 46, 1, ink::grid);
}

// ---- the board ----

// Where the game copies from and to, so that the pictures fit it by construction.
using noughts::CellCorners;
using noughts::DigitGlyphs;
using noughts::PointerSprites;
using noughts::ScorePositions;
using noughts::TwoPlayerLabel;
using noughts::TwoPlayerLabelAt;
constexpr int mark_one_x = noughts::MarkSprites[0].x, mark_two_x = noughts::MarkSprites[1].x;
constexpr int mark_y = noughts::MarkSprites[0].y;
constexpr int label_y = TwoPlayerLabelAt.y;

// The dark box behind three score digits whose first one stands at (x, y).
void DrawScoreBox(Picture& p, int x, int y) {
    p.Fill(x - 4, y - 4, 30, 16, ink::grid);
    p.Fill(x - 3, y - 3, 28, 14, ink::display);
}

// A mark image in a frame of the grid colour, as on a little board of its own.
void DrawMarkPanel(Picture& p, int x, bool cross) {
    p.Fill(x - 11, 56, 68, 90, ink::panel);
    p.Outline(x - 11, 56, 68, 90, ink::frame);
    p.Fill(x - 2, mark_y - 2, 50, 42, ink::grid_dark);
    p.Fill(x - 1, mark_y - 1, 48, 40, ink::grid);
    DrawMarkImage(p, x, mark_y, cross);
    DrawScoreBox(p, x + 12, ScorePositions[3].y);
}

// The board without the texts over the mark panels.
Picture BoardBase() {
    Picture p;
    DrawBackground(p);
    DrawTitle(p, width / 2, 8, "TIC TAC TOE", 2);
    // The grid: a 2-pixel frame and 2-pixel gaps between the cells, in the grid colour.
    p.Fill(83, 48, 148, 124, ink::grid_dark);
    p.Fill(84, 49, 146, 122, ink::grid);
    for (const noughts::Position& corner : CellCorners) DrawCell(p, corner.x, corner.y);
    DrawMarkPanel(p, mark_one_x, true);
    DrawMarkPanel(p, mark_two_x, false);
    DrawText(p, 100, 174, "GAMES", ink::text);
    DrawScoreBox(p, ScorePositions[0].x, ScorePositions[0].y);
    return p;
}

// A panel's heading, in the rows of the two-player label.
void DrawHeading(Picture& p, int centre_x, std::string_view s, std::uint8_t colour) {
    DrawCentred(p, centre_x, label_y - 1, s, colour);
}

Picture Board(const Picture& base) {
    Picture p = base;
    DrawHeading(p, mark_one_x + 23, "PLAYER 1", ink::text);
    DrawHeading(p, mark_two_x + 23, "COMPUTER", ink::text);
    return p;
}

// ---- the glyph sheet ----

// Digits 0-9, five columns by seven rows, one text row per line.
constexpr std::array<std::array<std::string_view, 7>, 10> digit_shapes{{
    {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "},
    {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "},
    {" ### ", "#   #", "    #", "  ## ", " #   ", "#    ", "#####"},
    {" ### ", "#   #", "    #", "  ## ", "    #", "#   #", " ### "},
    {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "},
    {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "},
    {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "},
    {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "},
    {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "},
    {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "},
}};

void DrawDigit(Picture& p, int x, int y, int d) {
    p.Fill(x, y, 6, 8, ink::display);
    for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 5; ++col)
            if (digit_shapes[d][row][col] == '#') p.Set(x + col, y + row, ink::digit);
}

// The arrow of a pointer, its tip at the top-left corner.
constexpr std::array<std::string_view, 14> arrow{{
    "*         ",
    "**        ",
    "*.*       ",
    "*..*      ",
    "*...*     ",
    "*....*    ",
    "*.....*   ",
    "*......*  ",
    "*....***  ",
    "*.*..*    ",
    "** *..*   ",
    "*  *..*   ",
    "    *..*  ",
    "     **   ",
}};

// A pointer: a dark tile with the arrow and a small copy of the mark of the player
// whose turn it is, edged in that mark's colour.
void DrawPointer(Picture& p, int x, int y, bool cross) {
    p.Fill(x, y, 22, 19, ink::frame);
    const std::uint8_t base = cross ? 48 : 56;
    p.Outline(x, y, 22, 19, static_cast<std::uint8_t>(base + 7));
    for (int row = 0; row < 14; ++row)
        for (int col = 0; col < 10; ++col) {
            const char c = arrow[row][col];
            if (c == '*') p.Set(x + col, y + row, ink::black);
            if (c == '.') p.Set(x + col, y + row, ink::white);
        }
    const double cx = x + 15.5, cy = y + 11.5;
    for (int j = y + 5; j < y + 18; ++j)
        for (int i = x + 9; i < x + 21; ++i) {
            const double c =
                cross
                    ? Coverage(i, j,
                               [&](double u, double v) { return InCross(u, v, cx, cy, 4.5, 2.4); })
                    : Coverage(i, j,
                               [&](double u, double v) { return InRing(u, v, cx, cy, 4.3, 2.2); });
            if (c > 0) p.Set(i, j, static_cast<std::uint8_t>(base + std::lround(c * 7)));
        }
}

Picture Sheet(const Picture& board_base) {
    Picture p;
    for (int d = 0; d < 10; ++d) DrawDigit(p, DigitGlyphs[d].x, DigitGlyphs[d].y, d);
    DrawPointer(p, PointerSprites[0].x, PointerSprites[0].y, true);
    DrawPointer(p, PointerSprites[1].x, PointerSprites[1].y, false);
    // The label is the board's own pixels under it with the new heading, so it
    // replaces "COMPUTER" without a seam, wrapped columns included.
    Picture label = board_base;
    DrawHeading(label, mark_two_x + 23, "PLAYER 2", ink::text);
    p.CopyFrom(label, TwoPlayerLabelAt.x, TwoPlayerLabelAt.y, TwoPlayerLabel.width,
               TwoPlayerLabel.height, TwoPlayerLabel.x, TwoPlayerLabel.y);
    return p;
}

// ---- the chooser ----

// A two-button mouse seen from above, its buttons in the colours of the choices.
void DrawMouse(Picture& p, int x, int y) {
    const double cx = x + 28.0, cy = y + 41.0;
    for (int j = y; j < y + 84; ++j)
        for (int i = x; i < x + 57; ++i) {
            const double u = (i + 0.5 - cx) / 27.0, v = (j + 0.5 - cy) / 40.0;
            const double r = u * u + v * v;
            if (r > 1.0) continue;
            std::uint8_t c = r > 0.86 ? ink::shadow : ink::mouse_body;
            if (j < y + 34 && r <= 0.86)
                c = i < x + 28 ? ink::mark_one_full
                               : (i > x + 28 ? ink::mark_two_full : ink::shadow);
            if (j == y + 34 && r <= 0.86) c = ink::shadow;
            p.Set(i, j, c);
        }
    // The cable.
    for (int j = y - 14; j < y + 1; ++j)
        p.Set(x + 28 + static_cast<int>(std::lround(3 * std::sin(j * 0.4))), j, ink::shadow);
}

Picture Chooser() {
    Picture p;
    DrawBackground(p);
    DrawTitle(p, width / 2, 12, "TIC TAC TOE", 3);
    DrawCentred(p, width / 2, 56, "Noughts and crosses with the mouse", ink::text);
    DrawMouse(p, 30, 86);
    DrawText(p, 100, 88, "LEFT BUTTON", ink::mark_one_text);
    DrawText(p, 108, 104, "two players", ink::text);
    DrawText(p, 100, 128, "RIGHT BUTTON", ink::mark_two_text);
    DrawText(p, 108, 144, "play against the computer", ink::text);
    p.Fill(24, 176, 272, 1, ink::frame);
    DrawCentred(p, width / 2, 180, "Esc quits", ink::title);
    return p;
}

// ---- output ----

bool WriteGif(const Picture& picture, const std::string& path) {
    int error = 0;
    // Readable by all, as a file of the source tree; giflib closes it.
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file < 0) return false;
    GifFileType* gif = EGifOpenFileHandle(file, &error);
    if (gif == nullptr) return false;
    std::array<GifColorType, 256> colours{};
    for (int k = 0; k < 256; ++k)
        colours[k] = {static_cast<GifByteType>(palette[k].r),
                      static_cast<GifByteType>(palette[k].g),
                      static_cast<GifByteType>(palette[k].b)};
    ColorMapObject* map = GifMakeMapObject(256, colours.data());
    bool ok = EGifPutScreenDesc(gif, width, height, 8, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
    std::array<GifPixelType, width> row{};
    for (int y = 0; ok && y < height; ++y) {
        std::copy_n(picture.pixels.begin() + y * width, width, row.begin());
        ok = EGifPutLine(gif, row.data(), width) == GIF_OK;
    }
    GifFreeMapObject(map);
    return EGifCloseFile(gif, &error) == GIF_OK && ok;
}

// A board in play, made only of the game's rectangle copies: marks from the board's
// own mark images, digits, a pointer and the label from the sheet.
Picture Preview(const Picture& board, const Picture& sheet) {
    Picture p = board;
    auto copy = [&](const Picture& from, const noughts::SheetRect& r, int x, int y) {
        p.CopyFrom(from, r.x, r.y, r.width, r.height, x, y);
    };
    auto mark = [&](int cell, bool cross) {
        copy(board, noughts::MarkSprites[cross ? 0 : 1], CellCorners[cell].x, CellCorners[cell].y);
    };
    mark(0, true);
    mark(4, false);
    mark(8, true);
    mark(6, false);
    mark(2, true);
    copy(sheet, TwoPlayerLabel, TwoPlayerLabelAt.x, TwoPlayerLabelAt.y);
    const std::array<int, 9> digits{0, 1, 2, 0, 0, 7, 0, 4, 9};
    for (int k = 0; k < 9; ++k)
        copy(sheet, DigitGlyphs[digits[k]], ScorePositions[k].x, ScorePositions[k].y);
    copy(sheet, PointerSprites[1], 150, 102);
    copy(sheet, PointerSprites[0], 299, 150);
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: make_pictures OUTPUT_DIR [PREVIEW_DIR]\n");
        return 2;
    }
    const std::string out = argv[1];
    const Picture base = BoardBase();
    const Picture board = Board(base);
    const Picture sheet = Sheet(base);
    bool ok = WriteGif(Chooser(), out + "/3TCHOOSE.GIF") &&
              WriteGif(board, out + "/TICTACTO.GIF") && WriteGif(sheet, out + "/TTTFONTS.GIF");
    if (ok && argc == 3)
        ok = WriteGif(Preview(board, sheet), std::string(argv[2]) + "/PREVIEW.GIF");
    if (!ok) {
        std::fprintf(stderr, "make_pictures: cannot write the pictures to %s\n", out.c_str());
        return 1;
    }
    return 0;
}
