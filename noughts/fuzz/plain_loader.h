// The picture loader transcribed plainly, over a file's bytes in memory: one byte,
// one code and one table step at a time, strings walked back through the prefix
// table onto a stack. It also lists the DOS calls that the loader makes for the
// file, and DosCallLog reads those calls off a PC's clock, so the test and the fuzz
// target can hold the tuned loader to it bit for bit and call for call.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "common/pc/clock.h"
#include "common/pc/pc.h"

namespace plain_loader {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t picture_pixels = 64000;

enum class Dos : std::uint8_t { Open, Seek, Read, Close };

// One int 21h file call: for a seek the offset, for a read the bytes that came.
struct DosCall {
    Dos function;
    std::uint32_t size;
    bool operator==(const DosCall&) const = default;
};

struct Result {
    Bytes pixels = Bytes(picture_pixels, 0);
    std::array<std::uint8_t, 768> palette{};
    std::vector<DosCall> calls;
};

class Loader {
public:
    explicit Loader(const Bytes& file) : file_(file) {}

    Result Run() {
        result_.calls.push_back({Dos::Open, 0});
        position_ = 13;
        result_.calls.push_back({Dos::Seek, 13});
        ReadWhole(768);
        ScaleColourTable();
        std::uint8_t introducer = ReadOneByte();
        while (introducer == 0x21 && !ended_) {
            ReadOneByte();  // the label
            for (;;) {
                const std::uint8_t length = ReadOneByte();
                if (length == 0 || ended_) break;
                Read(length);
            }
            introducer = ReadOneByte();
        }
        if (!ended_) {
            ReadWhole(9);
            if ((buffer_[8] & 0x80) != 0) {
                ReadWhole(768);
                ScaleColourTable();
            }
            ReadOneByte();  // the minimum code size
            DecodeImageData();
        }
        result_.calls.push_back({Dos::Close, 0});
        return result_;
    }

private:
    // DOS read to the start of the buffer; after a short read the file has ended and
    // no more calls are made.
    std::uint32_t Read(std::uint32_t count) {
        if (ended_) return 0;
        const std::size_t left = position_ < file_.size() ? file_.size() - position_ : 0;
        const auto got = static_cast<std::uint32_t>(std::min<std::size_t>(left, count));
        // A seek may have left the position past the end, where there is nothing to copy.
        if (got > 0)
            std::copy_n(file_.begin() + static_cast<std::ptrdiff_t>(position_), got,
                        buffer_.begin());
        position_ += got;
        result_.calls.push_back({Dos::Read, got});
        if (got < count) ended_ = true;
        return got;
    }
    void ReadWhole(std::uint32_t count) {
        std::fill(buffer_.begin() + Read(count), buffer_.begin() + count, std::uint8_t{0});
    }
    std::uint8_t ReadOneByte() {
        ReadWhole(1);
        return buffer_[0];
    }
    void ScaleColourTable() {
        for (std::size_t k = 0; k < 768; ++k)
            result_.palette[k] = static_cast<std::uint8_t>(buffer_[k] >> 2);
    }

    // The next byte of the data sub-blocks run together; false when they have ended.
    bool NextByte(std::uint8_t& byte) {
        if (block_left_ == 0) {
            const std::uint8_t length = ReadOneByte();
            block_left_ = ended_ ? 0 : Read(length);
            block_index_ = 0;
            if (block_left_ == 0) return false;
        }
        --block_left_;
        byte = buffer_[block_index_++];
        return true;
    }
    // Codes least significant bit first; false when the data ends inside one.
    bool ReadCode(unsigned& code) {
        code = 0;
        for (unsigned k = 0; k < width_; ++k) {
            if (bits_left_ == 0) {
                if (!NextByte(current_byte_)) return false;
                bits_left_ = 8;
            }
            code |= ((current_byte_ >> (8 - bits_left_)) & 1u) << k;
            --bits_left_;
        }
        return true;
    }
    void Put(unsigned pixel) {
        if (at_ < picture_pixels) result_.pixels[at_++] = static_cast<std::uint8_t>(pixel);
    }
    void Reset() {
        width_ = 9;
        next_ = 258;
    }
    // The entry at next_ is made (or would be, the picture being full): the codes
    // widen when it passes 511, 1023 and 2047.
    void Advance() {
        if (next_ < 4096) ++next_;
        if (next_ == (1u << width_) && width_ < 12) ++width_;
    }

