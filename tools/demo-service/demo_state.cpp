/*
 * Implements TDemoData, the in-memory store behind the demo service. The constructor seeds three
 * accounts, and the other methods look users up by e-mail or bearer token, mint tokens, and draw
 * random hex strings and six-digit codes, all from one mt19937_64 seeded once at construction.
 * Each new code is handed to the sink given at construction instead of being printed, so the owner
 * decides where codes go. Nothing here locks; callers reach it through TStateLock.
 */
#include "tools/demo-service/demo_state.h"

#include "platform/text.h"

#include <cstdio>

namespace NVelmora::NDemo {

TDemoData::TDemoData(TCodeSink Sink)
    : Content(MakeSampleData()), Sink_(std::move(Sink)), Random_(std::random_device{}()) {
  AddUser("Amara Okafor", "demo@velmora.test", "velmora-demo", "Nigeria", false);
  AddUser("Jonas Lindqvist", "mfa@velmora.test", "velmora-demo", "Sweden", true);
  // Ids are given as 1, 2 and 3 in this order, and the third one is kept for GoogleUserId().
  GoogleUserId_ = AddUser("Sam Rivera", "google.demo@velmora.test", "", "Canada", false);
}

int TDemoData::AddUser(std::string Name, std::string Email, std::string Password, std::string Country,
                       bool SecondFactor) {
  const int Id = NextUserId_++;
  Users_[Id] = TUser{Id, std::move(Name), std::move(Email), std::move(Password), std::move(Country), SecondFactor,
                     "2026-06-01"};
  return Id;
}

const TUser* TDemoData::UserByEmail(const std::string& Email) const {
  for (const auto& [Id, User] : Users_) {
    if (ToLowerAscii(User.Email) == ToLowerAscii(Email)) {
      return &User;
    }
  }
  return nullptr;
}

const TUser* TDemoData::UserByToken(const std::string& Token) const {
  const auto It = Tokens_.find(Token);
  // An empty token never matches, and this is checked before the found entry is used.
  return Token.empty() || It == Tokens_.end() ? nullptr : &Users_.at(It->second);
}

std::string TDemoData::IssueToken(int UserId) {
  std::string Token = "vlm_demo_" + RandomHex(32);
  Tokens_[Token] = UserId;
  return Token;
}

std::string TDemoData::RandomHex(std::size_t Length) {
  static constexpr char Hex[] = "0123456789abcdef";
  std::string Out;
  std::uniform_int_distribution<int> Digit(0, 15);
  for (std::size_t I = 0; I < Length; ++I) {
    Out += Hex[Digit(Random_)];
  }
  return Out;
}

std::string TDemoData::NewCode(const TUser& User, std::string_view Why) {
  std::uniform_int_distribution<int> Digits(0, 999999);
  char Code[8];
  std::snprintf(Code, sizeof Code, "%06d", Digits(Random_));
  // Sink_ runs synchronously on the calling thread before the code is returned.
  Sink_(Why, User.Email, Code);
  return Code;
}

} // namespace NVelmora::NDemo
