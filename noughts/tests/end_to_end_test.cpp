// noughts run headless from start to end with scripted input: what the dumped
// refreshes show (cells, counters, label, pointer, colours), the banner on
// standard output and the exit status. The pictures are decoded by giflib to know
// what each region should show.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/host/files/png_writer.h"
#include "common/pc/display.h"
#include "common/pc/pc.h"
#include "common/runtime/run_time.h"
#include "common/tests/run_program.h"

namespace {

namespace fs = std::filesystem;

const std::string binary = MODE13_BINARY_DIR "/noughts/noughts";
const std::string pictures = MODE13_SOURCE_DIR "/noughts/pictures";

constexpr int width = 320;

struct Gif {
    std::vector<std::uint8_t> pixels;   // 64000 colour indices
    std::vector<std::uint8_t> palette;  // as the display shows it: (c >> 2) widened again to 8 bits
};

std::optional<Gif> DecodeGif(const std::string& path) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr) return std::nullopt;
    std::optional<Gif> result;
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0) {
        const SavedImage& image = gif->SavedImages[0];
        const ColorMapObject* map =
            image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        Gif g;
        g.pixels.assign(image.RasterBits, image.RasterBits + 64000);
        for (int i = 0; i < 256; ++i) {
            const GifColorType c =
                map != nullptr && i < map->ColorCount ? map->Colors[i] : GifColorType{0, 0, 0};
            for (std::uint8_t v : {c.Red, c.Green, c.Blue}) {
                const auto six = static_cast<std::uint8_t>(v >> 2);
                g.palette.push_back(static_cast<std::uint8_t>((six << 2) | (six >> 4)));
            }
        }
        result = g;
    }
    DGifCloseFile(gif, &error);
    return result;
}

struct Rect {
    int x, y, w, h;
};

std::vector<std::uint8_t> Bytes(const std::vector<std::uint8_t>& plane, Rect r) {
    std::vector<std::uint8_t> out;
    for (int row = 0; row < r.h; ++row) {
        const int at = r.x + width * (r.y + row);
        out.insert(out.end(), plane.begin() + at, plane.begin() + at + r.w);
    }
    return out;
}

constexpr Rect cells[9] = {{86, 51, 46, 38},  {134, 51, 46, 38},  {182, 51, 46, 38},
                           {86, 91, 46, 38},  {134, 91, 46, 38},  {182, 91, 46, 38},
                           {86, 131, 46, 38}, {134, 131, 46, 38}, {182, 131, 46, 38}};
constexpr Rect mark_images[2] = {{20, 79, 46, 39}, {256, 79, 46, 39}};
constexpr Rect pointer_sprites[2] = {{40, 0, 22, 19}, {64, 0, 22, 19}};
constexpr Rect digit_glyphs[10] = {{0, 0, 6, 8},   {8, 0, 6, 8},  {16, 0, 6, 8}, {24, 0, 6, 8},
                                   {32, 0, 6, 8},  {0, 10, 6, 8}, {8, 10, 6, 8}, {16, 10, 6, 8},
                                   {24, 10, 6, 8}, {32, 10, 6, 8}};
// Hundreds' places of ScoreOne, ScoreTwo and GameCount.
constexpr Rect counters[3] = {{32, 131, 6, 8}, {268, 131, 6, 8}, {147, 177, 6, 8}};

struct Point {
    int x, y;
};
Point Middle(int cell) {
    return {cells[cell - 1].x + 23, cells[cell - 1].y + 19};
}

enum class Shows { Board, MarkOne, MarkTwo, Other };

