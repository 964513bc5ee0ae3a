// RegistryFile: the registry stand-in kept in one file. Readers see either the tree before
// or the tree after a change, never a half-written file: a change is written to a new file
// beside it and renamed over it, under an exclusive lock that serialises changes between
// processes.
#pragma once

#include <functional>
#include <string>

#include "platform/registry/registry_key.h"

namespace kelvo::registry {

class RegistryFile {
 public:
  explicit RegistryFile(std::string path) : path_(std::move(path)) {}

  // The file in $KELVO_REGISTRY, else kelvo/registry.json in $XDG_DATA_HOME, else in
  // ~/.local/share.
  static std::string DefaultPath();
  static RegistryFile Default() { return RegistryFile(DefaultPath()); }

  const std::string& path() const { return path_; }

  // The tree as stored; an empty tree when the file does not exist. Raises Failure 75
  // when the file cannot be read or holds no registry tree.
  RegistryKey Read() const;

  // Reads the tree, applies `change` and stores the result, all under the lock. When the
  // read, `change` or the write raises, the file is left as it was and the failure passes
  // on. Creates the file's directory when missing.
  void Update(const std::function<void(RegistryKey& root)>& change) const;

 private:
  std::string path_;
};

}  // namespace kelvo::registry
