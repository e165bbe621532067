#include "console/screen.h"

namespace kestrune {

Screen Video;
ConsoleState Console;

}  // namespace kestrune
