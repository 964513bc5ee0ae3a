// Placeholder until the naming rules land.
#include "names/naming_rules.h"

#include "names/name_functions.h"

namespace kelvo::names {
void NamingRules::SetExtensionList(std::span<const Variant>) { extensions_ = std::vector<Text>{u"*"}; }
void NamingRules::SetSavedNames(std::span<const Variant>) {}
Text NamingRules::SavedNameAt(std::int16_t) const { return {}; }
Text NamingRules::CleanServerName(TextView r) { return Text(r); }
bool NamingRules::IsExtensionAllowed(TextView) const { return true; }
StoredName NamingRules::ResolveStoredName(TextView client_name, std::int16_t, TextView, TextView upload_path) const {
  StoredName s;
  s.name = StripClientPath(client_name);
  s.path = Text(upload_path) + s.name;
  return s;
}
bool NamingRules::IsSafeToStore(const StoredName&) const { return true; }
}  // namespace kelvo::names
