// The "%i" reader against the platform's fscanf on fuzzer-chosen bytes:
// same success, same bytes consumed, and the same value wherever the
// platform's reading stays within its 64-bit range.
#include "platform_scan.hpp"

#include <cstdlib>

using namespace scan_check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    Outcome expected = platform<int>(text, "%i");
    Outcome actual = ours_integer(text);
    if (actual.stored != expected.stored || actual.consumed != expected.consumed)
        std::abort();
    if (expected.stored && within_platform_range(text) && actual.integer != expected.integer)
        std::abort();
    return 0;
}
