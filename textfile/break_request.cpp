/*
 * Keeps the break request in one process-wide flag, of the type a signal handler may set.
 */
#include "textfile/break_request.h"

#include <csignal>

namespace kestrune {

namespace {

volatile std::sig_atomic_t Requested = 0;

}  // namespace

void RequestBreak() noexcept {
    Requested = 1;
}

bool BreakRequested() noexcept {
    return Requested != 0;
}

void ClearBreak() noexcept {
    Requested = 0;
}

}  // namespace kestrune
