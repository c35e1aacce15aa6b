#include <windows.h>

#include "platform/baselib/processor_place.h"

namespace qb_internal {

// A thread's affinity is one mask of the processor group it runs in: up to
// 32 processors for a 32-bit process, 64 for a 64-bit one.
ProcessorPlace ProcessorPlace::of_caller() {
    ProcessorPlace place;
    DWORD_PTR process = 0, system = 0;
    DWORD cpu = GetCurrentProcessorNumber();
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) ||
        cpu >= sizeof(DWORD_PTR) * 8 || (process & (DWORD_PTR{1} << cpu)) == 0)
        return place;
    place.allowed_[0] = static_cast<uint64_t>(process);
    place.processor_ = static_cast<int>(cpu);
    return place;
}

bool ProcessorPlace::keep_caller(bool on_processor) const {
    if (!valid())
        return false;
    DWORD_PTR mask =
        on_processor ? DWORD_PTR{1} << processor_ : static_cast<DWORD_PTR>(allowed_[0]);
    return SetThreadAffinityMask(GetCurrentThread(), mask) != 0;
}

} // namespace qb_internal
