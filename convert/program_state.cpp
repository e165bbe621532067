/*
 * Defines shared state: two files, a line, a path, a flag.
 */
#include "convert/program_state.h"

namespace kestrune {

TextFile CfgFile;
TextFile OutFile;
ShortString Line;
ShortString MailPath;
bool Found = false;

}  // namespace kestrune
