// The page and the desktop window give the PC the same keyboard: every key the
// window's table sends, the page's sends too, and no other.
#include <SDL_scancode.h>
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "common/host/web/web_keys.h"
#include "common/host/window/scancodes.h"

namespace host {
namespace {

TEST(Set1KeyOfCode, SendsTheKeysOfTheDesktopWindow) {
    std::set<std::pair<int, bool>> window_keys;
    for (int s = 0; s < SDL_NUM_SCANCODES; ++s)
        if (auto key = Set1Key(static_cast<SDL_Scancode>(s)))
            window_keys.insert({key->make, key->extended});
    std::set<std::pair<int, bool>> page_keys;
    for (const CodeKey* e = CodeKeysBegin(); e != CodeKeysEnd(); ++e)
        page_keys.insert({e->key.make, e->key.extended});
    for (const auto& [make, extended] : window_keys)
        EXPECT_TRUE(page_keys.contains({make, extended})) << "the page lacks " << make << extended;
    for (const auto& [make, extended] : page_keys)
        EXPECT_TRUE(window_keys.contains({make, extended}))
            << "the window lacks " << make << extended;
}

}  // namespace
}  // namespace host
