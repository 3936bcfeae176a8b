// The picture loader: one pass forwards through a GIF file with DOS calls, its
// colour table scaled to the DAC's 6 bits, its LZW image data decoded into
// PictureBuffer in stream order, then the colours uploaded and the picture copied
// out in one move.
#include "noughts/gif_loader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "common/pc/calls.h"
#include "common/runtime/run_time.h"

namespace noughts {

constinit thread_local std::uint8_t* PictureBuffer = nullptr;
constinit thread_local frame::PaletteBytes Palette{};

namespace {

constexpr std::uint8_t dos_interrupt = 0x21;
constexpr std::uint8_t dos_open = 0x3D;
constexpr std::uint8_t dos_close = 0x3E;
constexpr std::uint8_t dos_read = 0x3F;
constexpr std::uint8_t dos_seek = 0x42;
constexpr std::uint8_t open_read_only = 0;
constexpr std::uint8_t seek_from_start = 0;
constexpr std::uint8_t status_missing_picture = 1;

constexpr std::size_t name_bytes = 256;  // 255 characters and the zero byte
constexpr std::uint16_t read_buffer_bytes = 768;
constexpr std::uint16_t colour_table_bytes = 768;
constexpr std::uint16_t image_descriptor_bytes = 9;
constexpr std::uint16_t packed_byte_index = 8;
constexpr std::uint8_t local_table_flag = 0x80;
constexpr std::uint8_t extension_introducer = 0x21;
// Past the 6-byte signature and the 7-byte logical screen descriptor.
constexpr std::uint16_t global_table_offset = 13;

constexpr std::uint16_t table_entries = 4096;
constexpr std::uint16_t clear_code = 256;
constexpr std::uint16_t end_code = 257;
constexpr std::uint16_t first_string_code = 258;
constexpr std::uint16_t first_code_width = 9;
constexpr std::uint16_t last_code_width = 12;
constexpr std::uint16_t largest_pixel = 255;

constinit thread_local std::array<char, name_bytes> FileName{};
constinit thread_local std::uint16_t FileHandle = 0;
// The DOS file has delivered its last byte; nothing more is asked of it.
constinit thread_local bool FileEnded = false;

constinit thread_local std::array<std::uint8_t, read_buffer_bytes> ReadBuffer{};

// The string table, for each code from 258 up: where in PictureBuffer its string
// starts and how many pixels it has. An entry is the string of one code and the
// first pixel of the next code's string, which is written right after it, so the
// entry's pixels lie one after another in the picture, all of them written before
// any code can name the entry.
constinit thread_local std::array<std::uint16_t, table_entries> StringStart{};
constinit thread_local std::array<std::uint16_t, table_entries> StringLength{};

constinit thread_local std::uint32_t OutputPosition = 0;

[[noreturn]] void StopForMissingPicture() {
    frame::UnmaskKeyboardIrq();
    frame::SetVideoMode(frame::mode_text);
    runtime::WriteErrorLine(std::string("noughts: cannot open the picture ") + FileName.data() +
                            " in " + runtime::CurrentDirectoryName());
    runtime::EndProgram(status_missing_picture);
}

void OpenFile() {
    pc::Registers r;
    r.set_ah(dos_open);
    r.set_al(open_read_only);
    r.ds_dx = FileName.data();
    pc::Interrupt(dos_interrupt, r);
    if (r.carry) StopForMissingPicture();
    FileHandle = r.ax;
    FileEnded = false;
}

void SeekFile(std::uint32_t offset) {
    pc::Registers r;
    r.set_ah(dos_seek);
    r.set_al(seek_from_start);
    r.bx = FileHandle;
    r.cx = static_cast<std::uint16_t>(offset >> 16);
    r.dx = static_cast<std::uint16_t>(offset & 0xFFFF);
    pc::Interrupt(dos_interrupt, r);
}

// Reads count bytes to the start of ReadBuffer and returns how many came. Once a
// read comes back short the file has ended and later reads ask DOS nothing.
std::uint16_t ReadFile(std::uint16_t count) {
    if (FileEnded) return 0;
    pc::Registers r;
    r.set_ah(dos_read);
    r.bx = FileHandle;
    r.cx = count;
    r.ds_dx = ReadBuffer.data();
    pc::Interrupt(dos_interrupt, r);
    const std::uint16_t got = r.carry ? 0 : std::min(r.ax, count);
    if (got < count) FileEnded = true;
    return got;
}

// A read whose missing bytes count as zero: the fixed-size parts of the file.
void ReadWhole(std::uint16_t count) {
    const std::uint16_t got = ReadFile(count);
    std::fill(ReadBuffer.begin() + got, ReadBuffer.begin() + count, std::uint8_t{0});
}

std::uint8_t ReadOneByte() {
    ReadWhole(1);
    return ReadBuffer[0];
}

void CloseFile() {
    pc::Registers r;
    r.set_ah(dos_close);
    r.bx = FileHandle;
    pc::Interrupt(dos_interrupt, r);
}

void SkipExtension() {
    ReadOneByte();  // the label
    for (;;) {
        const std::uint8_t length = ReadOneByte();
        if (length == 0 || FileEnded) return;
        ReadFile(length);
    }
}

void StoreName(const char* name) {
    std::strncpy(FileName.data(), name, name_bytes - 1);
    FileName[name_bytes - 1] = '\0';
}

// Reads the next data sub-block to the start of ReadBuffer, its length byte and
// then its bytes, and returns how many came: 0 once the data has ended, at a
// zero-length sub-block or at the end of the file.
std::uint16_t NextSubBlock() {
    const std::uint8_t length = ReadOneByte();
    return FileEnded ? 0 : ReadFile(length);
}

std::uint64_t LoadLittleEndian64(const std::uint8_t* p) {
    std::uint64_t word = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&word, p, sizeof word);
    } else {
        for (int k = 7; k >= 0; --k) word = word << 8 | p[k];
    }
    return word;
}

