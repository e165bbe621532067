#pragma once

#include "textfile/text_file.h"
#include "textutil/short_string.h"

namespace kestrune {

// Shared by the run sequence and the writers for the whole run. Each writer
// binds and opens CfgFile and OutFile itself and leaves them open; the run
// sequence closes them after each output step.
extern TextFile CfgFile;
extern TextFile OutFile;
// The last line read from CfgFile.
extern ShortString Line;
// Stored by the message-path area pass, written into CONFIG.DOG.
extern ShortString MailPath;
// A scan met its keyword.
extern bool Found;

}  // namespace kestrune
