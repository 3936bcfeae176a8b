// A recorded run (any script) in a compact binary form, the body of a run link. It
// holds the script exactly: what shapes the run, the files, every event at its exact
// microsecond, the checks and the end. Events are packed as a kind byte and varints:
// the time as the difference from the event before, a pointer position as the step
// from the last one. The form starts with a magic and its version and ends with a
// checksum, so a damaged or foreign body is refused whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/host/input_script.h"

namespace host {

// The version of the binary form, which a run link also carries in the clear.
inline constexpr std::uint32_t run_binary_version = 1;
// Bytes that open every packed run: a zero, so that no text script starts so, and "M13".
inline constexpr std::uint8_t run_binary_magic[4] = {0x00, 'M', '1', '3'};
// The largest packed run that is unpacked: more than a browser's address can hold, and
// many hours of a game played with the mouse. A link that would unpack to more is
// refused before it fills the memory.
inline constexpr std::size_t largest_packed_run_bytes = 4u << 20;

std::vector<std::uint8_t> PackRun(const Script& script);

// Whether `bytes` begin as a packed run does (of any version).
bool LooksPacked(std::span<const std::uint8_t> bytes);

struct UnpackedRun {
    std::optional<Script> script;
    // Why there is no script: a plain phrase ("its checksum does not match").
    std::string error;
    // The version of a packed run of another version, whose error says so.
    std::optional<std::uint64_t> other_version;
};

// The script that `bytes` hold. It is refused unless every field is whole and in its
// range, the checksum matches, nothing follows, and the script reads back the same
// from its text: a packed run can hold only what a text script can.
UnpackedRun UnpackRun(std::span<const std::uint8_t> bytes);

}  // namespace host