// The codes of the data sub-blocks run together, least significant bit first. The
// stream's next bits wait in a 64-bit word, the first of them in its lowest bit, and
// whole bytes of the sub-block in ReadBuffer are moved in, up to seven at a time,
// whenever a code needs more bits than the word holds. The next sub-block is read
// only when a code needs a bit beyond the last byte of this one: exactly when a
// reader that fetches one byte at a time would read it, so the DOS calls are the
// same and the loader reads nothing past the sub-block that holds the end code.
class CodeReader {
public:
    // The next code of `width` bits (9 to 12), or end_code if the data ends in it.
    std::uint16_t Read(unsigned width) {
        if (count_ < width) {
            TakeBytes();
            while (count_ < width) {
                left_ = NextSubBlock();
                next_ = 0;
                if (left_ == 0) return end_code;
                TakeBytes();
            }
        }
        const auto code = static_cast<std::uint16_t>(bits_ & ((1u << width) - 1));
        bits_ >>= width;
        count_ -= width;
        return code;
    }

private:
    // Takes as many of the sub-block's bytes as fit above the count_ bits held
    // (room for 6 at least: it is called with fewer bits than a code has, at most
    // 11), the rest of the word staying 0. Eight bytes are loaded from ReadBuffer
    // and those not taken masked off: a sub-block is at most 255 bytes long, so the
    // load stays inside the buffer.
    void TakeBytes() {
        const unsigned taken = std::min((63 - count_) / 8, left_);
        const std::uint64_t bytes =
            LoadLittleEndian64(ReadBuffer.data() + next_) & ((std::uint64_t{1} << (8 * taken)) - 1);
        bits_ |= bytes << count_;
        count_ += 8 * taken;
        next_ += taken;
        left_ -= taken;
    }

    std::uint64_t bits_ = 0;
    unsigned count_ = 0;  // bits held, 0 to 63
    unsigned next_ = 0;   // index in ReadBuffer of the sub-block's next byte
    unsigned left_ = 0;   // bytes of the sub-block not yet taken
};
static_assert(read_buffer_bytes >= 255 + sizeof(std::uint64_t));

// The width of the codes and the code that the next table entry gets. Codes start
// 9 bits wide and get one bit wider once entries 511, 1023 and 2047 have been made;
// the table holds 4096 entries and then takes no more until a clear code.
struct CodeSpace {
    unsigned next = first_string_code;
    unsigned width = first_code_width;

    void Reset() { *this = {}; }
    void EntryMade() {
        if (next == table_entries) return;
        ++next;
        if (next == 1u << width && width < last_code_width) ++width;
    }
};

// Once the picture is full no code can add to it, so the rest of the codes are not
// expanded: they are read only to find the end code, up to which the file is read
// as before. Their widths still follow the entries that they would make.
void SkipImageData(CodeReader reader, CodeSpace codes, bool after_clear) {
    for (;;) {
        const std::uint16_t code = reader.Read(codes.width);
        if (code == end_code) return;
        if (code == clear_code) {
            codes.Reset();
            after_clear = true;
        } else if (after_clear) {
            after_clear = false;
        } else {
            codes.EntryMade();
        }
    }
}

