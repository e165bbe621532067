#pragma once

#include <cstdint>

namespace kestrune {

// A PC key: character code and scan code. An extended key has code 0 and a
// non-zero scan code; {0, 0} is the break key, returned when the interrupt
// signal ends a wait.
struct PcKey {
    std::uint8_t code;
    std::uint8_t scan;
};

}  // namespace kestrune
