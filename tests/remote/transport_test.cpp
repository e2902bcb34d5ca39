/*
 * Tests the engine's curl-based transport with a fake curl placed first on PATH. Each test can
 * check the exact argument list, what curl reads on standard input and from its header descriptor,
 * and how curl's output and exit status become the result. The status comes from a marker line
 * added through -w. The output cases cover where that marker is found, trimming, and failure.
 * Other tests cover URLs and header values refused before curl runs, a curl that cannot start or
 * ends early, and FindProgramOr's search of PATH with a fallback file.
 */
#include "engine/uapi.h"
#include "platform/process.h"
#include "tests/support/environment.h"
#include "tests/support/fake_service.h"
#include "tests/support/temp_dir.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace NVelmora::NTest {
namespace {

using TArgs = std::vector<std::string>;

// An unset PATH becomes empty, so the fake's folder is then the only entry.
std::string CurrentPath() {
  const char* Path = std::getenv("PATH");
  return Path != nullptr ? Path : "";
}

struct TResult {
  bool Reached = false;
  int Status = -1;
  std::string Body;
};

class Transport : public ::testing::Test {
protected:
  Transport() {
    Engine.DeviceId = "dev-1";
    Engine.DevicePlatform = "linux";
    Engine.DeviceModel = "Linux Desktop (box)";
  }

  // Fills Body and Status with markers first, so a test can tell whether RemoteRequest overwrote
  // them. The refusal tests expect "" and 0.
  TResult Call(const std::string& Method, const std::string& Url, const std::string& Body = "",
               const std::string& Token = "") {
    TResult Result;
    Result.Body = "left over";
    Result.Status = 999;
    Result.Reached = Engine.RemoteRequest(Method, Url, Body, Token, Result.Body, Result.Status);
    return Result;
  }

