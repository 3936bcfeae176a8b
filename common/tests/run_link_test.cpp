// Runs as links: a script packed and linked comes back exactly, every kind of event
// and setting included; a link that is cut short, changed, of another version, or
// that would unpack to more than a run holds is refused with its reason and never
// gives another run; base64url is RFC 4648's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/host/input_script.h"
#include "common/host/links/link_codec.h"
#include "common/host/links/zlib_deflate.h"
#include "common/host/run_binary.h"
#include "common/host/script_text.h"

namespace {

const host::LinkDeflate& zlib = host::ZlibDeflate();

// A recording with everything a script can say, some of it at the ends of its ranges.
const char* const full_recording = R"(program noughts
recorded-by mode13 0.1.0
hash xxh64
set time 23:59:59.99
set disk-speed instant
set heap 4294967295
set dos-memory 655360
set frames 4205
file 3TCHOOSE.GIF 4e66a5e03754a1ca
file MISSING.GIF missing
@0 check 0000000000000000
@571900us mouse to 160 100
@572000us mouse to 0 0
@572000us mouse to 2147483647 2147483647
@70 check 577c2482cf69949c
@2954817us mouse down right
@2954818us mouse up middle
@2954819us mouse down left
@2954819us mouse move -2147483648 2147483647
@3000000us key down Esc
@3000000us key up GreyHome
@3000001us key down 0x7F
@3000002us key up 0xE001
@1000000000 check ffffffffffffffff
@2000000000000000us quit
@12345678us end refresh 865 status 255 output 89abcdef01234567 picture 0123456789abcdef
)";

host::Script Parsed(const std::string& text) {
    host::Script script = host::ParseScript(text);
    EXPECT_TRUE(script.errors.empty()) << script.errors.front().message;
    return script;
}

std::string LinkOf(const host::Script& script) {
    const auto link = host::MakeLink("https://example.org/mode13/", script, zlib);
    EXPECT_TRUE(link.has_value());
    return link.value_or("");
}

TEST(RunLink, EveryScriptComesBackExactly) {
    const std::string cases[] = {
        full_recording,
        // Nothing but the program.
        "program plasma\n",
        // A recording that names the hash it was made with before there was the line.
        "program plasma\nhash fnv1a\n@70 check 0123456789abcdef\n",
        // Events out of time order, as a person may write them, and a tap.
        "program spin\n@900ms key tap Enter\n@10 key down Insert\n@5 mouse move 3 -4\n",
        // An end before the last event, and no settings.
        "program fire\n@5000us quit\n@4000us end refresh 1 status 0 output 0000000000000001 "
        "picture 0000000000000002\n",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        const host::Script script = Parsed(text);
        const host::UnpackedRun packed = host::UnpackRun(host::PackRun(script));
        ASSERT_TRUE(packed.script.has_value()) << packed.error;
        EXPECT_TRUE(*packed.script == script);
        const host::OpenedLink linked = host::OpenLink(LinkOf(script), zlib);
        ASSERT_TRUE(linked.script.has_value()) << linked.error;
        EXPECT_TRUE(*linked.script == script);
        // And its text is the script again.
        EXPECT_TRUE(Parsed(host::ScriptText(script)) == script);
    }
}

TEST(RunLink, TheLinkStartsWithTheSiteTheVersionAndTheProgram) {
    const std::string link = LinkOf(Parsed(full_recording));
    EXPECT_EQ(link.rfind("https://example.org/mode13/#run=1.noughts.", 0), 0u) << link;
    EXPECT_TRUE(host::LooksLikeLink(link));
    // A script that names no program has no link: the page would not know what to load.
    EXPECT_FALSE(host::MakeLink("https://example.org/", Parsed("@5 quit\n"), zlib).has_value());
}

// Whatever is done to a link, it gives its own run or none.
void ExpectRefusedOrTheSame(const std::string& link, const host::Script& script) {
    const host::OpenedLink opened = host::OpenLink(link, zlib);
    if (opened.script) {
        EXPECT_TRUE(*opened.script == script) << link;
    } else {
        EXPECT_FALSE(opened.error.empty());
    }
}

TEST(RunLink, EveryCutOfALinkIsRefused) {
    const host::Script script = Parsed(full_recording);
    const std::string link = LinkOf(script);
    const std::size_t data = link.rfind('.') + 1;
    for (std::size_t size = 0; size < link.size(); ++size) {
        const host::OpenedLink opened = host::OpenLink(link.substr(0, size), zlib);
        EXPECT_FALSE(opened.script.has_value()) << "cut at " << size;
        if (size > data) {
            EXPECT_TRUE(opened.error.starts_with("is damaged: ")) << opened.error;
        }
    }
}

