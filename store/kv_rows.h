#pragma once

#include <string>
#include <utility>
#include <vector>

namespace NVelmora {

class TDatabase;

// The key/value table's writes, inside a transaction the caller holds: KvSet and KvDelete
// wrap them in one of their own, a store operation that checks something first in its own.
// Throws TStoreError.
void WriteKeyValues(TDatabase& Db, const std::vector<std::pair<std::string, std::string>>& Pairs);
void DeleteKeys(TDatabase& Db, const std::vector<std::string>& Keys);

} // namespace NVelmora
