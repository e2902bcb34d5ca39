// velmora-demo-service: plays the public Velmora service on 127.0.0.1 with in-memory accounts
// and sample content, so that the app can be tried, and tested, on one machine.
//
//   velmora-demo-service [--port N]     (0, the default, picks a free port)
//
// The first line on standard output is the API base URL to give velmora as VLM_API_BASE.
// One-time codes are printed on standard output instead of being e-mailed.
#include "tools/demo-service/contract.h"
#include "tools/demo-service/http_service.h"
#include "tools/demo-service/routes.h"

#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

namespace {

std::optional<unsigned short> ParsePort(int Argc, char** Argv) {
  unsigned short Port = 0;
  for (int I = 1; I < Argc; ++I) {
    const std::string_view Arg = Argv[I];
    if (Arg == "--port" && I + 1 < Argc) {
      try {
        const int Value = std::stoi(Argv[++I]);
        if (Value < 0 || Value > 65535) {
          return std::nullopt;
        }
        Port = static_cast<unsigned short>(Value);
      } catch (const std::exception&) {
        return std::nullopt;
      }
    } else {
      return std::nullopt;
    }
  }
  return Port;
}

void PrintCode(std::string_view Why, const std::string& Email, const std::string& Code) {
  std::cout << "[demo] " << Why << " code for " << Email << ": " << Code << std::endl;
}

} // namespace

int main(int Argc, char** Argv) {
  using namespace NVelmora;
  const auto Port = ParsePort(Argc, Argv);
  if (!Port) {
    std::cerr << "usage: velmora-demo-service [--port N]   (0 picks a free port)\n";
    return 2;
  }
  try {
    NDemo::TDemoService Service(PrintCode);
    NService::THttpService Server([&Service](const NService::TServiceRequest& Request) { return Service.Handle(Request); },
                                  {*Port, true, 1 << 20});
    std::cout << "http://127.0.0.1:" << Server.Port() << NService::ApiRoot << std::endl;
    std::cout << "[demo] accounts: demo@velmora.test / velmora-demo (password only), "
                 "mfa@velmora.test / velmora-demo (asks for a code, printed here)"
              << std::endl;
    Server.Wait();
  } catch (const std::exception& Error) {
    std::cerr << "velmora-demo-service: " << Error.what() << "\n";
    return 1;
  }
}
