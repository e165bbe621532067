/*
 * Writes made-up mail processor configurations for the benchmarks and reports the areas, lines and
 * bytes of each. Both public functions go through Generate, which puts the system lines, then
 * areas for as long as the caller's condition asks for more, then the node lines. PutLine does the
 * writing and counting for all of them, so that condition can read the size so far. Nothing is
 * random: equal arguments give equal files.
 */
#include "bench/config_generator.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace kestrune::bench {

namespace {

constexpr std::array<std::string_view, 12> Topics = {
    "TECHTALK", "CHATTER", "FORSALE", "DOS_PROG", "HAM_RADIO", "WX_REPORT",
    "BBS_ADS",  "GAMES",   "PYTHON",  "SYSOPS",   "MODEMS",    "NETMAIL_ADM",
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

struct Output {
    std::unique_ptr<std::FILE, FileCloser> file;
    std::string path;
    std::size_t lines = 0;
    std::uintmax_t bytes = 0;
};

// The reason comes from errno, so call this straight after the failed call, before anything else
// can change it.
[[noreturn]] void Fail(const Output& out, const char* what) {
    throw std::system_error(errno, std::generic_category(), std::string(what) + " " + out.path);
}

void PutLine(Output& out, std::string_view text) {
    constexpr std::string_view LineEnd = "\r\n";
    if (std::fwrite(text.data(), 1, text.size(), out.file.get()) != text.size() ||
        std::fwrite(LineEnd.data(), 1, LineEnd.size(), out.file.get()) != LineEnd.size()) {
        Fail(out, "writing");
    }
    ++out.lines;
    // Line ends count too, and the "wb" mode translates nothing, so this stays the file's size;
    // the plain read benchmark compares against it.
    out.bytes += text.size() + LineEnd.size();
}

void PutSystemLines(Output& out, std::string_view bbsType) {
    PutLine(out, "; Mail processor configuration of The Harbor Light");
    PutLine(out, "SYSTEM NAME The Harbor Light BBS");
    PutLine(out, "SYSOP NAME    Pat Example");
    // The type stands from column 20.
    PutLine(out, std::string("BBS TYPE           ").append(bbsType));
    PutLine(out, "ZONE 1");
    PutLine(out, "NET 234");
    PutLine(out, "NODE 56");
    PutLine(out, "NETWORK MAIL PATH  C:\\MAIL\\");
    PutLine(out, ";");
}

// Areas differ in their number of links and of addresses per link, as a
// board's areas do.
void PutArea(Output& out, std::size_t index) {
    // Index 4 gives HAM_RADIO5 in C:\ECHO\HAM_RA5\, two links (1 + 4 % 3) with nodes 128 and 129,
    // then 131, 132 and 133, and SECURITY 50.
    const std::string_view topic = Topics[index % Topics.size()];
    const std::string number = std::to_string(index + 1);
    std::string line = "ECHO AREA ";
    line.append(number).append(" ").append(topic).append(number);
    line.append(" C:\\ECHO\\").append(topic.substr(0, 6)).append(number).append("\\");
    PutLine(out, line);
    const std::size_t links = 1 + index % 3;
    for (std::size_t link = 0; link < links; ++link) {
        line = "ECHO TO  ";
        const std::size_t addresses = 1 + (index + link) % 3;
        for (std::size_t address = 0; address < addresses; ++address) {
            line.append(" 1:234/").append(
                std::to_string(100 + (index * 7 + link * 3 + address) % 400));
        }
        PutLine(out, line);
    }
    PutLine(out, "SECURITY " + std::to_string(10 * (1 + index % 5)));
}

void PutNodeLines(Output& out) {
    PutLine(out, ";");
    PutLine(out, "INBOUND FILES PATH C:\\INBOUND\\");
    PutLine(out, "ALIAS 1:234/56");
    PutLine(out, "ALIAS 1:234/57");
    PutLine(out, "ALIAS 2:500/10");
    PutLine(out, "ALIAS 21:1/150");
}

GeneratedConfig Generate(const std::filesystem::path& path, std::string_view bbsType,
                         const std::function<bool(const Output&, std::size_t)>& wantsMore) {
    Output out{.file = std::unique_ptr<std::FILE, FileCloser>(std::fopen(path.c_str(), "wb")),
               .path = path.string()};
    if (!out.file) {
        Fail(out, "creating");
    }
    PutSystemLines(out, bbsType);
    std::size_t areas = 0;
    while (wantsMore(out, areas)) {
        PutArea(out, areas++);
    }
    PutNodeLines(out);
    // Buffered text may reach the disk only now, so a full disk can first show here. The pointer
    // is released first, or its deleter would close the file a second time.
    if (std::fclose(out.file.release()) != 0) {
        Fail(out, "closing");
    }
    return {.areas = areas, .lines = out.lines, .bytes = out.bytes};
}

}  // namespace

GeneratedConfig WriteConfig(const std::filesystem::path& path, std::size_t areas,
                            std::string_view bbsType) {
    return Generate(path, bbsType,
                    [&](const Output&, std::size_t written) { return written < areas; });
}

GeneratedConfig WriteConfigOfSize(const std::filesystem::path& path, std::uintmax_t bytes) {
    // The size is tested before each area: the last area may overshoot it, and the node lines come
    // on top. A size the system lines already reach gives no areas.
    return Generate(path, FidoType,
                    [&](const Output& out, std::size_t) { return out.bytes < bytes; });
}

}  // namespace kestrune::bench
