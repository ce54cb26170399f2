// statistiques: reads a whole text, then prints how many characters
// (bytes), capitals and digits it holds, how many lines, and the length of
// the longest line.
#include "console/console.hpp"
#include "filters/blocks.hpp"

int main()
{
    console::Streams io;
    filters::TextCounts counts;

    for (auto block = io.in.block(); !block.empty(); block = io.in.block()) {
        filters::count_block(counts, block);
        io.in.consume(block.size());
    }
    filters::count_end(counts);

    io.print("nb_char : ", counts.characters, "\n");
    io.print("nb_maj : ", counts.capitals, "\n");
    io.print("nb_chiffre : ", counts.digits, "\n");
    io.print("nb_ligne : ", counts.lines, "\n");
    io.print("ligne_long : ", counts.longest, "\n");
    return io.finish();
}