  TTempDir Dir;
  TVelmoraApiServer Engine{Dir.Path(), 19029};
  TFakeCurl Curl;
  // Declared after Curl, so the fake's folder exists when PATH is built. That folder comes first,
  // so its curl is found before any real one.
  TScopedEnv Path{"PATH", Curl.Dir() + ":" + CurrentPath()};
};

constexpr const char* Url = "https://svc.example/api/v1/jobs?page=2";

// The options every call starts with. The method follows -X.
TArgs Head(const std::string& Method) {
  return {"-sS", "-L", "--globoff", "--max-time", "12", "-X", Method, "-H", "Accept: application/json",
          "-H", "User-Agent: VelmoraDesktop/1.0"};
}
const TArgs Device = {"-H", "X-Vlm-Device-Id: dev-1", "-H", "X-Vlm-Platform: linux", "-H",
                      "X-Vlm-App-Version: 1.0.0", "-H", "X-Vlm-Device-Model: Linux Desktop (box)"};
// --data-binary @- makes curl read the body unchanged from standard input, keeping it off the
// command line.
const TArgs Upload = {"-H", "Content-Type: application/json", "--data-binary", "@-"};
// curl reads this header from descriptor 3, so the token never appears among the arguments.
const TArgs Secret = {"-H", "@/dev/fd/3"};
// -w adds a newline and the status marker after the body. The target comes last.
TArgs Tail(const std::string& Target = Url) { return {"-w", "\n__VLM_CODE__:%{http_code}", Target}; }

TArgs Join(std::initializer_list<TArgs> Parts) {
  TArgs All;
  for (const TArgs& Part : Parts) {
    All.insert(All.end(), Part.begin(), Part.end());
  }
  return All;
}

struct TArgCase {
  std::string Name;
  std::string Method;
  std::string Body;
  std::string Token;
  TArgs Expected;
  std::string Target = Url;
  bool NoDevice = false;     // run with empty device id, platform and model
  std::string SentBody = "";     // what curl reads on its standard input
  std::string SentHeaders = "";  // what curl reads from its header descriptor
};

class TransportArgs : public Transport, public ::testing::WithParamInterface<TArgCase> {};

TEST_P(TransportArgs, BuildsTheExactArgumentListAndPipesTheSecrets) {
  const TArgCase& Case = GetParam();
  if (Case.NoDevice) {
    Engine.DeviceId.clear();
    Engine.DevicePlatform.clear();
    Engine.DeviceModel.clear();
  }
  const TResult Result = Call(Case.Method, Case.Target, Case.Body, Case.Token);
  EXPECT_TRUE(Result.Reached);
  EXPECT_EQ(Result.Status, 200);
  EXPECT_EQ(Result.Body, "{}");
  EXPECT_EQ(Curl.Args(), Case.Expected);
  EXPECT_EQ(Curl.RequestBody(), Case.SentBody);
  EXPECT_EQ(Curl.HeaderFile(), Case.SentHeaders);
}

// The token header and the upload options are added only when non-empty after trimming. GET and
// HEAD drop the body, and the method is upper-cased. HEAD swaps -X for --head and -o /dev/null.
// With empty device texts, only the platform header is still sent, with an empty value. The URL is
// passed through unchanged, blanks included.
INSTANTIATE_TEST_SUITE_P(
    Remote, TransportArgs,
    ::testing::Values(
        TArgCase{"Get", "GET", "", "", Join({Head("GET"), Device, Tail()})},
        TArgCase{"PostWithBodyAndToken", "POST", "{\"email\":\"a@b.c\",\"password\":\"p\xc3\xa4ss\"}\r\n", "tok-1",
                 Join({Head("POST"), Device, Secret, Upload, Tail()}), Url, false,
                 "{\"email\":\"a@b.c\",\"password\":\"p\xc3\xa4ss\"}\r\n", "Authorization: Bearer tok-1\n"},
        TArgCase{"PostWithEmptyBody", "POST", "", "", Join({Head("POST"), Device, Tail()})},
        TArgCase{"GetDropsItsBody", "GET", "{\"a\":1}", "", Join({Head("GET"), Device, Tail()})},
        TArgCase{"LowerCaseMethod", "post", "{}", "", Join({Head("POST"), Device, Upload, Tail()}), Url, false, "{}"},
        TArgCase{"OtherMethod", "delete", "", "", Join({Head("DELETE"), Device, Tail()})},
        TArgCase{"HeadReadsNoBody",
                 "head",
                 "{\"a\":1}",
                 "",
                 Join({{"-sS", "-L", "--globoff", "--max-time", "12", "--head", "-o", "/dev/null", "-H",
                        "Accept: application/json", "-H", "User-Agent: VelmoraDesktop/1.0"},
                       Device,
                       Tail()})},
        TArgCase{"BlankToken", "GET", "", " \t ", Join({Head("GET"), Device, Tail()})},
        TArgCase{"PaddedToken", "GET", "", "  abc \r\n", Join({Head("GET"), Device, Secret, Tail()}), Url, false, "",
                 "Authorization: Bearer abc\n"},
        TArgCase{"EmptyDeviceTexts", "GET", "", "",
                 Join({Head("GET"), {"-H", "X-Vlm-Platform: ", "-H", "X-Vlm-App-Version: 1.0.0"}, Tail()}), Url, true},
        TArgCase{"UrlKeepsItsBlanks", "GET", "", "", Join({Head("GET"), Device, Tail(" HTTP://svc.example/x ")}),
                 " HTTP://svc.example/x "}),
    [](const ::testing::TestParamInfo<TArgCase>& Info) { return Info.param.Name; });

struct TOutputCase {
  std::string Name;
  std::string Output;
  int Exit;
  bool Reached;
  int Status;
  std::string Body;
};

class TransportOutput : public Transport, public ::testing::WithParamInterface<TOutputCase> {};

TEST_P(TransportOutput, ParsesTheLastMarkerAndTheExitStatus) {
  const TOutputCase& Case = GetParam();
  Curl.SetOutput(Case.Output, Case.Exit);
  const TResult Result = Call("POST", Url, "{\"x\":1}");
  EXPECT_EQ(Result.Reached, Case.Reached);
  EXPECT_EQ(Result.Status, Case.Status);
  EXPECT_EQ(Result.Body, Case.Body);
  EXPECT_TRUE(Curl.Ran());
}

// 300000 bytes, more than a pipe holds, so curl's output must be read while curl is still writing.
const std::string Big(300000, 'x');

// The last marker gives the status, and the text before it, trimmed at both ends, is the body.
// Reached needs exit 0 and a numeric status other than 000. For example, exit 28 with marker 200
// gives status 200 but not reached.
INSTANTIATE_TEST_SUITE_P(
    Remote, TransportOutput,
    ::testing::Values(
        TOutputCase{"Created", "{\"id\":7}\n__VLM_CODE__:201", 0, true, 201, "{\"id\":7}"},
        TOutputCase{"NotFoundIsReached", "{\"error\":\"no\"}\n__VLM_CODE__:404", 0, true, 404, "{\"error\":\"no\"}"},
        TOutputCase{"ServerErrorIsReached", "oops\n__VLM_CODE__:500", 0, true, 500, "oops"},
        TOutputCase{"MarkerInTheBody", "{\"t\":\"__VLM_CODE__:999\"}\n__VLM_CODE__:200", 0, true, 200,
                    "{\"t\":\"__VLM_CODE__:999\"}"},
        TOutputCase{"TrimsAroundKeepsInside", "\n \r\n{\"a\":\n\n1}\t \n\n__VLM_CODE__: 200 \n", 0, true, 200,
                    "{\"a\":\n\n1}"},
        TOutputCase{"MissingMarker", "  {\"a\":1}\n", 0, false, 0, "{\"a\":1}"},
        TOutputCase{"NonNumericStatus", "{}\n__VLM_CODE__:2x0", 0, false, 0, "{}"},
        TOutputCase{"NoResponseStatus", "{}\n__VLM_CODE__:000", 0, false, 0, "{}"},
        TOutputCase{"CurlFailed", "curl: (7) Failed to connect\n\n__VLM_CODE__:000", 7, false, 0,
                    "curl: (7) Failed to connect"},
        TOutputCase{"NonZeroExitWithStatus", "{}\n__VLM_CODE__:200", 28, false, 200, "{}"},
        TOutputCase{"MoreThanAPipeHolds", Big + "\n__VLM_CODE__:200", 0, true, 200, Big}),
    [](const ::testing::TestParamInfo<TOutputCase>& Info) { return Info.param.Name; });

TEST_F(Transport, RefusesUrlsOtherThanHttpWithoutRunningCurl) {
  // Only http and https targets are accepted, in any case and with surrounding blanks, as
  // UrlKeepsItsBlanks shows. Other schemes, bare hosts, relative paths and a single slash are
  // refused.
  for (const char* Target : {"", "   ", "ftp://svc.example/x", "file:///etc/passwd", "svc.example/api/v1",
                             "httpx://svc.example", "/api/v1/jobs", "http:/svc.example"}) {
    const TResult Result = Call("GET", Target);
    EXPECT_FALSE(Result.Reached) << Target;
    EXPECT_EQ(Result.Status, 0) << Target;
    EXPECT_EQ(Result.Body, "") << Target;
    EXPECT_FALSE(Curl.Ran()) << Target;
  }
}

TEST_F(Transport, RefusesALineBreakInsideAHeaderValueWithoutRunningCurl) {
  struct TCase {
    const char* Token;
    const char* DeviceId;
    const char* DeviceModel;
  };
  // A CR or LF in the token, device id or model could start a new header line. Any of them stops
  // the call before curl runs.
  for (const TCase& Case : {TCase{"abc\r\nX-Admin: 1", "dev-1", "box"}, TCase{"abc\ndef", "dev-1", "box"},
                            TCase{"abc\rdef", "dev-1", "box"}, TCase{"", "dev\n1", "box"},
                            TCase{"", "dev-1", "box\r\nHost: evil.example"}}) {
    Engine.DeviceId = Case.DeviceId;
    Engine.DeviceModel = Case.DeviceModel;
    const TResult Result = Call("POST", Url, "{}", Case.Token);
    EXPECT_FALSE(Result.Reached) << Case.Token;
    EXPECT_EQ(Result.Status, 0);
    EXPECT_EQ(Result.Body, "");
    EXPECT_FALSE(Curl.Ran()) << Case.Token << Case.DeviceId << Case.DeviceModel;
  }
}

TEST_F(Transport, RefusesANulByteInsideTheTokenWithoutRunningCurl) {
  // The length 7 is given explicitly, or the string would stop at the NUL.
  const TResult Result = Call("GET", Url, "", std::string("abc\0def", 7));
  EXPECT_FALSE(Result.Reached);
  EXPECT_FALSE(Curl.Ran());
}

TEST_F(Transport, ACurlThatCannotStartIsNotReached) {
  // Without execute permission the fake cannot be started.
  ASSERT_EQ(::chmod((Curl.Dir() + "/curl").c_str(), 0644), 0);
  const TResult Result = Call("POST", Url, "{\"x\":1}", "tok-1");
  EXPECT_FALSE(Result.Reached);
  EXPECT_EQ(Result.Status, 0);
  EXPECT_EQ(Result.Body, "");
  EXPECT_FALSE(Curl.Ran());
}

// The body and the token never touch the disk, so a data folder that cannot even be made
// does not stop a request.
TEST_F(Transport, ARequestNeedsNoDataFolder) {
  WriteFile(Dir.Path() + "blocker", "not a directory");
  // Points DataDir beneath a regular file, so that folder can never be created.
  Engine.DataDir = Dir.Path() + "blocker/data/";
  const TResult Result = Call("POST", Url, "{\"x\":1}", "tok-1");
  EXPECT_TRUE(Result.Reached);
  EXPECT_EQ(Curl.RequestBody(), "{\"x\":1}");
  EXPECT_EQ(Curl.HeaderFile(), "Authorization: Bearer tok-1\n");
}

// A curl that gives up before it has read its input (as it does on a bad option or a failed
// connection) must not hold the call up, whatever the body's size; its answer is "not reached".
TEST_F(Transport, ACurlThatEndsWithoutReadingItsInputIsNotReached) {
  // Replaces the fake with a script that exits at once without reading standard input. Sending a
  // 16 MiB body must still end. The printed line becomes the body, and exit 7 with no marker gives
  // not reached.
  WriteScript(Curl.Dir() + "/curl", "#!/bin/sh\necho 'curl: (7) Failed to connect'\nexit 7\n");
  const std::string Body = "{\"blob\":\"" + std::string(16u << 20, 'x') + "\"}";
  const TResult Result = Call("POST", Url, Body, "tok-1");
  EXPECT_FALSE(Result.Reached);
  EXPECT_EQ(Result.Status, 0);
  EXPECT_EQ(Result.Body, "curl: (7) Failed to connect");
}

class CurlSearch : public ::testing::Test {
protected:
  TTempDir Dir;
  std::string Empty = Dir.Path() + "empty";
  std::string Decoy = Dir.Path() + "decoy";  // holds a directory named curl
  std::string Fallback = Dir.Path() + "fallback-curl";
  TFakeCurl Curl;

