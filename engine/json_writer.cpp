#include "engine/json_writer.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace NVelmora {
namespace {

constexpr std::string_view Replacement = "\xEF\xBF\xBD";

// What a byte asks of the writer when it starts a character.
enum class TByteKind : std::uint8_t { Plain, Escape, Lead };

constexpr std::array<TByteKind, 256> ByteKinds = [] {
  std::array<TByteKind, 256> Kinds{};
  for (int B = 0; B < 256; ++B) {
    Kinds[B] = B < 0x20 || B == '"' || B == '\\' ? TByteKind::Escape : B < 0x80 ? TByteKind::Plain : TByteKind::Lead;
  }
  return Kinds;
}();

// Whether any of the eight bytes of Word is below 0x20, '"', '\\' or above 0x7F, with the
// usual word-at-a-time tests: (W - 0x01..) & ~W & 0x80.. is non-zero exactly when W has a
// zero byte, and with 0x20.. in place of 0x01.. when W has a byte below 0x20.
constexpr bool NeedsCare(std::uint64_t Word) {
  constexpr std::uint64_t Ones = 0x0101010101010101;
  constexpr std::uint64_t Highs = Ones * 0x80;
  const std::uint64_t Quotes = Word ^ (Ones * '"');
  const std::uint64_t Backslashes = Word ^ (Ones * '\\');
  return ((Word | ((Word - Ones * 0x20) & ~Word) | ((Quotes - Ones) & ~Quotes) |
           ((Backslashes - Ones) & ~Backslashes)) &
          Highs) != 0;
}

// The length of the well-formed UTF-8 sequence at the start of Text (which begins with a
// byte of 0x80 or more), or 0 when there is none; then Skip is how many bytes one U+FFFD
// stands for: the lead byte alone when it starts no sequence, else the bytes before the
// first one that does not fit, which is read again as the start of a character.
std::size_t SequenceLength(std::string_view Text, std::size_t& Skip) {
  const auto Lead = static_cast<std::uint8_t>(Text[0]);
  std::size_t Length = 0;
  std::uint8_t Low = 0x80;  // the second byte's range, narrowed against overlong forms,
  std::uint8_t High = 0xBF; // surrogates and code points above U+10FFFF
  if (Lead >= 0xC2 && Lead <= 0xDF) {
    Length = 2;
  } else if (Lead >= 0xE0 && Lead <= 0xEF) {
    Length = 3;
    Low = Lead == 0xE0 ? 0xA0 : 0x80;
    High = Lead == 0xED ? 0x9F : 0xBF;
  } else if (Lead >= 0xF0 && Lead <= 0xF4) {
    Length = 4;
    Low = Lead == 0xF0 ? 0x90 : 0x80;
    High = Lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    Skip = 1;
    return 0;
  }
  for (std::size_t I = 1; I < Length; ++I) {
    if (I == Text.size()) {
      Skip = I;
      return 0;
    }
    const auto Byte = static_cast<std::uint8_t>(Text[I]);
    if (Byte < (I == 1 ? Low : 0x80) || Byte > (I == 1 ? High : 0xBF)) {
      Skip = I;
      return 0;
    }
  }
  return Length;
}

void AppendEscape(std::string& Out, char Byte) {
  switch (Byte) {
    case '"': Out += "\\\""; break;
    case '\\': Out += "\\\\"; break;
    case '\b': Out += "\\b"; break;
    case '\t': Out += "\\t"; break;
    case '\n': Out += "\\n"; break;
    case '\f': Out += "\\f"; break;
    case '\r': Out += "\\r"; break;
    default: {
      constexpr std::string_view Hex = "0123456789abcdef";
      const auto Value = static_cast<std::uint8_t>(Byte);
      const char Escape[] = {'\\', 'u', '0', '0', Hex[Value >> 4], Hex[Value & 0xF]};
      Out.append(Escape, sizeof Escape);
    }
  }
}

} // namespace

void AppendJsonString(std::string& Out, std::string_view Text) {
  Out.reserve(Out.size() + Text.size() + 2);
  Out += '"';
  // Bytes that stay as they are collect into one run, appended when something else comes.
  std::size_t Run = 0;
  std::size_t I = 0;
  while (I < Text.size()) {
    // Most text is plain ASCII: it is skipped eight bytes at a time, then byte by byte up
    // to the first byte that needs care.
    for (std::uint64_t Word = 0; I + sizeof Word <= Text.size(); I += sizeof Word) {
      std::memcpy(&Word, Text.data() + I, sizeof Word);
      if (NeedsCare(Word)) {
        break;
      }
    }
    while (I < Text.size() && ByteKinds[static_cast<std::uint8_t>(Text[I])] == TByteKind::Plain) {
      ++I;
    }
    if (I == Text.size()) {
      break;
    }
    if (ByteKinds[static_cast<std::uint8_t>(Text[I])] == TByteKind::Escape) {
      Out.append(Text.data() + Run, I - Run);
      AppendEscape(Out, Text[I]);
      Run = ++I;
      continue;
    }
    std::size_t Skip = 0;
    if (const std::size_t Length = SequenceLength(Text.substr(I), Skip); Length != 0) {
      I += Length;
      continue;
    }
    Out.append(Text.data() + Run, I - Run);
    Out += Replacement;
    I += Skip;
    Run = I;
  }
  Out.append(Text.data() + Run, I - Run);
  Out += '"';
}

} // namespace NVelmora
