// DOS file handles on the current directory: 3Dh open (read only), 42h set position,
// 3Fh read, 3Eh close. A file is read whole at open; reads then copy from it.
#include <algorithm>
#include <cstring>

#include "common/pc/dos.h"

namespace pc {

bool DosFiles::NameStaysInFolder(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // Path separators and the drive colon are refused anywhere in the name, so both "SUB\A.DAT"
    // and "C:A.DAT" fail before the source is asked.
    return name.find_first_of("/\\:") == std::string_view::npos;
}

std::optional<std::uint16_t> DosFiles::Open(std::string_view name, DosError& error) {
    if (source == nullptr || !NameStaysInFolder(name)) {
        error = DosError::FileNotFound;
        return std::nullopt;
    }
    // The lowest free slot is taken, so a closed handle's number is soon used again. Looking
    // before the load means a full table reads no file.
    auto slot = std::find_if(files.begin(), files.end(), [](const OpenFile& f) { return !f.open; });
    if (slot == files.end()) {
        error = DosError::TooManyOpenFiles;
        return std::nullopt;
    }
    auto data = source->Load(name);
    if (!data) {
        error = DosError::FileNotFound;
        return std::nullopt;
    }
    // The slot is filled only once the load has succeeded, so a missing file leaves it free. The
    // first slot gives handle 5, the last 19.
    slot->data = std::move(*data);
    slot->position = 0;
    slot->open = true;
    return static_cast<std::uint16_t>(dos_first_file_handle + (slot - files.begin()));
}

// The common check behind seek, read and close: a number outside the file handles, or one whose
// slot is closed, gives null, which the callers report as InvalidHandle.
DosFiles::OpenFile* DosFiles::Find(std::uint16_t handle) {
    if (handle < dos_first_file_handle || handle >= dos_first_file_handle + dos_file_handles)
        return nullptr;
    OpenFile& f = files[handle - dos_first_file_handle];
    return f.open ? &f : nullptr;
}

bool DosFiles::Seek(std::uint16_t handle, std::uint32_t offset, DosError& error) {
    OpenFile* f = Find(handle);
    if (f == nullptr) {
        error = DosError::InvalidHandle;
        return false;
    }
    f->position = offset;  // past the end is allowed; reads there return 0 bytes
    return true;
}

std::optional<std::uint16_t> DosFiles::Read(std::uint16_t handle, std::uint8_t* buffer,
                                            std::uint16_t count, DosError& error) {
    OpenFile* f = Find(handle);
    if (f == nullptr) {
        error = DosError::InvalidHandle;
        return std::nullopt;
    }
    // The comparison comes before the subtraction because a seek may have left the position past
    // the end, where the unsigned difference would wrap. With 100 bytes of data, position 90 and a
    // count of 32, 10 bytes are copied and the next read returns 0.
    std::uint32_t left =
        f->position < f->data.size() ? static_cast<std::uint32_t>(f->data.size()) - f->position : 0;
    auto n = static_cast<std::uint16_t>(std::min<std::uint32_t>(left, count));
    if (n > 0) std::memcpy(buffer, f->data.data() + f->position, n);
    f->position += n;
    return n;
}

// Resetting the slot drops the file's data and marks it free, so closing the same handle twice
// fails the second time unless it was opened again in between.
bool DosFiles::Close(std::uint16_t handle, DosError& error) {
    OpenFile* f = Find(handle);
    if (f == nullptr) {
        error = DosError::InvalidHandle;
        return false;
    }
    *f = {};
    return true;
}

int DosFiles::OpenCount() const {
    return static_cast<int>(
        std::count_if(files.begin(), files.end(), [](const OpenFile& f) { return f.open; }));
}

}  // namespace pc
