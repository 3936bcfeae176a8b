// The travel messages: each comes back as it was sent, in whatever pieces the bytes
// arrive; a damaged stream gives no message, then or after.
#include "common/host/travel/wire.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace host::travel;

// Checks Encode and MessageReader against each other: sound bytes must decode to what was encoded,
// damaged bytes to nothing. Samples supplies messages that the first test encodes into one stream
// and feeds to a reader in pieces of several sizes. The second test encodes one message at a time,
// alters its bytes through a Damage entry and puts a good message behind it. Both rely on Encode
// appending to the vector it is given, so that records follow one another in one stream.
pc::InputEvent Event(pc::Micros t, pc::InputKind kind, std::uint8_t scancode = 0) {
    pc::InputEvent e;
    e.time_us = t;
    e.kind = kind;
    e.scancode = scancode;
    return e;
}

// Many values sit at the edges of the encoding: the time 123456789012 needs more than 32 bits, x
// is negative and y is the largest signed 32-bit number. The picture sizes have to agree with each
// other: 320 * 200 = 64000 pixels with 256 * 3 = 768 palette bytes, and 720 * 400 pixels with 16 *
// 3 = 48.
std::vector<Message> Samples() {
    pc::InputEvent button = Event(123456789012ull, pc::InputKind::MouseButton);
    button.button = pc::MouseButtonId::Middle;
    button.pressed = true;
    pc::InputEvent move = Event(5, pc::InputKind::MouseMove);
    move.x = -200;
    move.y = 2147483647;
    pc::InputEvent grey = Event(7, pc::InputKind::KeyUp, 0x48);
    grey.extended = true;
    pc::Picture picture;
    picture.width = 320;
    picture.height = 200;
    picture.pixels.assign(64000, 7);
    picture.pixels[63999] = 255;
    picture.palette.assign(768, 63);
    pc::Picture text;
    text.width = 720;
    text.height = 400;
    text.pixels.assign(720 * 400, 3);
    text.palette.assign(48, 170);
    return {
        BeginMessage{"noughts", 4321, false, 1234, 5678, "/home/me/pictures",
                     host::HashFunction::fnv1a},
        BeginMessage{"plasma", 0, true, 409600, 409600, "/", host::HashFunction::xxh64},
        FileReadMessage{{"TICTACTO.GIF", 0x0123456789abcdefull}},
        FileReadMessage{{"MISSING.GIF", std::nullopt}},
        InputMessage{{Event(1, pc::InputKind::KeyDown, 0x1C), button, move, grey,
                      Event(9, pc::InputKind::Quit)}},
        InputMessage{},
        WatermarkMessage{~0ull},
        RequestMessage{7, 1, 90},
        ServeMessage{5, 6, 700, 12, {Event(3, pc::InputKind::MouseTo)}},
        ProgressMessage{252000},
        FailedMessage{"the file TICTACTO.GIF has changed since the run read it"},
        PictureMessage{70, picture},
        PictureMessage{71, text},
        DoneMessage{},
        EndedMessage{364, 203},
        ErrorMessage{""},
        TakeOverMessage{140, 1'998'700, 31, 3},
        RetractMessage{31, 3, 1'998'700},
        ChainMessage{2'100'000, 29, {button, Event(2'000'000, pc::InputKind::MouseTo)}},
        ParkMadeMessage{702, 29, 3},
        PassedMessage{{8, 40, 41}},
    };
}

std::vector<std::uint8_t> Bytes(const Message& m) {
    std::vector<std::uint8_t> bytes;
    Encode(m, bytes);
    return bytes;
}

TEST(Wire, EveryMessageComesBackAsItWasSentInAnyPieces) {
    const std::vector<Message> samples = Samples();
    std::vector<std::uint8_t> stream;
    for (const Message& m : samples) Encode(m, stream);
    // One byte at a time splits even the four-byte length; 4096 cuts the 64000-pixel picture
    // across many pieces; the full size hands over everything in one Add.
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}, stream.size()}) {
        SCOPED_TRACE(piece);
        MessageReader reader;
        std::vector<Message> got;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            reader.Add(std::span(stream).subspan(at, std::min(piece, stream.size() - at)));
            while (std::optional<Message> m = reader.Next()) got.push_back(std::move(*m));
        }
        EXPECT_FALSE(reader.Damaged());
        // Has to end the test on a mismatch, since the loop below indexes samples by the count of
        // got.
        ASSERT_EQ(got.size(), samples.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].index(), samples[i].index()) << i;
            // Encoded again, each is byte for byte what was sent.
            EXPECT_EQ(Bytes(got[i]), Bytes(samples[i])) << i;
        }
    }
}