class NoughtsRun : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"3TCHOOSE.GIF", "TTTFONTS.GIF", "TICTACTO.GIF"})
            ASSERT_TRUE(fs::exists(fs::path(pictures) / name))
                << "the game's pictures: " << pictures << "/" << name;
        chooser = *DecodeGif(pictures + "/3TCHOOSE.GIF");
        sheet = *DecodeGif(pictures + "/TTTFONTS.GIF");
        board = *DecodeGif(pictures + "/TICTACTO.GIF");
        // A cell must tell the three apart.
        for (int cell = 1; cell <= 9; ++cell)
            for (const Rect& m : mark_images)
                ASSERT_NE(Bytes(board.pixels, cells[cell - 1]),
                          Bytes(board.pixels, {m.x, m.y, 46, 38}));
    }

    struct Result {
        int status = -1;
        std::string out;
        std::vector<pc::Picture> frames;  // frames[k - 1] is refresh k
        const pc::Picture& At(std::size_t refresh) const { return frames.at(refresh - 1); }
    };

    Result Play(const std::string& name, const std::string& script,
                std::vector<std::string> extra = {}) {
        const std::string folder = testing_support::ScratchFolder("noughts_" + name);
        const std::string script_path = testing_support::WriteFile(folder + "/input", script);
        std::vector<std::string> args{"--headless",       "--dir",     pictures,
                                      "--input",          script_path, "--dump-frames",
                                      folder + "/frames", "--time",    "12:00:00"};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto run = testing_support::Run(binary, args);
        Result r;
        r.status = run.status;
        r.out = run.out;
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder + "/frames"))
            files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const auto& file : files) r.frames.push_back(*host::ReadPng(file.string()));
        // Nothing on standard error, but the note of a run that no script's quit ends.
        EXPECT_TRUE(run.err.empty() || run.err ==
                                           "noughts: runs until the program ends "
                                           "(--frames N or a script's quit ends it "
                                           "sooner)\n")
            << name << ": " << run.err;
        return r;
    }

    bool ShowsBoardPicture(const pc::Picture& p) const {
        if (p.width != 320 || p.palette != board.palette) return false;
        return Bytes(p.pixels, mark_images[0]) == Bytes(board.pixels, mark_images[0]) &&
               Bytes(p.pixels, mark_images[1]) == Bytes(board.pixels, mark_images[1]);
    }
    // Where a picture shows a pointer sprite, if anywhere.
    std::optional<Rect> FindPointer(const pc::Picture& p) const {
        for (const Rect& sprite : pointer_sprites) {
            auto matches = [&](int x, int y) {
                for (int row = 0; row < 19; ++row)
                    for (int col = 0; col < 22; ++col)
                        if (p.pixels[x + col + width * (y + row)] !=
                            sheet.pixels[sprite.x + col + width * (sprite.y + row)])
                            return false;
                return true;
            };
            for (int y = 0; y <= 181; ++y)
                for (int x = 0; x <= 298; ++x)
                    if (matches(x, y)) return Rect{x, y, 22, 19};
        }
        return std::nullopt;
    }
    // What a cell shows, the pixels under the pointer left out.
    Shows Cell(const pc::Picture& p, int cell, const std::optional<Rect>& pointer) const {
        auto same = [&](int x0, int y0) {
            const Rect c = cells[cell - 1];
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) {
                    const int px = c.x + x, py = c.y + y;
                    if (pointer && px >= pointer->x && px < pointer->x + 22 && py >= pointer->y &&
                        py < pointer->y + 19)
                        continue;
                    if (p.pixels[px + width * py] != board.pixels[x0 + x + width * (y0 + y)])
                        return false;
                }
            return true;
        };
        if (same(cells[cell - 1].x, cells[cell - 1].y)) return Shows::Board;
        for (int m = 0; m < 2; ++m)
            if (same(mark_images[m].x, mark_images[m].y))
                return m == 0 ? Shows::MarkOne : Shows::MarkTwo;
        return Shows::Other;
    }
    // The nine cells as '.', '1', '2' or '?'.
    const std::string& Cells(const pc::Picture& p) const {
        auto [at, fresh] = cells_shown.try_emplace(&p);
        if (fresh) {
            const bool board_colours = p.width == 320 && p.palette == board.palette;
            const std::optional<Rect> pointer = board_colours ? FindPointer(p) : std::nullopt;
            for (int cell = 1; cell <= 9; ++cell)
                at->second +=
                    board_colours ? ".12?"[static_cast<int>(Cell(p, cell, pointer))] : '?';
        }
        return at->second;
    }
    // The number a counter shows (0 ScoreOne, 1 ScoreTwo, 2 GameCount), or -1.
    int Counter(const pc::Picture& p, int which) const {
        int value = 0;
        for (int k = 0; k < 3; ++k) {
            const Rect place{counters[which].x + 8 * k, counters[which].y, 6, 8};
            int digit = -1;
            for (int d = 0; d < 10; ++d)
                if (Bytes(p.pixels, place) == Bytes(sheet.pixels, digit_glyphs[d])) digit = d;
            if (digit < 0) return -1;
            value = value * 10 + digit;
        }
        return value;
    }
    // The pointer sprite shown with its corner at `at`, or -1.
    int Pointer(const pc::Picture& p, Point at) const {
        for (int k = 0; k < 2; ++k)
            if (Bytes(p.pixels, {at.x, at.y, 22, 19}) == Bytes(sheet.pixels, pointer_sprites[k]))
                return k;
        return -1;
    }
    // The label at (243, 61); its last three columns go on at the left of the next row.
    bool ShowsLabel(const pc::Picture& p) const {
        for (int row = 0; row < 14; ++row) {
            if (Bytes(p.pixels, {243, 61 + row, 77, 1}) != Bytes(sheet.pixels, {92, row, 77, 1}))
                return false;
            if (Bytes(p.pixels, {0, 62 + row, 3, 1}) != Bytes(sheet.pixels, {169, row, 3, 1}))
                return false;
        }
        return true;
    }
    // The first refresh from `from` on for which `test` holds, or 0.
    template <typename Test>
    std::size_t First(const Result& r, std::size_t from, Test test) const {
        for (std::size_t k = from; k <= r.frames.size(); ++k)
            if (test(r.At(k))) return k;
        return 0;
    }

    static int Marks(const std::string& shown) {
        return static_cast<int>(
            std::count_if(shown.begin(), shown.end(), [](char c) { return c == '1' || c == '2'; }));
    }
    // The first refresh after `from` that shows a fresh board after a game, or 0.
    std::size_t NextBoard(const Result& r, std::size_t from) const {
        for (std::size_t k = from + 1; k <= r.frames.size(); ++k)
            if (ShowsBoardPicture(r.At(k)) && Marks(Cells(r.At(k))) < Marks(Cells(r.At(k - 1))))
                return k;
        return 0;
    }

    Gif chooser, sheet, board;
    mutable std::map<const pc::Picture*, std::string> cells_shown;
};

