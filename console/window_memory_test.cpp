/*
 * Makes a chosen allocation inside OpenWindow fail and checks that the run error is raised and the
 * console is left as it was. The replaced forms of operator new go through two helpers that share
 * one countdown, and the forms of operator delete all end in free. The test sets the countdown
 * just before the open and puts it back to 0 before gtest needs memory for its messages.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "console/screen.h"
#include "console/test_console.h"
#include "console/windows.h"
#include "textfile/run_error.h"

// This test replaces the program's allocation functions so that it can make
// the heap run out at a chosen allocation. Every form is replaced, so that
// whatever allocates also frees with the same functions.
namespace {

// Counts down the allocations still allowed; 0 lets every one through.
std::size_t allocationsLeft = 0;

// Started at 2, the countdown drops to 1 and the first call gets memory; the second drops it to 0
// and gets null. As 0 also means no limit, exactly one allocation fails and those after it
// succeed, including what raising the error may need.
void* Allocate(std::size_t size) {
    if (allocationsLeft != 0 && --allocationsLeft == 0) {
        return nullptr;
    }
    // malloc may return null for size 0, which the callers would take for a heap that has run out.
    return std::malloc(size == 0 ? 1 : size);
}

// Over-aligned requests use up the same countdown as plain ones.
void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
    if (allocationsLeft != 0 && --allocationsLeft == 0) {
        return nullptr;
    }
    const auto align = static_cast<std::size_t>(alignment);
    // The size is rounded up to a multiple of the alignment, as aligned_alloc may require: 20
    // bytes at alignment 16 become 32.
    return std::aligned_alloc(align, (size + align - 1) / align * align);
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* block = Allocate(size)) {
        return block;
    }
    // This is the exception OpenWindow catches and turns into a run error.
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
// The nothrow forms hand the null on to the caller instead of throwing.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    if (void* block = AllocateAligned(size, alignment)) {
        return block;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return operator new(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return AllocateAligned(size, alignment);
}
// free takes blocks from both malloc and aligned_alloc, so the size and alignment given to the
// other forms can be ignored.
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(block);
}

namespace kestrune {
namespace {

// The record is the first allocation of an open, its cells the second.
TEST(WindowMemoryTest, HeapOverflowEndsTheRunWith203) {
    for (const std::size_t failing : {1U, 2U}) {
        SCOPED_TRACE(testing::Message() << "allocation " << failing << " fails");
        TestConsole test;
        Console& console = test.console;
        ClearWindow(console);
        FillPattern(console);
        // A window is already open, so that a wrongly pushed or lost record would change the top
        // pointer compared below.
        OpenWindow(console, 20, 10, 60, 18, 15, 1, 2);
        const auto cells = console.video.cells;
        const std::uint8_t attribute = console.state.textAttribute;
        const SavedWindow* title = console.windows.top.get();

        allocationsLeft = failing;
        try {
            OpenWindow(console, 3, 3, 25, 6, 15, 4, 1);
            // Reached only when the open did not throw; the limit is lifted before FAIL builds its
            // message and leaves the test.
            allocationsLeft = 0;
            FAIL() << "the open went on without memory";
        } catch (const RunError& error) {
            allocationsLeft = 0;
            EXPECT_EQ(error.status, ErrorHeapOverflow);
            EXPECT_EQ(error.location, "OpenWindow");
        }
        // These hold because OpenWindow gets all the memory for its record before it touches the
        // console.
        EXPECT_EQ(console.video.cells, cells);
        EXPECT_EQ(console.state.textAttribute, attribute);
        EXPECT_EQ(console.windows.top.get(), title) << "nothing was pushed";
    }
}

}  // namespace
}  // namespace kestrune