    void DecodeImageData() {
        Reset();
        bool after_clear = true;
        unsigned code = 0;
        while (ReadCode(code) && code != 257) {
            if (code == 256) {
                Reset();
                after_clear = true;
                continue;
            }
            if (after_clear) {
                after_clear = false;
                previous_ = first_pixel_ = code & 0xFF;
                Put(first_pixel_);
                continue;
            }
            if (at_ == picture_pixels) {
                // The rest of the data is read only for its end code.
                Advance();
                continue;
            }
            stack_.clear();
            unsigned expanding = code;
            if (code >= next_) {
                stack_.push_back(first_pixel_);
                expanding = previous_;
            }
            while (expanding > 255) {
                stack_.push_back(suffix_[expanding]);
                expanding = prefix_[expanding];
            }
            stack_.push_back(expanding);
            first_pixel_ = expanding;
            for (auto p = stack_.rbegin(); p != stack_.rend(); ++p) Put(*p);
            if (next_ < 4096) {
                prefix_[next_] = previous_;
                suffix_[next_] = first_pixel_;
                previous_ = code >= next_ ? next_ : code;
            } else {
                previous_ = code;
            }
            Advance();
        }
    }

    const Bytes& file_;
    std::size_t position_ = 0;
    bool ended_ = false;
    std::array<std::uint8_t, 768> buffer_{};
    std::uint32_t block_left_ = 0;
    std::uint32_t block_index_ = 0;
    std::uint8_t current_byte_ = 0;
    unsigned bits_left_ = 0;
    unsigned width_ = 9;
    unsigned next_ = 258;
    unsigned previous_ = 0;
    unsigned first_pixel_ = 0;
    std::array<unsigned, 4096> prefix_{};
    std::array<unsigned, 4096> suffix_{};
    std::vector<unsigned> stack_;
    std::size_t at_ = 0;
    Result result_;
};

inline Result Load(const Bytes& file) {
    return Loader(file).Run();
}

// The DOS file calls of a PC with disk time on, as its clock shows them: a call
// lets the clock run by disk_call_us and disk_byte_us for each byte read, and
// nothing else in a load takes time. The PC tells its host of the start of every
// call, so each new time seen ends the call before it, and the open file's
// position then tells a read (it moved by the bytes paid for) from a seek.
class DosCallLog : public pc::HostLink {
public:
    std::vector<DosCall> calls;

    explicit DosCallLog(const pc::Pc& pc) : pc_(pc) {}
    void Clear() {
        calls.clear();
        seen_ = false;
    }
    void Call(const pc::Pc& pc) override {
        const pc::Micros now = pc.Now();
        if (seen_ && now == time_) return;  // the same call, or no call at all
        const auto& files = pc_.files.files;
        const auto open =
            std::find_if(files.begin(), files.end(), [](const auto& f) { return f.open; });
        const bool is_open = open != files.end();
        const std::uint32_t position = is_open ? open->position : 0;
        if (seen_) {
            const pc::Micros paid = (now - time_ - pc::disk_call_us) / pc::disk_byte_us;
            if (is_open && !was_open_) {
                calls.push_back({Dos::Open, 0});
            } else if (!is_open && was_open_) {
                calls.push_back({Dos::Close, 0});
            } else if (position - position_ == paid) {
                calls.push_back({Dos::Read, static_cast<std::uint32_t>(paid)});
            } else {
                calls.push_back({Dos::Seek, position});
            }
        }
        seen_ = true;
        time_ = now;
        was_open_ = is_open;
        position_ = position;
    }

private:
    const pc::Pc& pc_;
    bool seen_ = false;
    pc::Micros time_ = 0;
    bool was_open_ = false;
    std::uint32_t position_ = 0;
};

}  // namespace plain_loader