  void SetUp() override {
    std::filesystem::create_directories(Empty);
    // A directory named curl, which the search must skip.
    std::filesystem::create_directories(Decoy + "/curl");
  }
};

TEST_F(CurlSearch, SearchesPathThenTheFallbackFile) {
  {
    // PATH has empty entries and a trailing colon. The search passes the empty and decoy folders
    // and finds the fake.
    TScopedEnv Path("PATH", "::" + Empty + ":" + Decoy + "::" + Curl.Dir() + ":");
    EXPECT_EQ(FindProgramOr("curl", Fallback), Curl.Dir() + "/curl");
  }
  {
    TScopedEnv Path("PATH", Empty + "::" + Decoy);
    // No curl on PATH and no fallback file yet, so the result is empty.
    EXPECT_EQ(FindProgramOr("curl", Fallback), "");
    WriteFile(Fallback, "");
    // The fallback is returned once it exists, here as an empty file.
    EXPECT_EQ(FindProgramOr("curl", Fallback), Fallback);
  }
  {
    // The working directory is searched only when PATH names it.
    TScopedEnv Path("PATH", Empty);
    const auto Old = std::filesystem::current_path();
    std::filesystem::current_path(Curl.Dir());
    // The fallback path does not exist, so only the working directory could have produced a hit.
    EXPECT_EQ(FindProgramOr("curl", Dir.Path() + "none"), "");
    // Restores the working directory for the tests that follow.
    std::filesystem::current_path(Old);
  }
}

} // namespace
} // namespace NVelmora::NTest