TEST(RunLink, EveryChangedCharacterGivesTheSameRunOrNone) {
    const host::Script script = Parsed(full_recording);
    const std::string link = LinkOf(script);
    int refused = 0;
    for (std::size_t at = link.find('#'); at < link.size(); ++at) {
        for (char c : {'A', 'z', '7', '-', '_', '.', '!', '%'}) {
            if (link[at] == c) continue;
            std::string changed = link;
            changed[at] = c;
            ExpectRefusedOrTheSame(changed, script);
            refused += host::OpenLink(changed, zlib).script ? 0 : 1;
        }
    }
    EXPECT_GT(refused, 0);
}

TEST(RunLink, EachDamageIsToldForWhatItIs) {
    const host::Script script = Parsed(full_recording);
    const std::string link = LinkOf(script);
    const std::size_t data = link.rfind('.') + 1;
    std::string replaced = link;
    replaced.replace(link.find("1.noughts"), 9, "1.plasma");
    // A change inside the packed run, which deflate carries as any other bytes.
    std::vector<std::uint8_t> packed = host::PackRun(script);
    packed[packed.size() / 2] ^= 0x01;
    const std::string changed = link.substr(0, data) + host::Base64Url(zlib.deflate(packed));
    struct Case {
        std::string link;
        const char* error;
    };
    const Case cases[] = {
        {"https://example.org/#run=2.noughts." + link.substr(data),
         "is of format 2, made by another version of mode13: this one reads format 1"},
        {"https://example.org/#run=x.noughts." + link.substr(data),
         "is damaged: it does not go on #run=VERSION.PROGRAM.DATA"},
        {"https://example.org/#run=1.NOUGHTS." + link.substr(data),
         "is damaged: it does not go on #run=VERSION.PROGRAM.DATA"},
        {"https://example.org/#run=1.noughts",
         "is damaged: it does not go on #run=VERSION.PROGRAM.DATA"},
        {link.substr(0, data) + "abc!" + link.substr(data + 4),
         "is damaged: it holds characters that no link holds"},
        {link.substr(0, data + 5), "is damaged: it is cut short"},
        {link.substr(0, data + 8),
         "is damaged: its data does not unpack (it is cut short or changed)"},
        // A deflate stream and then more.
        {link + "AAAA", "is damaged: its data does not unpack (it is cut short or changed)"},
        {replaced, "is damaged: it names plasma but holds a run of noughts"},
        {changed, "is damaged: its checksum does not match"},
        {"https://example.org/", "is not a run link: it has no #run="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const host::OpenedLink opened = host::OpenLink(c.link, zlib);
        EXPECT_FALSE(opened.script.has_value());
        EXPECT_EQ(opened.error, c.error);
    }
}

// The packed form of `bytes` with its checksum made right, as a forger would.
std::vector<std::uint8_t> Resummed(std::vector<std::uint8_t> bytes) {
    EXPECT_GE(bytes.size(), 8u);
    bytes.erase(bytes.end() - 4, bytes.end());
    const std::uint64_t fnv_offset = 0xCBF29CE484222325ull, fnv_prime = 0x100000001B3ull;
    std::uint64_t h = fnv_offset;
    for (std::uint8_t b : bytes) h = (h ^ b) * fnv_prime;
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(h >> (8 * i)));
    return bytes;
}