// Copies the `length` pixels at `from` to `to`, further on in the picture, eight at
// a time, and may write up to 7 bytes past the end of the copy. It is exact when
// the pixels at `from` end at or before `to`: they are then never written over, and
// whatever is read past them lands past the copy, where the strings that follow
// (or the colour 0 that ends a short picture) overwrite it.
void CopyString(std::uint8_t* to, const std::uint8_t* from, std::uint32_t length) {
    for (std::uint32_t k = 0; k < length; k += 8) {
        std::uint64_t eight;
        std::memcpy(&eight, from + k, sizeof eight);
        std::memcpy(to + k, &eight, sizeof eight);
    }
}

// The LZW image data, from the first code to the end code or the end of the data.
// A code's string is not walked back through a prefix table: it is copied from
// where it was written before. The entry that a code makes, the previous string
// and the first pixel of this one, is where the previous string starts, one pixel
// longer.
void DecodeImageData() {
    // Kept in registers: every pixel written may alias static state.
    std::uint8_t* const out = PictureBuffer;
    std::uint32_t at = 0;
    CodeReader reader;
    CodeSpace codes;
    // No string has been output since the start or the last clear code, so the
    // next code stands for a single pixel and makes no entry.
    bool after_clear = true;
    // The string output last.
    std::uint32_t previous_start = 0;
    std::uint32_t previous_length = 0;
    for (;;) {
        const std::uint16_t code = reader.Read(codes.width);
        if (code == end_code) break;
        if (code == clear_code) {
            codes.Reset();
            after_clear = true;
            continue;
        }
        std::uint32_t length = 1;
        if (after_clear) {
            out[at] = static_cast<std::uint8_t>(code & largest_pixel);
            after_clear = false;
        } else {
            if (code <= largest_pixel) {
                out[at] = static_cast<std::uint8_t>(code);
            } else {
                // A code that the table does not hold yet names the previous string
                // and its own first pixel, which is the previous string's first.
                const bool in_table = code < codes.next;
                const std::uint32_t from = in_table ? StringStart[code] : previous_start;
                length = in_table ? StringLength[code] : previous_length + 1;
                const std::uint32_t room = picture_bytes - at;
                if (length + 7 <= room) {
                    // The picture has room for what the copy writes past the string.
                    CopyString(out + at, out + from, in_table ? length : previous_length);
                    if (!in_table) out[at + previous_length] = out[previous_start];
                } else {
                    // A string at the end of the picture, cut off where it ends.
                    // One pixel at a time in picture order, so the last pixel of a
                    // string not yet in the table is read after it has been written
                    // as the first.
                    length = std::min(length, room);
                    for (std::uint32_t k = 0; k < length; ++k) out[at + k] = out[from + k];
                }
            }
            if (codes.next < table_entries) {
                StringStart[codes.next] = static_cast<std::uint16_t>(previous_start);
                StringLength[codes.next] = static_cast<std::uint16_t>(previous_length + 1);
            }
            codes.EntryMade();
        }
        previous_start = at;
        previous_length = length;
        at += length;
        if (at == picture_bytes) {
            SkipImageData(reader, codes, after_clear);
            break;
        }
    }
    OutputPosition = at;
}

}  // namespace

void InitPictureLoader() {
    PictureBuffer = static_cast<std::uint8_t*>(runtime::GetMem(picture_bytes));
}

void FreePictureBuffer() {
    runtime::FreeMem(PictureBuffer);
    PictureBuffer = nullptr;
}

void ScaleColourTable() {
    for (std::size_t k = 0; k < colour_table_bytes; ++k)
        Palette[k] = static_cast<std::uint8_t>(ReadBuffer[k] >> 2);
}

void DecodePicture() {
    OpenFile();
    SeekFile(global_table_offset);
    ReadWhole(colour_table_bytes);
    ScaleColourTable();
    std::uint8_t introducer = ReadOneByte();
    while (introducer == extension_introducer && !FileEnded) {
        SkipExtension();
        introducer = ReadOneByte();
    }
    if (!FileEnded) {
        ReadWhole(image_descriptor_bytes);
        if ((ReadBuffer[packed_byte_index] & local_table_flag) != 0) {
            ReadWhole(colour_table_bytes);
            ScaleColourTable();
        }
        ReadOneByte();  // the minimum code size: the data is always taken as 8-bit
    }
    OutputPosition = 0;
    if (!FileEnded) DecodeImageData();
    std::fill(PictureBuffer + OutputPosition, PictureBuffer + picture_bytes, std::uint8_t{0});
    CloseFile();
}

void ShowPicture(const char* name) {
    StoreName(name);
    DecodePicture();
    frame::UploadPalette(Palette);
    std::memcpy(pc::VideoMemory(), PictureBuffer, picture_bytes);
}

void LoadPicture(const char* name, std::uint8_t* dest) {
    StoreName(name);
    DecodePicture();
    frame::UploadPalette(Palette);
    std::memcpy(dest, PictureBuffer, picture_bytes);
}

}  // namespace noughts