// One line of a script: "@T" and the event's words.
template <typename... Words>
std::string At(int t, const Words&... words) {
    std::ostringstream s;
    s << "@" << t;
    ((s << " " << words), ...);
    s << "\n";
    return s.str();
}

// A click at a cell: there at T, the button down two refreshes later and up two after.
std::string ClickAt(int t, Point p, const char* button = "left", int hold = 2) {
    std::ostringstream s;
    s << "@" << t << " mouse to " << p.x << " " << p.y << "\n"
      << "@" << t + 2 << " mouse down " << button << "\n"
      << "@" << t + 2 + hold << " mouse up " << button << "\n";
    return s.str();
}

// Refreshes that reading a picture takes at the disk's pace (10 us a byte and 1 ms
// for each of two calls a data sub-block), with room to spare.
int ReadRefreshes(const char* name) {
    std::error_code error;
    const auto bytes = static_cast<double>(fs::file_size(fs::path(pictures) / name, error));
    if (error) return 0;
    const double calls = 2.0 * (bytes / 255.0 + 1.0) + 10.0;
    return static_cast<int>((bytes * 10.0 + calls * 1000.0) / 14268.0) + 5;
}
// The chooser is on screen well before the press, and both pictures of the game have
// been read well before the first click.
const int chooser_press = ReadRefreshes("3TCHOOSE.GIF") + 10;
const int game_starts =
    chooser_press + ReadRefreshes("TTTFONTS.GIF") + ReadRefreshes("TICTACTO.GIF") + 20;

