// The C escapes scripts use for serial text: \r \n \b \t \\ \" and \xHH.
#pragma once

#include <optional>
#include <string>

namespace fgsim {

// Bytes of a double-quoted literal (quotes included in `literal`); nullopt with
// `why` filled when it is malformed.
std::optional<std::string> unquote(const std::string& literal, std::string& why);

// Double-quoted form of `bytes`: printable ASCII as is, the named escapes, \xHH for the rest.
std::string quote(const std::string& bytes);

}  // namespace fgsim
