#pragma once

#include <string>

namespace kestrune::test {

// A "Fido" configuration with a header, a mail path, two areas, a zone and
// aliases.
inline const std::string FidoConfig =
    "SYSTEM NAME The Test Board\r\n"
    "SYSOP NAME    Sam Example\r\n"
    "BBS TYPE           Fido\r\n"
    "ZONE 1\r\n"
    "NET 100\r\n"
    "NODE 250\r\n"
    "NETWORK MAIL PATH  C:\\MAIL\\\r\n"
    "INBOUND FILES PATH C:\\IN\\\r\n"
    "ALIAS 1:100/250\r\n"
    "ALIAS 1:100/251\r\n"
    "ECHO AREA 1 TECH C:\\ECHO\\TECH\\\r\n"
    "ECHO TO   100/201\r\n"
    "ECHO AREA 2 CHAT C:\\ECHO\\CHAT\\\r\n";

inline const std::string QuickConfig =
    "BBS TYPE           QuickBBS\r\n"
    "ECHO AREA 7 TECH C:\\ECHO\\TECH\\\r\n"
    "ECHO TO 100/201\r\n"
    "SECURITY 10\r\n";

// No BBS type: every line's type text is off by its letter case or a
// trailing blank.
inline const std::string UntypedConfig =
    "SYSTEM NAME x\r\n"
    "BBS TYPE           fido\r\n"
    "BBS TYPE           QuickBBS \r\n"
    "ECHO AREA 1 A C:\\A\\\r\n";

// Files a run finds in its way.
inline const std::string OldAreas = "old area list\r\n";
inline const std::string OldConfig = "old node file\r\n";

// Area blocks "ECHO AREA n AREAn C:\ECHO\An\" for n from 0, each forwarded
// by one ECHO TO line.
[[nodiscard]] inline std::string EchoAreas(int count, const std::string& forwardedTo) {
    std::string areas;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        areas += "ECHO AREA " + n + " AREA" + n + " C:\\ECHO\\A" + n + "\\\r\nECHO TO " +
                 forwardedTo + "\r\n";
    }
    return areas;
}

// FidoConfig with 200 more areas: an area list of some 15 KB, for a disk
// that fills while it is written.
[[nodiscard]] inline std::string LargeFidoConfig() {
    return FidoConfig + EchoAreas(200, "100/1 100/2 100/3");
}

// A "QuickBBS" configuration with this many areas: a large one takes a
// while to write, so that a signal sent once "Creating  Areas.bbs" shows
// arrives while its list is written, even in a release build.
[[nodiscard]] inline std::string QuickConfigWithAreas(int areas) {
    return "BBS TYPE           QuickBBS\r\n" + EchoAreas(areas, "100/1");
}

}  // namespace kestrune::test