TEST_F(NoughtsRun, OnePlayerGameToItsEndAndTheNextBoardWithTheCounters) {
    // The right button chooses the computer as the opponent; then the human clicks
    // every cell in turn, taken ones too, until the game has ended.
    std::string script =
        At(chooser_press, "mouse down right") + At(chooser_press + 2, "mouse up right");
    const int order[9] = {5, 1, 3, 7, 9, 2, 4, 6, 8};
    int t = game_starts;
    for (int cell : order) {
        script += ClickAt(t, Middle(cell));
        t += 14;
    }
    script += At(t + 80, "quit");
    const Result r = Play("one_player", script);
    ASSERT_EQ(r.status, 0);

    const std::size_t first =
        First(r, 1, [&](const pc::Picture& p) { return ShowsBoardPicture(p); });
    ASSERT_NE(first, 0u) << "the board is shown";
    EXPECT_EQ(Cells(r.At(first)).find_first_of("1?"), std::string::npos) << Cells(r.At(first));
    // The counters stand at 000 on the first board, and no label in one-player games.
    for (int which = 0; which < 3; ++which) EXPECT_EQ(Counter(r.At(first), which), 0) << which;
    EXPECT_FALSE(ShowsLabel(r.At(first)));

    // The next game's first board is the first refresh with fewer marks than the one
    // before (the computer may have moved already when it is first shown).
    const std::size_t next = NextBoard(r, first);
    ASSERT_NE(next, 0u) << "a second game starts";
    const std::string last = Cells(r.At(next - 1));
    ASSERT_EQ(last.find('?'), std::string::npos) << last;
    // Count the lines on the final board: each is a point for its mark.
    const int lines[8][3] = {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {0, 3, 6},
                             {1, 4, 7}, {2, 5, 8}, {0, 4, 8}, {2, 4, 6}};
    int one = 0, two = 0;
    for (const auto& l : lines) {
        if (last[l[0]] == last[l[1]] && last[l[1]] == last[l[2]]) {
            if (last[l[0]] == '1') ++one;
            if (last[l[0]] == '2') ++two;
        }
    }
    const bool full = last.find('.') == std::string::npos;
    EXPECT_TRUE(one + two > 0 || full) << "the game ended with a line or a full board: " << last;
    // The last board already shows the result, and the next one starts from it.
    EXPECT_EQ(Counter(r.At(next - 1), 0), one);
    EXPECT_EQ(Counter(r.At(next - 1), 1), two);
    EXPECT_EQ(Counter(r.At(next - 1), 2), 1);
    EXPECT_EQ(Counter(r.At(next), 0), one);
    EXPECT_EQ(Counter(r.At(next), 1), two);
    EXPECT_EQ(Counter(r.At(next), 2), 1);
    EXPECT_FALSE(ShowsLabel(r.At(next)));
    // Marks alternate: the human's and the computer's differ by at most one.
    const auto ones = std::count(last.begin(), last.end(), '1');
    const auto twos = std::count(last.begin(), last.end(), '2');
    EXPECT_LE(std::abs(ones - twos), 1) << last;
}

