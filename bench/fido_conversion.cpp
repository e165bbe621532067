#include "bench/fido_conversion.h"

#include "convert/bbs_types.h"
#include "convert/conversion.h"
#include "convert/data_files.h"
#include "convert/outputs.h"

namespace kestrune::bench {

void ConvertFido() {
    // Each run starts with a state of its own.
    Conversion conversion{std::string(ConfigName)};
    RunFindings findings{.type = &BbsTypes[0], .areaList = std::nullopt};
    DiskTarget disk;
    ConvertOutputs(conversion, findings, disk);
}

}  // namespace kestrune::bench
