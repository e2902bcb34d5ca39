#pragma once

#include <string>
#include <string_view>

namespace NVelmora {

// Appends Text to Out as one JSON string, quotes included, with exactly the bytes that
// WriteJson gives for that string (nlohmann's compact dump with the replace handler):
// '"', '\\' and the control characters 0x00-0x1F escaped (\b \t \n \f \r, else \u00xx),
// well-formed UTF-8 copied as it is (DEL and U+2028 too), and every byte sequence that is
// not well-formed UTF-8 replaced by one U+FFFD. Takes any bytes; never throws but bad_alloc.
void AppendJsonString(std::string& Out, std::string_view Text);

} // namespace NVelmora