// The two-player script: the starter takes 1, 2 and 3, the other player 4 and 5;
// the click on 4 is held for 16 refreshes and dragged to cell 7 meanwhile.
struct TwoPlayerScript {
    static constexpr int spacing = 24;
    static constexpr int order[5] = {1, 4, 2, 5, 3};
    static int Start(int i) { return game_starts + spacing * i; }
    static int Hold(int i) { return i == 1 ? 16 : 2; }
    static int Release(int i) { return Start(i) + 2 + Hold(i); }
    static std::string Text() {
        std::string script =
            At(chooser_press, "mouse down left") + At(chooser_press + 2, "mouse up left");
        for (int i = 0; i < 5; ++i) {
            script += ClickAt(Start(i), Middle(order[i]), "left", Hold(i));
            if (i == 1) {
                const Point drag = Middle(7);
                script += At(Start(i) + 8, "mouse to", drag.x, drag.y);
            }
        }
        return script + At(Start(5) + 80, "quit");
    }
};

// The game's pace with the disk's time: the finished board stays on screen while the
// next one is read.
TEST_F(NoughtsRun, TwoPlayerGameWithTheLabelAndEachPlayersPointer) {
    const Result r = Play("two_players", TwoPlayerScript::Text());
    ASSERT_EQ(r.status, 0);
    const std::size_t first =
        First(r, 1, [&](const pc::Picture& p) { return ShowsBoardPicture(p); });
    ASSERT_NE(first, 0u);
    EXPECT_TRUE(ShowsLabel(r.At(first)));
    EXPECT_EQ(Cells(r.At(first)), ".........");
    for (int which = 0; which < 3; ++which) EXPECT_EQ(Counter(r.At(first), which), 0) << which;

    // Who starts is drawn at random; the pointer says whose turn it is.
    const int starter = Pointer(r.At(TwoPlayerScript::Start(0) + 1), Middle(1));
    ASSERT_GE(starter, 0) << "the pointer is drawn where the mouse went";
    const char starter_mark = starter == 0 ? '1' : '2';
    const char other_mark = starter == 0 ? '2' : '1';
    std::string expected = ".........";
    for (int i = 0; i < 5; ++i) {
        const int cell = TwoPlayerScript::order[i];
        const bool starters_turn = i % 2 == 0;
        expected[cell - 1] = starters_turn ? starter_mark : other_mark;
        const std::size_t after = static_cast<std::size_t>(TwoPlayerScript::Release(i) + 2);
        if (i == 4) break;  // the game is over, the next board loads
        EXPECT_EQ(Cells(r.At(after)), expected) << "after click " << i;
        // Drawn over the old one at the same place: the other player's pointer.
        EXPECT_EQ(Pointer(r.At(after), Middle(cell)), starters_turn ? 1 - starter : starter)
            << "after click " << i;
        EXPECT_TRUE(ShowsLabel(r.At(after)));
    }
    // The held click: one mark, and the pointer stayed at the click while dragged.
    for (int k = TwoPlayerScript::Start(1) + 9; k < TwoPlayerScript::Release(1); ++k) {
        EXPECT_EQ(Cells(r.At(static_cast<std::size_t>(k))),
                  std::string(starter == 0 ? "1..2....." : "2..1....."))
            << k;
        EXPECT_LT(Pointer(r.At(static_cast<std::size_t>(k)), Middle(7)), 0) << k;
    }

    const std::size_t next = NextBoard(r, first);
    ASSERT_NE(next, 0u);
    EXPECT_EQ(Cells(r.At(next - 1)), expected)
        << "the winning line stays until the next board is shown";
    // It stays for as long as the next board takes to read: at least the 10 us a byte
    // of the board picture's file, from the refresh that first shows the winning mark.
    const std::size_t won = static_cast<std::size_t>(TwoPlayerScript::Start(4) + 3);
    EXPECT_EQ(Cells(r.At(won)), expected);
    EXPECT_NE(Cells(r.At(won - 1)), expected);
    const auto bytes = fs::file_size(fs::path(pictures) / "TICTACTO.GIF");
    const auto reading =
        static_cast<std::size_t>(0.9 * static_cast<double>(bytes) * 10.0 / 14268.0);
    EXPECT_GE(next - won, std::max<std::size_t>(reading, 3)) << bytes << " bytes";
    EXPECT_EQ(Cells(r.At(next)), ".........");
    EXPECT_TRUE(ShowsLabel(r.At(next))) << "the label is drawn on every two-player board";
    EXPECT_EQ(Counter(r.At(next), starter), 1);
    EXPECT_EQ(Counter(r.At(next), 1 - starter), 0);
    EXPECT_EQ(Counter(r.At(next), 2), 1);
}

