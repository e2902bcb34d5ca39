/*
 * Byte-level helpers for ASCII text and query strings: both case changes run through one shifting
 * loop, and query decoding reads hexadecimal digits with a helper that gives -1 for any other
 * byte.
 */
#include "platform/text.h"

namespace NVelmora {
namespace {

// Moves the ASCII letters First to Last by Shift; every other byte stays.
std::string ShiftLetters(std::string_view Text, char First, char Last, int Shift) {
  std::string Out(Text);
  for (char& C : Out) {
    if (C >= First && C <= Last) {
      // Adding 'a' - 'A' (32) turns 'G' (71) into 'g' (103); the range test leaves every byte
      // outside First to Last unchanged, non-ASCII bytes included.
      C = static_cast<char>(C + Shift);
    }
  }
  return Out;
}

int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

} // namespace

std::string_view Trim(std::string_view Text) {
  auto IsBlank = [](char C) { return static_cast<unsigned char>(C) <= 32; };
  while (!Text.empty() && IsBlank(Text.front())) {
    Text.remove_prefix(1);
  }
  while (!Text.empty() && IsBlank(Text.back())) {
    Text.remove_suffix(1);
  }
  return Text;
}

std::string ToLowerAscii(std::string_view Text) {
  return ShiftLetters(Text, 'A', 'Z', 'a' - 'A');
}

std::string ToUpperAscii(std::string_view Text) {
  return ShiftLetters(Text, 'a', 'z', 'A' - 'a');
}

bool StartsWith(std::string_view Text, std::string_view Prefix) {
  // substr clamps to Text's length, so a Prefix longer than Text compares a shorter piece and
  // gives false; an empty Prefix always matches.
  return Text.substr(0, Prefix.size()) == Prefix;
}

std::string DecodeQueryPart(std::string_view Part) {
  std::string Out;
  Out.reserve(Part.size());
  for (std::size_t I = 0; I < Part.size(); ++I) {
    const char C = Part[I];
    if (C == '+') {
      Out += ' ';
    } else if (C == '%' && I + 2 < Part.size() && HexValue(Part[I + 1]) >= 0 && HexValue(Part[I + 2]) >= 0) {
      Out += static_cast<char>(HexValue(Part[I + 1]) * 16 + HexValue(Part[I + 2]));
      I += 2;
    } else {
      Out += C;
    }
  }
  return Out;
}

} // namespace NVelmora
