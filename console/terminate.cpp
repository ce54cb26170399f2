// The handler that ends a program on an exception that nothing caught,
// linked into the Windows programs in place of the C++ library's own, whose
// demangler of type names is most of a static .exe's size (see
// cmake/windows.cmake): one line on standard error naming the program and
// the exception's type as the compiler encodes it ("St9bad_alloc"), then
// abort(), as the library's handler does.
#include "console/failure.hpp"
#include "console/platform.hpp"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <string_view>
#include <typeinfo>

namespace __gnu_cxx {

void __verbose_terminate_handler()
{
    const std::type_info* type = abi::__cxa_current_exception_type();
    const std::string_view parts[] = {console::program_name(), ": terminate called after throwing ",
                                      type != nullptr ? type->name() : "nothing", "\n"};
    for (std::string_view part : parts) {
        while (!part.empty()) {
            console::platform::byte_count n =
                console::platform::write_some(console::platform::standard_error, part.data(), part.size());
            if (n <= 0)
                break;
            part.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    std::abort();
}

} // namespace __gnu_cxx
