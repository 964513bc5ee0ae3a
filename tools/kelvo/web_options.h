// The options `kelvo serve` and `kelvo cgi` share: the data directory, the page's
// settings, the page script and the body limit, read into the web application's options.
#pragma once

#include <string>
#include <vector>

#include "web/application.h"

namespace kelvo::tool {

// Takes the option at args[i] (and its value) when it is one of the shared ones; answers
// false otherwise. Throws std::invalid_argument for a bad value or a missing one.
bool TakeWebOption(web::WebOptions& options, const std::vector<std::string>& args, size_t& i);
std::string WebOptionsHelp();

// A decimal number of at most `max`. Throws std::invalid_argument naming `flag`.
std::uint64_t NumberOption(const std::string& flag, const std::string& value, std::uint64_t max);

}  // namespace kelvo::tool
