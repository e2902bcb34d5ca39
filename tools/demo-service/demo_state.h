#pragma once

#include "tools/demo-service/sample_data.h"

#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <string_view>

namespace NVelmora::NDemo {

struct TUser {
  int Id = 0;
  std::string Name;
  std::string Email;
  std::string Password;  // empty: the account signs in only through Google
  std::string Country;
  bool SecondFactor = false;
  std::string JoinedAt;
};

// A one-time code waiting to be entered: a second factor, or an e-mail sign-in.
struct TPendingCode {
  int UserId = 0;
  std::string Code;
  int Attempts = 0;
};

// Where one-time codes go instead of an e-mail: Why is "sign-in" or "second-factor".
using TCodeSink = std::function<void(std::string_view Why, const std::string& Email, const std::string& Code)>;

// Everything the service remembers. Only a TStateLock hands it out, so no route can read or
// change it without holding the service's one lock.
class TDemoData {
public:
  explicit TDemoData(TCodeSink Sink);

  TSampleData Content;
  std::map<std::string, TPendingCode> Pending;  // by mfa_token, or "email:<address>"

  int AddUser(std::string Name, std::string Email, std::string Password, std::string Country, bool SecondFactor);
  const TUser& User(int Id) const { return Users_.at(Id); }
  const TUser* UserByEmail(const std::string& Email) const;
  const TUser* UserByToken(const std::string& Token) const;
  int GoogleUserId() const { return GoogleUserId_; }

  std::string IssueToken(int UserId);
  void RevokeToken(const std::string& Token) { Tokens_.erase(Token); }
  std::string RandomHex(std::size_t Length);
  // A fresh six-digit code for User, handed to the sink.
  std::string NewCode(const TUser& User, std::string_view Why);
  int NextPostId() { return NextPostId_++; }

private:
  TCodeSink Sink_;
  std::mt19937_64 Random_;
  std::map<int, TUser> Users_;
  std::map<std::string, int> Tokens_;
  int NextUserId_ = 1;
  int NextPostId_ = 1000;
  int GoogleUserId_ = 0;
};

class TDemoState {
public:
  explicit TDemoState(TCodeSink Sink) : Data_(std::move(Sink)) {}

private:
  friend class TStateLock;
  std::mutex Mutex_;
  TDemoData Data_;
};

// Holds the state's lock for its life and is the only way to the state.
class TStateLock {
public:
  explicit TStateLock(TDemoState& State) : Guard_(State.Mutex_), Data_(State.Data_) {}
  TDemoData& operator*() const { return Data_; }
  TDemoData* operator->() const { return &Data_; }

private:
  std::lock_guard<std::mutex> Guard_;
  TDemoData& Data_;
};

} // namespace NVelmora::NDemo