// A message's bytes with one change: the stream is damaged.
struct Damage {
    const char* what;
    Message message;
    // Gets the whole encoded record, so offsets into the body start at 5, after four length bytes
    // and one type byte.
    std::function<void(std::vector<std::uint8_t>&)> change;
};

// Overwrites the first four bytes, low byte first, so a length of 2 becomes 2, 0, 0, 0. The length
// counts the type byte and the body but not itself.
void SetLength(std::vector<std::uint8_t>& b, std::uint32_t length) {
    for (int i = 0; i < 4; ++i)
        b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
}

// A request is a 4-byte id, then first and last of 8 bytes each, so writing 1 at 5 + 4 + 8 turns
// 5..6 into 5..1. A picture's width follows 8 bytes of refresh, so 0x10 in its second byte turns 2
// into 0x1002, or 4098.
TEST(Wire, ADamagedStreamGivesNothingThenOrAfter) {
    pc::Picture small;
    small.width = 2;
    small.height = 1;
    small.pixels = {1, 2};
    small.palette = {1, 2, 3};
    const Damage damages[] = {
        {"an empty record", DoneMessage{}, [](auto& b) { SetLength(b, 0); }},
        {"a length beyond any message", DoneMessage{},
         [](auto& b) { SetLength(b, static_cast<std::uint32_t>(largest_message_bytes + 1)); }},
        {"type 0", DoneMessage{}, [](auto& b) { b[4] = 0; }},
        {"an unknown type", DoneMessage{}, [](auto& b) { b[4] = 200; }},
        {"a body longer than its fields", DoneMessage{},
         [](auto& b) {
             b.push_back(0);
             SetLength(b, 2);
         }},
        {"a field cut short", WatermarkMessage{5},
         [](auto& b) {
             b.pop_back();
             SetLength(b, static_cast<std::uint32_t>(b.size() - 4));
         }},
        {"more events than the body holds", InputMessage{{Event(1, pc::InputKind::KeyDown, 2)}},
         [](auto& b) { b[5] = 2; }},
        {"an event of no kind", InputMessage{{Event(1, pc::InputKind::KeyDown, 2)}},
         [](auto& b) { b[5 + 4 + 8] = 6; }},
        {"a flag that is neither", InputMessage{{Event(1, pc::InputKind::KeyDown, 2)}},
         [](auto& b) { b[5 + 4 + 8 + 2] = 2; }},
        {"a button of no mouse", InputMessage{{Event(1, pc::InputKind::MouseButton)}},
         [](auto& b) { b[5 + 4 + 8 + 4] = 3; }},
        {"files hashed by no known function", BeginMessage{"plasma", 0, true, 1, 1, "/"},
         [](auto& b) { b.back() = 2; }},
        {"a request from refresh 0", RequestMessage{1, 1, 2}, [](auto& b) { b[5 + 4] = 0; }},
        {"a passed request that ends before it begins", PassedMessage{{1, 5, 6}},
         [](auto& b) { b[5 + 4] = 9; }},
        {"a request that ends before it begins", RequestMessage{1, 5, 6},
         [](auto& b) { b[5 + 4 + 8] = 1; }},
        {"a picture of no width", PictureMessage{1, small}, [](auto& b) { b[5 + 8] = 0; }},
        {"a picture wider than any", PictureMessage{1, small},
         [](auto& b) { b[5 + 8 + 1] = 0x10; }},
        {"colours of no whole number", PictureMessage{1, small}, [](auto& b) { b[5 + 12] = 4; }},
        {"a text longer than the body", ErrorMessage{"abc"}, [](auto& b) { b[5] = 200; }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        std::vector<std::uint8_t> bytes = Bytes(d.message);
        // Done before the good message is added, because some changes work on the end of the
        // vector or on its size.
        d.change(bytes);
        // A good message after the damaged one is not taken either.
        Encode(DoneMessage{}, bytes);
        MessageReader reader;
        reader.Add(bytes);
        EXPECT_FALSE(reader.Next());
        // Tells damage from a record that is merely incomplete: a reader still waiting for the
        // rest of an oversized one would return nothing too.
        EXPECT_TRUE(reader.Damaged());
        EXPECT_FALSE(reader.Next());
    }
}

}  // namespace
