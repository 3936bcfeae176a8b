// The clip a run records.
#include "common/host/clips.h"

namespace host {

std::optional<ClipRecorder::Span> ClipRecorder::End(std::optional<std::uint64_t> refreshes_so_far) {
    if (!first_) return std::nullopt;
    const std::uint64_t first = *first_;
    first_.reset();
    // A clip begun after 10 refreshes has first 11: ended at 10 it held none, at 11 it holds one.
    if (refreshes_so_far && *refreshes_so_far < first) return std::nullopt;
    return Span{first, refreshes_so_far};
}

}  // namespace host
