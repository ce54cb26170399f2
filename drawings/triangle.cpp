// triangle: asks for the number of the last row, then prints the binomial
// coefficients C(row, 0) to C(row, row) of every row from 0 down to it, each
// right-aligned in six columns as "%6i" prints it, every row indented so
// that the triangle is centred.
//
// The coefficients are exact at every row. They are kept as Naturals, and
// each row is made from the row above by Pascal's rule, C(n, k) =
// C(n - 1, k - 1) + C(n - 1, k): one addition per coefficient of the half
// row that is kept, so a row costs time in proportion to its digits, and no
// product can leave its type.
#include "console/console.hpp"
#include "drawings/natural.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace {

// Prints value right-aligned in six columns; a wider value is printed whole.
void print_field(console::Streams& io, const drawings::Natural& value)
{
    constexpr std::size_t width = 6;
    std::size_t digits = value.digits();
    if (digits < width)
        io.put_run(' ', width - digits);
    if (digits <= console::buffer_size) {
        // Written in place, at the end of the output buffer.
        std::span<unsigned char> room = io.out.room(digits);
        value.write(reinterpret_cast<char*>(room.data()));
        io.out.advance(digits);
    } else {
        // Wider than the whole buffer: from row 870000 or so on.
        std::string text(digits, '0');
        value.write(text.data());
        io.write(text);
    }
}

} // namespace

int main()
{
    using namespace console;
    Streams io;
    std::int32_t last = 0; // kept when the read fails: one row

    io.print("Bonjour, jusqu'a quelle ligne voulez-vous aller : ");
    io.read(last);

    // The left half of the current row, C(row, 0) to C(row, row / 2): the
    // right half is its mirror image, C(row, k) = C(row, row - k).
    std::vector<drawings::Natural> half{drawings::Natural(1)};

    // The row counter is 64-bit: it must pass last = 2^31 - 1 to end, and
    // last + row reaches 2^32 - 2, so no 32-bit value could hold them.
    for (std::int64_t row = 0; row <= last; ++row) {
        if (row > 0) {
            // An even row has a new middle coefficient, C(row - 1, row / 2 - 1)
            // + C(row - 1, row / 2), whose second term, past the half kept,
            // is the first one mirrored: the half grows by a copy of its end.
            if (row % 2 == 0)
                half.push_back(half.back());
            // Right to left, so that each sum still finds C(row - 1, k - 1)
            // beside it; C(row, 0) stays 1.
            for (std::size_t k = half.size() - 1; k > 0; --k)
                half[k] += half[k - 1];
        }

        // The indent, 3 * (last - row) spaces: (last - row) / 2 texts of six
        // spaces, then three single spaces when last + row is odd, which
        // comes to the same bytes.
        io.put_run(' ', static_cast<std::size_t>(3 * (last - row)));
        for (std::int64_t k = 0; k <= row; ++k)
            print_field(io, half[static_cast<std::size_t>(k <= row / 2 ? k : row - k)]);
        io.put('\n');
    }

    return io.finish();
}
