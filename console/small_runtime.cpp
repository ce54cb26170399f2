// Pieces of the C++ library's runtime that the static Windows programs
// take in place of the library's own (cmake/windows.cmake links this file
// into each of them), so that an .exe stays small. The library's versions
// bring in its exception classes that hold a text (with both of its string
// implementations, 45 KB) and, to print an uncaught exception's type, its
// demangler (45 KB more): triangle, the one program whose std::vector may
// throw, was 175 KB with them, and is a third of that without them.
//
// The same outcomes: a failed allocation throws std::bad_alloc, and an
// exception that nothing catches ends the program by abort() after one line
// on standard error. A vector asked for more elements than it can ever hold
// (which no program's input can ask for: a row of triangle's holds its
// number of coefficients) throws std::bad_alloc too, instead of
// std::length_error.
#include "console/failure.hpp"
#include "console/platform.hpp"

#include <cstddef>
#include <cstdlib>
#include <cxxabi.h>
#include <new>
#include <string_view>
#include <typeinfo>

namespace std {

void __throw_bad_alloc()
{
    throw std::bad_alloc();
}

void __throw_bad_array_new_length()
{
    throw std::bad_array_new_length();
}

void __throw_length_error(const char*)
{
    throw std::bad_alloc();
}

} // namespace std

namespace __gnu_cxx {

// One line, "name: terminate called after throwing TYPE", with the type as
// the compiler encodes it ("St9bad_alloc"), then abort().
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
