// statistiques: reads a whole text, then prints how many characters
// (bytes), capitals and digits it holds, how many lines, and the length of
// the longest line.
#include "console/console.hpp"
#include "filters/blocks.hpp"
#include "filters/input_blocks.hpp"

int main()
{
    console::Streams io;
    filters::InputBlocks input(io.in);
    filters::TextCounts counts;

    for (auto block = input.block(); !block.empty(); block = input.block()) {
        filters::TextCounts before = counts;
        filters::count_block(counts, block);
        if (!input.take(block.size()))
            counts = before; // the file was cut short under the block: counted again as it is now
    }
    filters::count_end(counts);

    io.print("nb_char : ", counts.characters, "\n");
    io.print("nb_maj : ", counts.capitals, "\n");
    io.print("nb_chiffre : ", counts.digits, "\n");
    io.print("nb_ligne : ", counts.lines, "\n");
    io.print("ligne_long : ", counts.longest, "\n");
    return io.finish();
}