TEST(RunLink, APackedRunHoldsOnlyWhatAScriptCanSay) {
    const host::Script base = Parsed("program noughts\n@5 key down Esc\n@6 mouse to 1 2\n");
    struct Case {
        const char* what;
        host::Script script;
    };
    std::vector<Case> cases;
    auto with = [&](const char* what, auto change) {
        host::Script s = base;
        change(s);
        cases.push_back({what, s});
    };
    with("a key of make code 0", [](host::Script& s) { s.events[0].scancode = 0; });
    with("a key past 0x7F", [](host::Script& s) { s.events[0].scancode = 0x80; });
    with("a pointer left of the screen", [](host::Script& s) { s.events[1].x = -1; });
    with("a time past what a script can name",
         [](host::Script& s) { s.events[1].time_us = 1ull << 62; });
    with("a program over two lines", [](host::Script& s) { s.program = "nou\nghts"; });
    with("a file with a space", [](host::Script& s) { s.files.push_back({"A B", std::nullopt}); });
    with("DOS memory past 640 KB", [](host::Script& s) { s.settings.dos_memory = 655361; });
    with("no frames", [](host::Script& s) { s.settings.frames = 0; });
    with("a time of day past midnight",
         [](host::Script& s) { s.settings.time_of_day_cs = 24 * 360000; });
    with("a check past the last refresh", [](host::Script& s) { s.checks[2'000'000'000] = 1; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const host::UnpackedRun run = host::UnpackRun(host::PackRun(c.script));
        EXPECT_FALSE(run.script.has_value());
        EXPECT_EQ(run.error, "it does not hold a run");
    }
}

TEST(RunLink, APackedRunIsWholeAndOfItsVersion) {
    const std::vector<std::uint8_t> packed = host::PackRun(Parsed(full_recording));
    ASSERT_TRUE(host::UnpackRun(packed).script.has_value());
    std::vector<std::uint8_t> other_version = packed;
    other_version[4] = 2;
    std::vector<std::uint8_t> longer = packed;
    longer.insert(longer.end() - 4, 0x00);
    // The count of files of a run that names its program alone, after the magic, the
    // version, what is given and the name: 0 written in two bytes.
    std::vector<std::uint8_t> overlong = host::PackRun(Parsed("program noughts\n"));
    overlong.insert(overlong.begin() + 14, 0x80);
    // The hash of the checks, after the magic, the version, what is given (two bytes now)
    // and the program's name: one this mode13 does not know.
    std::vector<std::uint8_t> unknown_hash = host::PackRun(Parsed("program noughts\nhash xxh64\n"));
    ASSERT_EQ(unknown_hash[15], 1) << "XXH64's number";
    unknown_hash[15] = 2;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* error;
    };
    const Case cases[] = {
        {"cut short", {packed.begin(), packed.end() - 1}, "its checksum does not match"},
        {"only the magic", {packed.begin(), packed.begin() + 4}, "it is cut short"},
        {"a byte changed",
         [&] {
             auto b = packed;
             b[b.size() / 2] ^= 0x10;
             return b;
         }(),
         "its checksum does not match"},
        {"another version", Resummed(other_version),
         "it is of format 2, and this mode13 reads format 1"},
        {"a byte more", Resummed(longer), "it does not hold a run"},
        {"a number longer than it need be", Resummed(overlong), "it does not hold a run"},
        {"a hash this mode13 does not know", Resummed(unknown_hash), "it does not hold a run"},
        {"not the magic", {'p', 'r', 'o', 'g'}, "it is not a packed run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const host::UnpackedRun run = host::UnpackRun(c.bytes);
        EXPECT_FALSE(run.script.has_value());
        EXPECT_EQ(run.error, c.error);
    }
}

TEST(RunLink, ALinkThatWouldUnpackToMoreThanARunIsRefused) {
    // Deflate packs zeros a thousand to one: a small link, a large run.
    const std::vector<std::uint8_t> zeros(host::largest_packed_run_bytes + 1, 0);
    const std::string bomb =
        "https://example.org/#run=1.noughts." + host::Base64Url(zlib.deflate(zeros));
    EXPECT_LT(bomb.size(), 16'000u);
    const host::OpenedLink opened = host::OpenLink(bomb, zlib);
    EXPECT_FALSE(opened.script.has_value());
    EXPECT_EQ(opened.error,
              "is refused: it would unpack to more than 4 MiB, more than any run holds");
    std::vector<std::uint8_t> out;
    EXPECT_EQ(zlib.inflate(zlib.deflate(zeros), 1000, out), host::LinkDeflate::Inflated::TooLarge);
    EXPECT_LE(out.size(), 1000u);
}

TEST(RunLink, Base64UrlIsRfc4648s) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},           {"f", "Zg"},          {"fo", "Zm8"},          {"foo", "Zm9v"},
        {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xbf", "-_-_"},
    };
    for (const auto& [plain, encoded] : vectors) {
        const std::string text = plain;
        const std::vector<std::uint8_t> bytes(text.begin(), text.end());
        EXPECT_EQ(host::Base64Url(bytes), encoded);
        EXPECT_EQ(host::FromBase64Url(encoded), bytes);
    }
    // Padding, the other alphabet's characters, a lone character, bits left over.
    for (const char* refused : {"Zg==", "+/+/", "Z", "Zh", "Zm9"})
        EXPECT_FALSE(host::FromBase64Url(refused).has_value()) << refused;
    EXPECT_TRUE(host::FromBase64Url("Zm8").has_value());
}

TEST(RunLink, SitesAndLinksAreToldApart) {
    for (const char* site : {"https://example.org/mode13/", "http://127.0.0.1:8013/",
                             "file:///home/me/site/index.html", "https://x.org/?program=a"})
        EXPECT_FALSE(host::CheckLinkSite(site).has_value()) << site;
    for (const char* site : {"", "example.org", "://x", "https://", "https://x.org/#top",
                             "https://x.org/a b", "1http://x.org/"})
        EXPECT_TRUE(host::CheckLinkSite(site).has_value()) << site;
    EXPECT_TRUE(host::LooksLikeLink("#run=1.plasma.AA"));
    EXPECT_FALSE(host::LooksLikeLink("@5 quit # #run=1"));
    EXPECT_FALSE(host::LooksLikeLink("https://example.org/"));
}

}  // namespace