// The first mouse read of the first game comes after the glyph sheet and the board
// have been read: a chooser click let go before then places nothing.
TEST_F(NoughtsRun, AChooserClickHeldThroughTheLoadingPlacesAMarkInCell5) {
    // A quick click: down and up again within a quarter of a second.
    constexpr int quick = 17;
    // Reading costs a millisecond a call, two calls a sub-block, and 10 us a byte.
    auto read_us = [](const char* name) {
        const auto bytes = static_cast<double>(fs::file_size(fs::path(pictures) / name));
        return bytes * 10.0 + 2.0 * (bytes / 255.0) * 1000.0;
    };
    ASSERT_GT(read_us("TTTFONTS.GIF") + read_us("TICTACTO.GIF"), quick * 14268.0)
        << "the two pictures take longer to read than a quick click";
    struct Case {
        const char* name;
        int held;  // refreshes
        bool instant_disk;
        bool mark;
    };
    for (const Case& c : {Case{"quick", quick, false, false},
                          Case{"held", game_starts - chooser_press + 20, false, true},
                          Case{"quick_with_instant_disk", quick, true, true}}) {
        const std::string script = At(chooser_press, "mouse down left") +
                                   At(chooser_press + c.held, "mouse up left") +
                                   At(game_starts + 60, "quit");
        std::vector<std::string> extra;
        if (c.instant_disk) extra = {"--disk-speed", "instant"};
        const Result r = Play(c.name, script, extra);
        ASSERT_EQ(r.status, 0) << c.name;
        const std::string last = Cells(r.frames.back());
        EXPECT_TRUE(ShowsBoardPicture(r.frames.back())) << c.name;
        EXPECT_EQ(last.substr(0, 4) + last.substr(5), "........") << c.name << " " << last;
        EXPECT_EQ(last[4] != '.', c.mark) << c.name << " " << last;
    }
}

