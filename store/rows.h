#pragma once

#include <cstdint>
#include <string>

namespace NVelmora {

// The rows the store lists, as plain values: they are read under the store group and
// written out as JSON after it has ended.
struct TSavedJob {
  std::int32_t Id = 0;
  std::string Slug;
  std::string Title;
  std::string EmployerName;
  std::string Country;
  std::string City;
  std::string Salary;
  std::string SponsorshipBadge;
  std::string ApplyUrl;
  std::string SavedAt;
};

struct TOfflineNote {
  std::int32_t Id = 0;
  std::string Title;
  std::string Body;
  std::string CreatedAt;
};

} // namespace NVelmora
