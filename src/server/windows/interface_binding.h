// What the platform learns of the five classes' interfaces from the type library: the
// interface identifiers each object answers to and its type information.
#pragma once

namespace kelvo::server {

// Installs the binder for ComDispatch. Idempotent.
void BindInterfaces();

}  // namespace kelvo::server
