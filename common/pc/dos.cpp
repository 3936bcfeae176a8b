// DOS's int 21h service: 02h character output, 09h print string, 3Dh/3Eh/3Fh/42h
// files of the current directory, 40h write to standard output and error, 48h/49h
// memory blocks, 4Ch end program. File calls take disk time on the clock.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "common/pc/pc.h"

namespace pc {

namespace {

void Fail(Registers& r, DosError e) {
    r.carry = true;
    r.ax = static_cast<std::uint16_t>(e);
}

// Console output goes to the text screen at the cursor, as DOS's CON does through the
// BIOS, and to the host's standard output.
void Console(Pc& pc, std::string_view bytes) {
    for (char c : bytes) pc.vga.text.Teletype(static_cast<std::uint8_t>(c));
    pc.StandardOutput(bytes);
}

}  // namespace

void InstallDos(Pc& pc) {
    pc.InstallService(0x21, DosService);
}

void DosService(Pc& pc, Registers& r) {
    r.carry = false;
    switch (r.ah()) {
        case 0x02: {
            char c = static_cast<char>(r.dx & 0xFF);
            Console(pc, std::string_view(&c, 1));
            break;
        }
        case 0x09: {
            const char* text = static_cast<const char*>(r.ds_dx);
            const char* end = static_cast<const char*>(std::memchr(text, '$', 65536));
            Console(pc, std::string_view(text, end != nullptr ? end - text : 0));
            break;
        }
        case 0x3D: {
            pc.DiskTime(0);
            DosError e{};
            auto handle = pc.files.Open(static_cast<const char*>(r.ds_dx), e);
            if (handle) {
                r.ax = *handle;
            } else {
                Fail(r, e);
            }
            break;
        }
        case 0x3E: {
            pc.DiskTime(0);
            DosError e{};
            if (!pc.files.Close(r.bx, e)) Fail(r, e);
            break;
        }
        case 0x3F: {
            DosError e{};
            auto n = pc.files.Read(r.bx, static_cast<std::uint8_t*>(r.ds_dx), r.cx, e);
            pc.DiskTime(n.value_or(0));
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
                Console(pc, bytes);
            } else if (r.bx == 2) {
                pc.StandardError(bytes);
            } else {
                // Writing to files is not modelled; the handle cannot be open for writing.
                Fail(r, DosError::InvalidHandle);
                break;
            }
            r.ax = r.cx;
            break;
        }
        case 0x42: {
            pc.DiskTime(0);
            DosError e{};
            std::uint32_t offset = static_cast<std::uint32_t>(r.cx) << 16 | r.dx;
            if (r.al() != 0) {
                pc.ReportUnmodelled(FunctionName(0x21, 0x42) + " method " + std::to_string(r.al()));
                Fail(r, DosError::InvalidFunction);
            } else if (!pc.files.Seek(r.bx, offset, e)) {
                Fail(r, e);
            } else {
                r.ax = r.dx;
                r.dx = r.cx;
            }
            break;
        }
        case 0x48: {
            std::uint32_t largest = 0;
            auto segment = pc.dos_memory.Allocate(r.bx, largest);
            if (segment) {
                r.ax = *segment;
            } else {
                Fail(r, DosError::InsufficientMemory);
                r.bx = static_cast<std::uint16_t>(std::min<std::uint32_t>(largest, 0xFFFF));
            }
            break;
        }
        case 0x49:
            if (!pc.dos_memory.Free(r.es)) Fail(r, DosError::InvalidBlock);
            break;
        case 0x4C:
            pc.EndProgram(r.al());
        default:
            pc.ReportUnmodelled(FunctionName(0x21, r.ah()));
            Fail(r, DosError::InvalidFunction);
            break;
    }
}

}  // namespace pc
