/*
 * Checks the UTF-8 helpers of plat on fixed inputs. utf8_decode gives code points and U+FFFD for
 * bad bytes, and utf8_decode_keeping_bytes with utf8_encode_bytes gives back any byte string.
 * utf8_encode writes code points, and utf8_valid accepts only well-formed input. The decode cases
 * are table rows whose names also name the generated tests.
 */
#include <gtest/gtest.h>

#include "utf8.h"

namespace {

struct decode_case {
    const char* name;
    std::string bytes;
    std::wstring text;
};

class Utf8Decode : public ::testing::TestWithParam<decode_case> {};

TEST_P(Utf8Decode, GivesCodePointsAndReplacesBadSequences) {
    const auto& c = GetParam();
    EXPECT_EQ(plat::utf8_decode(c.bytes), c.text) << c.name;
}

// The expected texts fix how bad runs are counted: a valid start cut off by the end (E2 82) gives
// one U+FFFD, while an overlong form, an encoded surrogate or a code point above U+10FFFF gives
// one per byte, so two, three and four of them.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Decode,
    ::testing::Values(
        decode_case{"ascii", "abc", L"abc"},
        decode_case{"two bytes", "\xC3\xA9", L"\u00E9"},
        decode_case{"three bytes", "\xE2\x82\xAC", L"\u20AC"},
        decode_case{"four bytes", "\xF0\x9F\x98\x80", L"\U0001F600"},
        decode_case{"lone continuation", "a\x80z", L"a\uFFFDz"},
        decode_case{"truncated at end", "a\xE2\x82", L"a\uFFFD"},
        decode_case{"overlong", "\xC0\xAF", L"\uFFFD\uFFFD"},
        decode_case{"surrogate encoded", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
        decode_case{"above U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
        decode_case{"embedded zero kept", std::string("a\0b", 3), std::wstring(L"a\0b", 3)}),
    [](const auto& info) {
        std::string n = info.param.name;
        // Test names may hold only letters, digits and underscores, so "two bytes" becomes
        // "two_bytes"; the cast keeps isalnum away from negative char values.
        for (auto& ch : n) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// Every byte that is not UTF-8 comes back as it was; well-formed text reads
// as utf8_decode reads it.
TEST(Utf8KeptBytes, EveryByteComesBack) {
    for (const std::string& bytes :
         {std::string("abc"), std::string("caf\xC3\xA9 \xF0\x9F\x98\x80"), std::string("\xC4pfel"),
          std::string("a\xE2\x82"), std::string("\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80\xFF"),
          std::string("a\0\x80", 3)}) {
        const std::wstring text = plat::utf8_decode_keeping_bytes(bytes);
        EXPECT_EQ(plat::utf8_encode_bytes(text), bytes);
        // Only valid input has to agree with utf8_decode, which gives U+FFFD where the keeping
        // decoder gives a byte back.
        if (plat::utf8_valid(bytes)) {
            EXPECT_EQ(text, plat::utf8_decode(bytes));
        }
    }
    // The lone byte 0xC4 is kept as 0xDC00 plus its value, 0xDCC4, which utf8_encode_bytes turns
    // back into that byte.
    EXPECT_EQ(plat::utf8_decode_keeping_bytes("\xC4pfel"), std::wstring(L"\xDCC4") + L"pfel");
    // A lone surrogate that does not stand for a byte is encoded as U+FFFD.
    EXPECT_EQ(plat::utf8_encode_bytes(L"\xDC7F\xD800"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf8Encode, RoundTripsEveryPlaneAndReplacesInvalidCodePoints) {
    std::wstring text = L"a\u00E9\u20AC\U0001F600\U0010FFFF";
    EXPECT_EQ(plat::utf8_decode(plat::utf8_encode(text)), text);
    EXPECT_EQ(plat::utf8_encode(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
    EXPECT_EQ(plat::utf8_encode(std::wstring(1, static_cast<wchar_t>(0x110000))), "\xEF\xBF\xBD");
}

TEST(Utf8Valid, AcceptsWellFormedOnly) {
    EXPECT_TRUE(plat::utf8_valid("plain \xC3\xA9 \xF0\x9F\x98\x80 \xEF\xBF\xBD"));
    EXPECT_FALSE(plat::utf8_valid("\xFF"));
    EXPECT_FALSE(plat::utf8_valid("\xC3"));
    EXPECT_FALSE(plat::utf8_valid("\xED\xA0\x80"));
}

}  // namespace
