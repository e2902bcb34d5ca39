#pragma once

#include "tools/demo-service/demo_state.h"
#include "tools/demo-service/http_service.h"

namespace NVelmora::NDemo {

// The demo's answers: each route of the service's contract (tools/demo-service/contract.h)
// served from in-memory accounts and the sample content.
class TDemoService {
public:
  explicit TDemoService(TCodeSink Sink) : State_(std::move(Sink)) {}

  // Never throws: a failure is the service's 500 refusal.
  NService::TServiceAnswer Handle(const NService::TServiceRequest& Request);

private:
  TDemoState State_;
};

} // namespace NVelmora::NDemo
