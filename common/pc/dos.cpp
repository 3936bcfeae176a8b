// The DOS entry, int 21h: 02h character output, 09h print string, 3Dh/3Eh/3Fh/42h
// files of the current directory, 40h write to standard output and error, 48h/49h
// memory blocks, 4Ch end program. File calls take disk time on the clock.
#include <cstring>
#include <string_view>

#include "common/pc/pc.h"

namespace pc {

namespace {

void Fail(Registers& r, DosError e) {
    r.carry = true;
    r.ax = static_cast<std::uint16_t>(e);
}

}  // namespace

void Pc::DosService(Registers& r) {
    Sync();
    r.carry = false;
    switch (r.ah()) {
        case 0x02: {
            char c = static_cast<char>(r.dx & 0xFF);
            WriteStandardOutput(std::string_view(&c, 1));
            break;
        }
        case 0x09: {
            const char* text = static_cast<const char*>(r.ds_dx);
            const char* end = static_cast<const char*>(std::memchr(text, '$', 65536));
            WriteStandardOutput(std::string_view(text, end != nullptr ? end - text : 0));
            break;
        }
        case 0x3D: {
            DiskTime(0);
            DosError e{};
            auto handle = files.Open(static_cast<const char*>(r.ds_dx), e);
            if (handle) {
                r.ax = *handle;
            } else {
                Fail(r, e);
            }
            break;
        }
        case 0x3E: {
            DiskTime(0);
            DosError e{};
            if (!files.Close(r.bx, e)) Fail(r, e);
            break;
        }
        case 0x3F: {
            DosError e{};
            auto n = files.Read(r.bx, static_cast<std::uint8_t*>(r.ds_dx), r.cx, e);
            DiskTime(n.value_or(0));
            if (n) {
                r.ax = *n;
            } else {
                Fail(r, e);
            }
            break;
        }
        case 0x40: {
            std::string_view bytes(static_cast<const char*>(r.ds_dx), r.cx);
            if (r.bx == 1) {
                WriteStandardOutput(bytes);
            } else if (r.bx == 2) {
                WriteStandardError(bytes);
            } else {
                Fail(r, DosError::InvalidHandle);
                break;
            }
            r.ax = r.cx;
            break;
        }
        case 0x42: {
            DiskTime(0);
            DosError e{};
            std::uint32_t offset = static_cast<std::uint32_t>(r.cx) << 16 | r.dx;
            if (r.al() != 0) {
                Fail(r, DosError::InvalidFunction);
            } else if (!files.Seek(r.bx, offset, e)) {
                Fail(r, e);
            } else {
                r.ax = r.dx;
                r.dx = r.cx;
            }
            break;
        }
        case 0x48: {
            std::uint32_t largest = 0;
            auto segment = dos_memory.Allocate(r.bx, largest);
            if (segment) {
                r.ax = *segment;
            } else {
                Fail(r, DosError::InsufficientMemory);
                r.bx = static_cast<std::uint16_t>(std::min<std::uint32_t>(largest, 0xFFFF));
            }
            break;
        }
        case 0x49:
            if (!dos_memory.Free(r.es)) Fail(r, DosError::InvalidBlock);
            break;
        case 0x4C:
            EndProgram(r.al());
        default:
            Fail(r, DosError::InvalidFunction);
            break;
    }
}

}  // namespace pc
