#include <cerrno>
#include <ctime>

#include "console/console.h"
#include "console/streams.h"

namespace kestrune {

void PauseMs(std::uint16_t milliseconds) {
    if (milliseconds == 0) {
        return;
    }
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1'000'000;
    if (deadline.tv_nsec >= 1'000'000'000) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1'000'000'000;
    }
    // An absolute deadline lets a signal (a resize) interrupt the sleep
    // without lengthening or shortening it; the break ends it at once.
    do {
        BreakTest();
    } while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR);
}

}  // namespace kestrune
