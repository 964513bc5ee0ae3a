// Placeholder until the name functions land.
#include "names/name_functions.h"

namespace kelvo::names {
Text StripExtension(TextView name) { return Text(name); }
Text GetExtension(TextView) { return {}; }
Text StripClientPath(TextView name) { return Text(name); }
Text QueryStringValue(TextView, TextView) { return {}; }
Text ReplaceAndDecode(TextView text, TextView, TextView) { return Text(text); }
}  // namespace kelvo::names
