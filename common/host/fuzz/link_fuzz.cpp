// libFuzzer target: run links and packed runs from any bytes. The first byte says
// what the rest is: 0 a link's text, 1 a packed run (its checksum made right, so that
// the fuzzer reaches past it), 2 the deflated data of a link. Whatever is not
// refused must be a run that packs and links back to itself.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/host/links/zlib_deflate.h"
#include "common/host/run_binary.h"
#include "common/host/run_hash.h"

namespace {

void ExpectItsOwn(const host::Script& script) {
    const host::UnpackedRun again = host::UnpackRun(host::PackRun(script));
    if (!again.script || *again.script != script) __builtin_trap();
    const auto link = host::MakeLink("https://example.org/", script, host::ZlibDeflate());
    if (!link) return;
    const host::OpenedLink opened = host::OpenLink(*link, host::ZlibDeflate());
    if (!opened.script || *opened.script != script) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t what = data[0];
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    if (what == 0) {
        const host::OpenedLink opened = host::OpenLink(
            std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()),
            host::ZlibDeflate());
        if (opened.script) ExpectItsOwn(*opened.script);
    } else if (what == 1) {
        std::vector<std::uint8_t> packed(rest.begin(), rest.end());
        host::RunHash h(host::HashFunction::fnv1a);
        h.Add(packed);
        const auto sum = static_cast<std::uint32_t>(h.Value());
        for (int i = 0; i < 4; ++i) packed.push_back(static_cast<std::uint8_t>(sum >> (8 * i)));
        const host::UnpackedRun run = host::UnpackRun(packed);
        if (run.script) ExpectItsOwn(*run.script);
    } else if (what == 2) {
        const std::string link = "https://example.org/#run=1.noughts." + host::Base64Url(rest);
        const host::OpenedLink opened = host::OpenLink(link, host::ZlibDeflate());
        if (opened.script) ExpectItsOwn(*opened.script);
    }
    return 0;
}
