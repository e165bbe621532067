#include "bench/fido_conversion.h"

#include <stdexcept>

#include "convert/bbs_types.h"
#include "convert/conversion.h"
#include "convert/data_files.h"
#include "convert/outputs.h"

namespace kestrune::bench {

void ConvertFido() {
    // Each run starts with a state of its own, and reads the type as a run
    // does: that readies the node file's searches.
    Conversion conversion{std::string(ConfigName)};
    RunFindings findings{.type = ReadTypeForOutputs(conversion), .areaList = std::nullopt};
    if (findings.type != TypeNamed("Fido")) {
        throw std::runtime_error("the configuration is not a \"Fido\" one");
    }
    DiskTarget disk;
    ConvertOutputs(conversion, findings, disk);
}

}  // namespace kestrune::bench
