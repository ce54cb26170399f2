// The numeric demonstrations, whole outputs byte for byte. None of them reads
// its standard input, so each is run with it closed, empty, and full of data
// that would change the output if it were read.
#include "demonstrations.hpp"

#include <ostream>
#include <string>
#include <tuple>

namespace {

const std::string temperature_table = "Fahrenheit\tCelcius\n"
                                      "    0.00\t  -17.78\n"
                                      "    5.00\t  -15.00\n"
                                      "   10.00\t  -12.22\n"
                                      "   15.00\t   -9.44\n"
                                      "   20.00\t   -6.67\n"
                                      "   25.00\t   -3.89\n"
                                      "   30.00\t   -1.11\n"
                                      "   35.00\t    1.67\n"
                                      "   40.00\t    4.44\n"
                                      "   45.00\t    7.22\n"
                                      "   50.00\t   10.00\n"
                                      "   55.00\t   12.78\n"
                                      "   60.00\t   15.56\n"
                                      "   65.00\t   18.33\n"
                                      "   70.00\t   21.11\n"
                                      "   75.00\t   23.89\n"
                                      "   80.00\t   26.67\n"
                                      "   85.00\t   29.44\n"
                                      "   90.00\t   32.22\n"
                                      "   95.00\t   35.00\n"
                                      "  100.00\t   37.78\n";

INSTANTIATE_TEST_SUITE_P(
    Described_Numeric, Demonstrations,
    ::testing::Combine(
        ::testing::Values(
            Demonstration{"temperatures", temperature_table},
            Demonstration{"sommes", "La somme des 10 premiers entiers est : 55\n"
                                    "La somme des 10 premiers termes de la serie harmonique vaut : 2.928968\n"},
            // The first line is the scratch variable before its first use: some integer.
            Demonstration{"cinquieme_terme", "-?[0-9]+\nLe cinquieme terme de la suite de Fibionaci vaut 13\n", true},
            // t[0] is never set, so t[3] is some integer.
            Demonstration{"tableau", "t\\[3\\] vaut -?[0-9]+\n", true},
            Demonstration{"recurrence", "La valeur de u5 est : 8\n"}),
        all_inputs()),
    demonstration_name);

// The values that nothing sets, as these programs settle them: 0.
INSTANTIATE_TEST_SUITE_P(
    Implementer_Numeric, Demonstrations,
    ::testing::Combine(::testing::Values(Demonstration{"cinquieme_terme",
                                                       "0\nLe cinquieme terme de la suite de Fibionaci vaut 13\n"},
                                         // t[0] is 0, so t[3] is 0 + 1 + 2 + 3.
                                         Demonstration{"tableau", "t[3] vaut 6\n"}),
                       ::testing::Values(Input::closed)),
    demonstration_name);

} // namespace
