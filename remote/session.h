#pragma once

#include "engine/uapi.h"

#include <optional>
#include <string>
#include <vector>

namespace NVelmora {

// The text of GET /api/session for these values, byte for byte what WriteJson gives for
// the document {"ok", "authenticated", "user", "saved_jobs", "offline_notes"}.
std::string SessionAnswerJson(bool Authenticated, const std::optional<TJson>& User, const std::vector<TSavedJob>& Jobs,
                              const std::vector<TOfflineNote>& Notes);

} // namespace NVelmora
