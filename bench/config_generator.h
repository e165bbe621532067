#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace kestrune::bench {

struct GeneratedConfig {
    std::size_t areas = 0;
    std::size_t lines = 0;
    std::uintmax_t bytes = 0;
};

// The types a configuration can name, as its type line gives them.
inline constexpr std::string_view FidoType = "Fido";
inline constexpr std::string_view QuickBbsType = "QuickBBS";

// A configuration as a board keeps it, CR LF line ends: the system and
// node lines, the echo areas (each an ECHO AREA line, one to three ECHO TO
// lines and a SECURITY line), then the inbound files path and the AKAs. Those
// last lines stand after the areas, so that the scans of CONFIG.DOG read the
// whole file like the area pass does: a "Fido" conversion reads it three
// times. The type line names `bbsType`.
GeneratedConfig WriteConfig(const std::filesystem::path& path, std::size_t areas,
                            std::string_view bbsType = FidoType);

// The same with as many areas as make the file at least `bytes` long. Written
// as it is generated, so a large file costs no memory.
GeneratedConfig WriteConfigOfSize(const std::filesystem::path& path, std::uintmax_t bytes);

}  // namespace kestrune::bench
