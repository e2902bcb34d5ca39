/*
 * Checks that AppendJsonString writes exactly the bytes that nlohmann's dump produces for the same
 * string, with invalid UTF-8 replaced. A named table pins the expected output for chosen cases and
 * checks each expectation against nlohmann first. Two sweeps then compare the two writers on every
 * short mix of boundary bytes, and on every byte and boundary pair at each offset of a 19-byte
 * text. Both helpers prefix "[", so the writer must append to its buffer rather than replace it.
 */
#include "engine/json_util.h"
#include "engine/json_writer.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

namespace NVelmora {
namespace {

// The leading "[" shows whether AppendJsonString keeps what the buffer already holds.
std::string Written(std::string_view Text) {
  std::string Out = "[";  // text already in the buffer stays as it is
  AppendJsonString(Out, Text);
  return Out;
}

// WriteJson of a string TJson gives the quoted text, and the "[" prefix makes it comparable with
// Written.
std::string Dumped(std::string_view Text) {
  return "[" + WriteJson(TJson(std::string(Text)));
}

// Two uppercase digits and a space per byte, so bytes 0x0A 0xFF give "0A FF ". Failure messages
// use this because invalid bytes do not print readably.
std::string Hex(std::string_view Bytes) {
  std::string Out;
  for (const char C : Bytes) {
    constexpr std::string_view Digits = "0123456789ABCDEF";
    const auto Byte = static_cast<unsigned char>(C);
    Out += Digits[Byte >> 4];
    Out += Digits[Byte & 0xF];
    Out += ' ';
  }
  return Out;
}

struct TStringCase {
  const char* Name;
  std::string Text;
  std::string Expected;  // the JSON text, quotes included
};

// Lets gtest name a failing case instead of printing its raw bytes.
void PrintTo(const TStringCase& Case, std::ostream* Out) { *Out << Case.Name; }

class AppendJsonStringTable : public ::testing::TestWithParam<TStringCase> {};

TEST_P(AppendJsonStringTable, WritesTheBytesOfNlohmannsDumpWithReplacement) {
  const TStringCase& Case = GetParam();
  // This first check is reported separately, so a wrong table entry is not mistaken for a writer
  // fault.
  EXPECT_EQ(Dumped(Case.Text), "[" + Case.Expected) << "the case's own expectation is wrong";
  EXPECT_EQ(Written(Case.Text), Dumped(Case.Text)) << Hex(Case.Text);
}

using namespace std::literals;

// The name generator uses Name directly, so each Name must be unique and a valid test identifier.
INSTANTIATE_TEST_SUITE_P(
    Engine, AppendJsonStringTable,
    ::testing::Values(
        TStringCase{"Empty", "", R"("")"},
        TStringCase{"Plain", "Caf\xC3\xA9 / 60k", "\"Caf\xC3\xA9 / 60k\""},
        TStringCase{"QuoteAndBackslash", R"(say "hi" C:\dir\)", R"("say \"hi\" C:\\dir\\")"},
        TStringCase{"ShortEscapes", "\b\t\n\f\r", R"("\b\t\n\f\r")"},
        TStringCase{"OtherControls", "\x01\x0b\x0e\x1f"s + '\0', R"("\u0001\u000b\u000e\u001f\u0000")"},
        TStringCase{"DelKept", "a\x7F" "b", "\"a\x7F" "b\""},
        TStringCase{"LineSeparatorKept", "\xE2\x80\xA8\xE2\x80\xA9", "\"\xE2\x80\xA8\xE2\x80\xA9\""},
        TStringCase{"FourBytes", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", "\"\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\""},
        TStringCase{"LoneContinuations", "a\x80\xBF" "b", "\"a\xEF\xBF\xBD\xEF\xBF\xBD" "b\""},
        TStringCase{"OverlongTwoBytes", "\xC0\xAF\xC1\xBF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        TStringCase{"OverlongThreeBytes", "\xE0\x80\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        TStringCase{"OverlongFourBytes", "\xF0\x8F\xBF\xBF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        TStringCase{"Surrogate", "\xED\xA0\x80" "x", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx\""},
        TStringCase{"LastBeforeSurrogates", "\xED\x9F\xBF", "\"\xED\x9F\xBF\""},
        TStringCase{"AboveUnicode", "\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        TStringCase{"NeverLeadBytes", "\xF5\xF8\xFE\xFF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        TStringCase{"TruncatedAtTheEnd", "ok\xF0\x9F\x98", "\"ok\xEF\xBF\xBD\""},
        TStringCase{"TruncatedBeforeAscii", "\xE2\x82" "A\xC3", "\"\xEF\xBF\xBD" "A\xEF\xBF\xBD\""},
        TStringCase{"TruncatedBeforeAnEscape", "\xC3\"", "\"\xEF\xBF\xBD\\\"\""},
        TStringCase{"TruncatedBeforeALead", "\xE2\x82\xE2\x82\xAC", "\"\xEF\xBF\xBD\xE2\x82\xAC\""},
        TStringCase{"Latin1Row", "Ren\xE9", "\"Ren\xEF\xBF\xBD\""},
        TStringCase{"LongRunAroundAnEscape", std::string(600, 'x') + "\n" + std::string(600, 'y'),
                    "\"" + std::string(600, 'x') + "\\n" + std::string(600, 'y') + "\""}),
    [](const ::testing::TestParamInfo<TStringCase>& Info) { return std::string(Info.param.Name); });

// Compares the two writers on every text that Each gives, reporting the first mismatches.
void ExpectAgreement(const std::function<void(const std::function<void(const std::string&)>&)>& Each) {
  // Failures stop at ten, because the sweeps run hundreds of thousands of texts.
  int Mismatches = 0;
  Each([&](const std::string& Text) {
    if (Mismatches < 10 && Written(Text) != Dumped(Text)) {
      ++Mismatches;
      ADD_FAILURE() << Hex(Text) << ": " << Written(Text) << " instead of " << Dumped(Text);
    }
  });
}

// The bytes where UTF-8's rules change: lead bytes, the edges of each continuation range,
// escapes and plain ASCII.
constexpr std::string_view BoundaryBytes =
    "\x00\x1F\x20\x22\x5C\x7F\x80\x8F\x90\x9F\xA0\xBF\xC0\xC1\xC2\xDF\xE0\xE1\xEC\xED\xEE\xEF\xF0\xF1\xF3\xF4"
    "\xF5\xFF"
    "a"sv;

// The sv suffix keeps the leading zero byte, so the set has 29 bytes. That gives 29 + 841 + 24389
// + 707281 texts of one to four bytes.
TEST(AppendJsonString, AgreesWithNlohmannOnEveryShortMixOfBoundaryBytes) {
  ExpectAgreement([](const auto& Check) {
    for (const char A : BoundaryBytes) {
      Check(std::string{A});
      for (const char B : BoundaryBytes) {
        Check(std::string{A, B});
        for (const char C : BoundaryBytes) {
          Check(std::string{A, B, C});
          for (const char D : BoundaryBytes) {
            Check(std::string{A, B, C, D});
          }
        }
      }
    }
  });
}

// Plain text is skipped eight bytes at a time: whatever needs care must be seen at any
// place in a word, and in the bytes after the last whole word.
TEST(AppendJsonString, AgreesWithNlohmannWhereverABytePairFallsInLongerText) {
  ExpectAgreement([](const auto& Check) {
    // Offset stops at 17 so that Offset + 1 is at most 18, the last index. Nineteen bytes make two
    // whole eight-byte words plus a three-byte tail.
    for (std::size_t Offset = 0; Offset <= 17; ++Offset) {
      // Rebuilt for each offset, so only the bytes at Offset and Offset + 1 ever differ from 'x'.
      std::string Text(19, 'x');
      for (int Byte = 0; Byte < 256; ++Byte) {
        Text[Offset] = static_cast<char>(Byte);
        Check(Text);
      }
      // The pair loop overwrites the single byte that the loop above left at Offset.
      for (const char A : BoundaryBytes) {
        for (const char B : BoundaryBytes) {
          Text[Offset] = A;
          Text[Offset + 1] = B;
          Check(Text);
        }
      }
    }
  });
}

} // namespace
} // namespace NVelmora
