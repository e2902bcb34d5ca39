#include "tools/demo-service/contract.h"
#include "tools/demo-service/http_service.h"
#include "tools/demo-service/routes.h"

#include "tests/support/fake_service.h"
#include "tests/support/http_client.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <utility>

namespace NVelmora::NTest {
namespace {

using NService::EJsonType;
using NService::ERoute;
using NService::TAnswerShape;
using NService::TRouteContract;

// The demo service in this process on a free port, with the one-time codes it would print.
class TDemo {
public:
  TDemo()
      : Service_([this](std::string_view, const std::string& Email, const std::string& Code) {
          std::lock_guard Guard(Lock_);
          Codes_[Email] = Code;
        }),
        Server_([this](const NService::TServiceRequest& Request) { return Service_.Handle(Request); },
                NService::THttpServiceOptions{}) {}

  // A request to Route's method and path (with Slug after it), signed in with Token when given.
  THttpAnswer Call(ERoute Route, const std::string& Body = "", const std::string& Token = "",
                   const std::string& Slug = "") {
    const TRouteContract& Contract = NService::RouteContract(Route);
    return Send(std::string(Contract.Method), NService::SitePath(Contract) + Slug, Body, Token);
  }

  THttpAnswer Send(const std::string& Method, const std::string& Target, const std::string& Body = "",
                   const std::string& Token = "") {
    TRequestSpec Spec{Method, Target, Body, {}, true};
    if (!Token.empty()) {
      Spec.Headers.emplace_back("Authorization", "Bearer " + Token);
    }
    return NTest::Send(Server_.Port(), Spec);
  }

  std::string Code(const std::string& Email) {
    std::lock_guard Guard(Lock_);
    return Codes_[Email];
  }

  std::string SignIn() {
    const THttpAnswer Answer = Call(ERoute::Login, R"({"email":"demo@velmora.test","password":"velmora-demo"})");
    return nlohmann::json::parse(Answer.Body).at("token").get<std::string>();
  }