// An Esc of no length, as automation types it, still reaches the game's poll of the
// keyboard port: the host holds the press for the PC one refresh, and the chooser
// polls many times a refresh.
TEST_F(NoughtsRun, AnEscShorterThanARefreshEndsTheGame) {
    const Result r =
        Play("short_esc", At(chooser_press, "key down Esc") + At(chooser_press, "key up Esc") +
                              At(chooser_press + 200, "quit"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.size(), 617u) << "the farewell banner";
}

// A press and release that both fall between two polls are missed, as on the PC: an
// Esc of a tenth of a second while a button is held (the release wait reads only the
// mouse), and an Esc of 7 refreshes while the chooser's picture loads. The game goes
// on, and no banner is printed.
TEST_F(NoughtsRun, AnEscBetweenTwoPollsIsMissedAndTheGameGoesOn) {
    struct Case {
        const char* name;
        std::string esc;
    };
    // Well inside the 30 refreshes that the click on cell 1 holds its button.
    const int esc_ms = (game_starts + 7) * 14268 / 1000;
    const Case cases[] = {
        {"esc_in_release_wait", "@" + std::to_string(esc_ms) + "ms key down Esc\n@" +
                                    std::to_string(esc_ms + 100) + "ms key up Esc\n"},
        {"esc_while_loading", At(10, "key down Esc") + At(17, "key up Esc")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& esc = c.esc;
        // Two players; cell 1 clicked with the button held a while, then cell 2.
        const std::string script =
            At(chooser_press, "mouse down left") + At(chooser_press + 2, "mouse up left") +
            ClickAt(game_starts, Middle(1), "left", 30) + esc +
            ClickAt(game_starts + 60, Middle(2)) + At(game_starts + 120, "quit");
        const Result r = Play(c.name, script);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "") << "the banner: the Esc ended the game";
        const std::string last = Cells(r.frames.back());
        EXPECT_NE(last[0], '.') << last;
        EXPECT_NE(last[1], '.') << last;
        EXPECT_EQ(last.substr(2), ".......") << last;
    }
    // The Esc in the load really came while the picture was read.
    const Result loading = Play("chooser_load", At(chooser_press, "quit"));
    const std::size_t shown =
        First(loading, 1, [&](const pc::Picture& p) { return p.palette == chooser.palette; });
    EXPECT_GT(shown, 17u) << "the chooser's picture was on the screen before the Esc ended";
}

// A click of no length at the chooser still chooses: the press is held for the PC one
// refresh, and the chooser polls the buttons many times a refresh.
TEST_F(NoughtsRun, AClickOfNoLengthAtTheChooserChooses) {
    const Result r =
        Play("chooser_tap", At(chooser_press, "mouse down left") +
                                At(chooser_press, "mouse up left") + At(game_starts + 20, "quit"));
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(ShowsBoardPicture(r.frames.back()));
    EXPECT_TRUE(ShowsLabel(r.frames.back())) << "two players, as the left button chooses";
}

TEST_F(NoughtsRun, EscAtTheChooserFadesItOutAndSaysGoodbye) {
    const Result r =
        Play("esc", At(chooser_press, "key down Esc") + At(chooser_press + 1, "key up Esc"));
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.out.size(), 617u);
    EXPECT_EQ(r.out.substr(615), "\r\n");
    EXPECT_EQ(r.out.substr(0, 615).find_first_of("\r\n"), std::string::npos);
    // The graphics mode is set before the chooser is read: a black screen first.
    ASSERT_EQ(r.At(1).width, 320);
    EXPECT_TRUE(std::all_of(r.At(1).pixels.begin(), r.At(1).pixels.end(),
                            [](std::uint8_t p) { return p == 0; }));
    EXPECT_EQ(r.At(1).palette[0] + r.At(1).palette[1] + r.At(1).palette[2], 0);
    // The chooser, then 64 refreshes of its colours falling one step each, the 63rd
    // and the 64th black, the last shown while the BIOS sets text mode.
    const std::size_t shown =
        First(r, 1, [&](const pc::Picture& p) { return p.palette == chooser.palette; });
    ASSERT_NE(shown, 0u);
    EXPECT_EQ(r.At(shown).pixels, chooser.pixels);
    std::size_t last_full = shown;
    while (last_full < r.frames.size() && r.At(last_full + 1).palette == chooser.palette)
        ++last_full;
    ASSERT_EQ(r.frames.size(), last_full + 65);
    for (std::size_t step = 1; step <= 64; ++step) {
        const pc::Picture& p = r.At(last_full + step);
        ASSERT_EQ(p.pixels, chooser.pixels) << step;
        for (std::size_t i = 0; i < 768; ++i) {
            const int six = std::max(0, (chooser.palette[i] >> 2) - static_cast<int>(step));
            ASSERT_EQ(p.palette[i], (six << 2) | (six >> 4))
                << "step " << step << " component " << i;
        }
    }
    // Then the farewell screen, which the run leaves as its last picture: the banner on
    // the freshly cleared text screen.
    const std::size_t farewell = last_full + 65;
    pc::Pc machine;
    runtime::WriteText(r.out);
    pc::Picture expected;
    pc::MakePicture(machine.vga, farewell, expected);
    EXPECT_EQ(r.At(farewell).width, 720);
    EXPECT_TRUE(r.At(farewell).pixels == expected.pixels);
}

}  // namespace
