// Natural: an unsigned integer of any size, made for the binomial triangle,
// whose coefficients outgrow a 32-bit int in row 34 and 64 bits in row 68.
//
// The number is kept in decimal, one digit (0 to 9) per byte, in 64-bit
// words of eight digits, least significant first: digit j of a word is its
// byte (word >> 8 * j) & 0xFF. A sum adds eight digits at a time, and
// printing is almost a copy: the bytes of a word reversed, '0' added.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace drawings {

class Natural {
public:
    static constexpr std::size_t word_digits = 8;

    // A value of one digit.
    explicit Natural(std::uint8_t digit = 0) : words_{digit} {}

    Natural& operator+=(const Natural& other)
    {
        if (words_.size() < other.words_.size())
            words_.resize(other.words_.size(), 0);
        std::uint64_t carry = 0;
        std::size_t i = 0;
        for (; i < other.words_.size(); ++i)
            carry = add_words(words_[i], other.words_[i], carry);
        for (; carry != 0 && i < words_.size(); ++i)
            carry = add_words(words_[i], 0, carry);
        if (carry != 0)
            words_.push_back(carry);
        return *this;
    }

    // The number of decimal digits: 1 for zero.
    std::size_t digits() const
    {
        std::size_t top_digits = (64 - std::countl_zero(words_.back()) + 7) / 8;
        return (words_.size() - 1) * word_digits + (top_digits > 0 ? top_digits : 1);
    }

    // Writes the digits in ASCII, most significant first and without leading
    // zeros, to out, which has room for digits() bytes; returns the end.
    char* write(char* out) const
    {
        std::size_t top_digits = digits() - (words_.size() - 1) * word_digits;
        char top[word_digits];
        write_word(top, words_.back());
        std::memcpy(out, top + word_digits - top_digits, top_digits);
        out += top_digits;
        for (std::size_t i = words_.size() - 1; i-- > 0;) {
            write_word(out, words_[i]);
            out += word_digits;
        }
        return out;
    }

private:
    // a += b + carry for two words of eight digits and a carry of 0 or 1;
    // returns the carry out of the top digit.
    //
    // Each byte of a + b is the sum of two digits, 0 to 18, so no byte
    // overflows into the next. Adding 246 to every byte then makes each byte
    // of 10 or more overflow into the next one, so the machine's own binary
    // carries become the decimal carries, ripples through nines included;
    // the overflow of the top byte is the carry out. A byte that carried is
    // left holding its digit, 0 to 9; one that did not still holds its 246
    // on top, 246 to 255, the only bytes with the high bit set, and the
    // 246 is taken back from those.
    static std::uint64_t add_words(std::uint64_t& a, std::uint64_t b, std::uint64_t carry)
    {
        constexpr std::uint64_t bytes = 0x0101'0101'0101'0101;
        std::uint64_t sum = a + b;
        std::uint64_t biased = sum + 246 * bytes + carry;
        std::uint64_t carry_out = biased < sum ? 1 : 0;
        std::uint64_t still_biased = (biased >> 7) & bytes;
        a = biased - 246 * still_biased;
        return carry_out;
    }

    // The eight digits of a word, in ASCII, most significant first.
    static void write_word(char* out, std::uint64_t word)
    {
        word |= 0x3030'3030'3030'3030; // '0' in every byte
        // The most significant digit is the word's top byte: it must come
        // first in memory, as it already does on a big-endian machine.
        if constexpr (std::endian::native == std::endian::little)
            word = __builtin_bswap64(word);
        std::memcpy(out, &word, sizeof word);
    }

    std::vector<std::uint64_t> words_; // never empty; no zero word on top but for zero itself
};

} // namespace drawings