  // The second-factor token of a sign-in that asked for a code.
  std::string StartSecondFactor() {
    const THttpAnswer Answer = Call(ERoute::Login, R"({"email":"mfa@velmora.test","password":"velmora-demo"})");
    return nlohmann::json::parse(Answer.Body).at("mfa_token").get<std::string>();
  }

private:
  std::mutex Lock_;
  std::map<std::string, std::string> Codes_;
  NDemo::TDemoService Service_;
  NService::THttpService Server_;
};

// The first way Answer falls short of Shape, or empty when it does not.
std::string Mismatch(const TAnswerShape& Shape, const THttpAnswer& Answer) {
  if (Answer.Status != Shape.Status) {
    return "status " + std::to_string(Answer.Status) + ": " + Answer.Body;
  }
  const std::string Type = Answer.Header("Content-Type").value_or("");
  if (Shape.Html) {
    return Type.rfind("text/html", 0) == 0 ? "" : "not a page but " + Type;
  }
  if (Type != "application/json") {
    return "not JSON but " + Type;
  }
  const nlohmann::json Body = nlohmann::json::parse(Answer.Body, nullptr, false);
  for (const NService::TMember& Member : Shape.Members) {
    const nlohmann::json::json_pointer Pointer(Member.Pointer);
    if (!Body.contains(Pointer)) {
      return Member.Pointer + " is missing from " + Answer.Body;
    }
    const nlohmann::json& Value = Body.at(Pointer);
    bool Fits = false;
    switch (Member.Type) {
    case EJsonType::String: Fits = Value.is_string(); break;
    case EJsonType::StringOrNull: Fits = Value.is_string() || Value.is_null(); break;
    case EJsonType::Number: Fits = Value.is_number(); break;
    case EJsonType::Boolean: Fits = Value.is_boolean(); break;
    case EJsonType::Object: Fits = Value.is_object(); break;
    case EJsonType::Array: Fits = Value.is_array(); break;
    }
    if (!Fits) {
      return Member.Pointer + " has the wrong type: " + Value.dump();
    }
  }
  return "";
}

// One request, or a few, that bring the demo to give one answer of the contract's table.
struct TScenario {
  const char* Name;
  ERoute Route;
  std::size_t Shape;  // index into the route's Answers
  std::function<THttpAnswer(TDemo&)> Run;
};

void PrintTo(const TScenario& Scenario, std::ostream* Out) { *Out << Scenario.Name; }

const std::vector<TScenario>& Scenarios() {
  static const std::vector<TScenario> All = {
      {"GooglePageOnLoopback", ERoute::GooglePage, 0,
       [](TDemo& Demo) { return Demo.Call(ERoute::GooglePage, "", "", "?native_callback=http://127.0.0.1:9/cb"); }},
      {"GooglePageElsewhere", ERoute::GooglePage, 1,
       [](TDemo& Demo) { return Demo.Call(ERoute::GooglePage, "", "", "?native_callback=https://example.org/cb"); }},
      {"LoginSignsIn", ERoute::Login, 0, [](TDemo& Demo) {
         return Demo.Call(ERoute::Login, R"({"email":" DEMO@velmora.test ","password":"velmora-demo"})");
       }},
      {"LoginAsksForASecondFactor", ERoute::Login, 1, [](TDemo& Demo) {
         return Demo.Call(ERoute::Login, R"({"email":"mfa@velmora.test","password":"velmora-demo"})");
       }},
      {"LoginWithoutAnObject", ERoute::Login, 2, [](TDemo& Demo) { return Demo.Call(ERoute::Login, "[]"); }},
      {"LoginWithAWrongPassword", ERoute::Login, 3, [](TDemo& Demo) {
         return Demo.Call(ERoute::Login, R"({"email":"demo@velmora.test","password":"velmora-demo "})");
       }},
      {"LoginWithoutFields", ERoute::Login, 4, [](TDemo& Demo) { return Demo.Call(ERoute::Login, "{}"); }},
      {"SecondFactorSignsIn", ERoute::MfaVerify, 0, [](TDemo& Demo) {
         const std::string MfaToken = Demo.StartSecondFactor();
         const nlohmann::json Body = {{"mfa_token", MfaToken}, {"code", Demo.Code("mfa@velmora.test")}};
         return Demo.Call(ERoute::MfaVerify, Body.dump());
       }},
      {"EmailCodeSignsIn", ERoute::MfaVerify, 0, [](TDemo& Demo) {
         Demo.Call(ERoute::SendCode, R"({"email":"demo@velmora.test"})");
         const nlohmann::json Body = {{"email", "Demo@Velmora.test"}, {"code", Demo.Code("demo@velmora.test")}};
         return Demo.Call(ERoute::MfaVerify, Body.dump());
       }},
      {"VerifyWithoutAnObject", ERoute::MfaVerify, 1, [](TDemo& Demo) { return Demo.Call(ERoute::MfaVerify, "1"); }},
      {"VerifyAnUnknownSignIn", ERoute::MfaVerify, 2,
       [](TDemo& Demo) { return Demo.Call(ERoute::MfaVerify, R"({"mfa_token":"mfa_0","code":"123456"})"); }},
      {"VerifyTooManyWrongCodes", ERoute::MfaVerify, 3, [](TDemo& Demo) {
         const std::string MfaToken = Demo.StartSecondFactor();
         const std::string Wrong = Demo.Code("mfa@velmora.test") == "000000" ? "111111" : "000000";
         const nlohmann::json Body = {{"mfa_token", MfaToken}, {"code", Wrong}};
         THttpAnswer Last;
         for (int Try = 0; Try < 5; ++Try) {
           Last = Demo.Call(ERoute::MfaVerify, Body.dump());
         }
         return Last;
       }},
      {"SendCodeByEmail", ERoute::SendCode, 0,
       [](TDemo& Demo) { return Demo.Call(ERoute::SendCode, R"({"email":"demo@velmora.test"})"); }},
      {"SendTheSecondFactorAgain", ERoute::SendCode, 0, [](TDemo& Demo) {
         const nlohmann::json Body = {{"mfa_token", Demo.StartSecondFactor()}};
         return Demo.Call(ERoute::SendCode, Body.dump());
       }},
      {"SendCodeWithoutAnObject", ERoute::SendCode, 1, [](TDemo& Demo) { return Demo.Call(ERoute::SendCode, "\"a\""); }},
      {"SendCodeToAnUnknownAddress", ERoute::SendCode, 2,
       [](TDemo& Demo) { return Demo.Call(ERoute::SendCode, R"({"email":"nobody@example.org"})"); }},
      {"SendCodeToNoAddress", ERoute::SendCode, 3,
       [](TDemo& Demo) { return Demo.Call(ERoute::SendCode, R"({"email":"nobody"})"); }},
      {"RegisterSignsIn", ERoute::Register, 0, [](TDemo& Demo) {
         return Demo.Call(ERoute::Register, R"({"name":"Ana","email":"ana@example.org","password":"12345678"})");
       }},
      {"RegisterWithoutAnObject", ERoute::Register, 1, [](TDemo& Demo) { return Demo.Call(ERoute::Register, "null"); }},
      {"RegisterATakenAddress", ERoute::Register, 2, [](TDemo& Demo) {
         return Demo.Call(ERoute::Register, R"({"name":"Ana","email":"demo@velmora.test","password":"12345678"})");
       }},
      {"GoogleTokenSignsIn", ERoute::GoogleToken, 0,
       [](TDemo& Demo) { return Demo.Call(ERoute::GoogleToken, R"({"id_token":"from-google"})"); }},
      {"GoogleTokenWithoutAnObject", ERoute::GoogleToken, 1,
       [](TDemo& Demo) { return Demo.Call(ERoute::GoogleToken, "[]"); }},
      {"GoogleTokenMissing", ERoute::GoogleToken, 2, [](TDemo& Demo) { return Demo.Call(ERoute::GoogleToken, "{}"); }},
      {"Logout", ERoute::Logout, 0, [](TDemo& Demo) { return Demo.Call(ERoute::Logout, "", Demo.SignIn()); }},
      {"MeSignedIn", ERoute::Me, 0, [](TDemo& Demo) { return Demo.Call(ERoute::Me, "", Demo.SignIn()); }},
      {"MeAfterLogout", ERoute::Me, 1, [](TDemo& Demo) {
         const std::string Token = Demo.SignIn();
         Demo.Call(ERoute::Logout, "", Token);
         return Demo.Call(ERoute::Me, "", Token);
       }},
      {"Home", ERoute::Home, 0, [](TDemo& Demo) { return Demo.Call(ERoute::Home); }},
      {"Jobs", ERoute::Jobs, 0, [](TDemo& Demo) { return Demo.Call(ERoute::Jobs); }},
      {"JobsFound", ERoute::Jobs, 0, [](TDemo& Demo) { return Demo.Call(ERoute::Jobs, "", "", "?q=%20NURSE&country=ireland"); }},
      {"Job", ERoute::Job, 0, [](TDemo& Demo) {
         const nlohmann::json List = nlohmann::json::parse(Demo.Call(ERoute::Jobs).Body);
         return Demo.Call(ERoute::Job, "", "", List.at(nlohmann::json::json_pointer("/jobs/0/slug")).get<std::string>());
       }},
      {"JobGone", ERoute::Job, 1, [](TDemo& Demo) { return Demo.Call(ERoute::Job, "", "", "no-such-job"); }},
      {"Blog", ERoute::Blog, 0, [](TDemo& Demo) { return Demo.Call(ERoute::Blog); }},
      {"Community", ERoute::Community, 0, [](TDemo& Demo) { return Demo.Call(ERoute::Community); }},
      {"PostToTheCommunity", ERoute::AddCommunityPost, 0, [](TDemo& Demo) {
         return Demo.Call(ERoute::AddCommunityPost, R"({"title":"Hello all","body":"First post"})", Demo.SignIn());
       }},
      {"PostWithoutAnObject", ERoute::AddCommunityPost, 1,
       [](TDemo& Demo) { return Demo.Call(ERoute::AddCommunityPost, "[]", Demo.SignIn()); }},
      {"PostSignedOut", ERoute::AddCommunityPost, 2, [](TDemo& Demo) {
         return Demo.Call(ERoute::AddCommunityPost, R"({"title":"Hello all","body":"First post"})");
       }},
      {"PostWithoutATitle", ERoute::AddCommunityPost, 3,
       [](TDemo& Demo) { return Demo.Call(ERoute::AddCommunityPost, R"({"body":"First post"})", Demo.SignIn()); }},
      {"ScamAlerts", ERoute::ScamAlerts, 0, [](TDemo& Demo) { return Demo.Call(ERoute::ScamAlerts); }},
      {"Courses", ERoute::Courses, 0, [](TDemo& Demo) { return Demo.Call(ERoute::Courses); }},
  };
  return All;
}

class DemoAnswer : public ::testing::TestWithParam<TScenario> {};

TEST_P(DemoAnswer, HasTheStatusAndMembersTheContractGives) {
  const TScenario& Scenario = GetParam();
  const std::vector<TAnswerShape>& Answers = NService::RouteContract(Scenario.Route).Answers;
  ASSERT_LT(Scenario.Shape, Answers.size());
  TDemo Demo;
  EXPECT_EQ(Mismatch(Answers[Scenario.Shape], Scenario.Run(Demo)), "");
}

INSTANTIATE_TEST_SUITE_P(Contract, DemoAnswer, ::testing::ValuesIn(Scenarios()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A status or shape added to the table needs a scenario above, which the demo must then meet.
TEST(DemoContract, EveryAnswerInTheTableHasAScenario) {
  std::set<std::pair<ERoute, std::size_t>> Covered;
  for (const TScenario& Scenario : Scenarios()) {
    Covered.insert({Scenario.Route, Scenario.Shape});
  }
  for (const TRouteContract& Route : NService::ServiceRoutes()) {
    for (std::size_t Shape = 0; Shape < Route.Answers.size(); ++Shape) {
      EXPECT_EQ(Covered.count({Route.Id, Shape}), 1u)
          << Route.Method << " " << Route.Path << " answering " << Route.Answers[Shape].Status;
    }
  }
}

struct TOutsideCase {
  const char* Method;
  const char* Target;
  int Status;
};

void PrintTo(const TOutsideCase& Case, std::ostream* Out) { *Out << Case.Method << " " << Case.Target; }

class DemoOutsideTheRoutes : public ::testing::TestWithParam<TOutsideCase> {};

TEST_P(DemoOutsideTheRoutes, RefusesWithTheContractsStatus) {
  TDemo Demo;
  const THttpAnswer Answer = Demo.Send(GetParam().Method, GetParam().Target, "{}");
  EXPECT_EQ(Mismatch({GetParam().Status, NService::RefusalMembers(), false}, Answer), "");
}

INSTANTIATE_TEST_SUITE_P(
    Contract, DemoOutsideTheRoutes,
    ::testing::Values(TOutsideCase{"GET", "/api/v1/nope", NService::UnknownPathStatus},
                      TOutsideCase{"GET", "/api/v1x/jobs", NService::UnknownPathStatus},
                      TOutsideCase{"GET", "/jobs", NService::UnknownPathStatus},
                      TOutsideCase{"DELETE", "/api/v1/nope", NService::UnknownPathStatus},
                      TOutsideCase{"DELETE", "/api/v1/community", NService::OtherMethodStatus},
                      TOutsideCase{"GET", "/api/v1/auth/login", NService::OtherMethodStatus},
                      TOutsideCase{"POST", "/auth/google", NService::OtherMethodStatus}));

// Tests script the fake by the contract's routes and the engine reaches the demo by the same
// addresses: for every route, a request the fake records under the route's path is one the demo
// answers as that route.
TEST(DemoAndFake, AnswerEveryRouteAtTheSameAddress) {
  TDemo Demo;
  TFakeService Fake;
  for (const TRouteContract& Route : NService::ServiceRoutes()) {
    const std::string Slug = Route.TakesSlug ? "some-slug" : "";
    const int Status = Route.Answers.front().Status;
    Fake.Script(Route.Id, Answer(Status, R"({"scripted":true})"), Slug);
    Fake.ClearRequests();
    const TRequestSpec Spec{std::string(Route.Method), NService::SitePath(Route) + Slug, "{}", {}, true};

    EXPECT_EQ(Send(Fake.Port(), Spec).Status, Status) << Spec.Target;
    ASSERT_EQ(Fake.Requests().size(), 1u);
    EXPECT_EQ(Fake.Requests()[0].Path, std::string(Route.Path) + Slug);
    const THttpAnswer FromDemo = Demo.Send(Spec.Method, Spec.Target, Spec.Body);
    EXPECT_TRUE(std::any_of(Route.Answers.begin(), Route.Answers.end(),
                            [&](const TAnswerShape& Shape) { return Shape.Status == FromDemo.Status; }))
        << Spec.Method << " " << Spec.Target << " answered " << FromDemo.Status << " " << FromDemo.Body;
  }
}

} // namespace
} // namespace NVelmora::NTest
