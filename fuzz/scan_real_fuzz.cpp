// The "%f" reader against the platform's fscanf on fuzzer-chosen bytes:
// same success, same bytes consumed, the same single-precision value.
#include "platform_scan.hpp"

#include <cstdlib>

using namespace scan_check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    Outcome expected = platform<float>(text, "%f");
    Outcome actual = ours_real(text);
    if (actual.stored != expected.stored || actual.consumed != expected.consumed)
        std::abort();
    if (expected.stored && bits(actual.real) != bits(expected.real))
        std::abort();
    return 0;
}
