// Programs that never read their standard input: each is run with it
// closed, empty, and full of data that would change the output if it were
// read, and must write the same whole output each time. A test file lists
// its programs with INSTANTIATE_TEST_SUITE_P(Kind_Group, Demonstrations,
// ::testing::Combine(::testing::Values(Demonstration{...}, ...),
// all_inputs()), demonstration_name), the kind first (see runner::Kind).
#pragma once

#include "runner.hpp"

#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <tuple>

namespace {

struct Demonstration {
    std::string program;
    // The whole output, or, for an output with a value left open, a regular
    // expression that the whole output matches.
    std::string output;
    bool pattern = false;
    // The exit status, for a program that sets one.
    std::optional<int> status = std::nullopt;
};

enum class Input { closed, empty, lots };

const char* const input_names[] = {"InputClosed", "InputEmpty", "InputFull"};

void PrintTo(const Demonstration& demonstration, std::ostream* os)
{
    *os << demonstration.program;
}

void PrintTo(Input input, std::ostream* os)
{
    *os << input_names[static_cast<int>(input)];
}

runner::Stdin standard_input(Input input)
{
    switch (input) {
    case Input::closed:
        return runner::Stdin::none();
    case Input::empty:
        return runner::Stdin::of("");
    case Input::lots:
        break;
    }
    // A megabyte of numbers, words and every byte value.
    std::string line = "42 -7 0x1F 3.5 abc\n";
    for (int byte = 0; byte < 256; ++byte)
        line += static_cast<char>(byte);
    std::string data;
    while (data.size() < (1 << 20))
        data += line;
    return runner::Stdin::of(data);
}

class Demonstrations : public ::testing::TestWithParam<std::tuple<Demonstration, Input>> {};

TEST_P(Demonstrations, WriteTheirWholeOutputWithoutReading)
{
    const auto& [demonstration, input] = GetParam();
    runner::Options options;
    options.in = standard_input(input);
    runner::Result result = runner::run(demonstration.program, options);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.signal, 0);
    if (demonstration.pattern) {
        EXPECT_TRUE(std::regex_match(result.out, std::regex(demonstration.output)))
            << "\"" << runner::escaped(result.out) << "\" does not match " << demonstration.output;
    } else {
        EXPECT_TRUE(runner::same_bytes(demonstration.output, result.out));
    }
    EXPECT_TRUE(runner::nothing_on_stderr(result));
    if (demonstration.status) {
        EXPECT_TRUE(runner::exits_with(result, *demonstration.status));
    }
}

std::string demonstration_name(const ::testing::TestParamInfo<Demonstrations::ParamType>& info)
{
    return std::get<0>(info.param).program + "_" + input_names[static_cast<int>(std::get<1>(info.param))];
}

auto all_inputs()
{
    return ::testing::Values(Input::closed, Input::empty, Input::lots);
}

} // namespace
