// The registry layout of the server, once for both writers: every value that registration
// records, in the platform's standard layout for in-process automation servers (for each
// class its class key with the server path, apartment threading, programmatic identifier
// and type library; the programmatic identifiers; the type library; each interface, for
// Upload also its earlier identifier). The registry stand-in's writer (registration.h) and
// the system registry's (windows/windows_registration.h) put the same keys in their own
// string types.
#pragma once

#include <vector>

#include "platform/automation/text.h"
#include "server/type_library.h"

namespace kelvo::server {

struct LayoutValue {
  // What the value holds: a text of its own, the server file's path, or its folder (which
  // each writer works out in its platform's way).
  enum class Holds { kText, kServerPath, kServerFolder };

  Text key = {};   // below the classes root ("CLSID\{...}\InprocServer32")
  Text name = {};  // empty for the key's default value
  Holds holds = Holds::kText;
  Text text = {};       // for kText
  bool shared = false;  // a key both registry views of Windows see
};

// The layout for `library`; `win64` names the platform subkey of the type library ("win64"
// or "win32").
std::vector<LayoutValue> RegistryLayout(const TypeLibrary& library, bool win64);

}  // namespace kelvo::server
