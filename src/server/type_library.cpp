/*
 * Builds the type library once and answers lookups in it. The class entries join identifiers and
 * flags to the member tables that the component and result classes supply through Info(), and
 * aliases are tied to their interface by name. Registration, the class factories and the interface
 * text all read this one constant object, so a change to an entry here reaches each of them.
 */
#include "server/type_library.h"

#include "component/upload.h"
#include "results/file.h"
#include "results/file_item.h"
#include "results/form.h"
#include "results/form_item.h"
#include "server/guids.h"

namespace kelvo::server {

namespace {

// Together 0x10 + 0x40 + 0x80 + 0x100 = 0x1D0.
constexpr unsigned kDualInterface =
    kTypeHidden | kTypeDual | kTypeNonExtensible | kTypeOleAutomation;

// Stores the address of info, so the table passed in must outlive the library.
InterfaceEntry DualInterface(const InterfaceInfo& info, const Guid& iid) {
  return {&info, iid, kDualInterface, u"IDispatch"};
}

TypeLibrary BuildLibrary() {
  using results::ClsFile;
  using results::ClsFileItem;
  using results::ClsForm;
  using results::ClsFormItem;
  // The values are positional and must follow the member order of TypeLibrary: here version 6.1,
  // language 0, and an empty help file, which leaves the helpfile attribute out of the interface
  // text.
  return TypeLibrary{
      u"Kelvo",
      guids::kLibrary,
      6,
      1,
      0,
      SysKind::kWin32,
      u"Kelvo Upload: receives files and form fields that a browser uploads to a page",
      {},
      {
          {u"stdole", "stdole2.tlb", u"the base dispatch interface and the plain object interface"},
          {u"ASPTypeLibrary", "asp.tlb",
           u"the scripting context interface that OnStartPage receives"},
      },
      {
          {u"Upload",
           guids::kUploadClass,
           kTypeCanCreate,
           {},
           DualInterface(component::Upload::Info(), guids::kUploadInterface)},
          {u"clsFormItem",
           guids::kFormItemClass,
           kTypeCanCreate,
           {},
           DualInterface(ClsFormItem::Info(), guids::kFormItemInterface)},
          {u"clsForm",
           guids::kFormClass,
           kTypeCanCreate,
           {},
           DualInterface(ClsForm::Info(), guids::kFormInterface)},
          // The class carries the same description as its interface.
          {u"clsFileItem", guids::kFileItemClass, kTypeCanCreate, ClsFileItem::Info().help_string,
           DualInterface(ClsFileItem::Info(), guids::kFileItemInterface)},
          {u"clsFile",
           guids::kFileClass,
           kTypeCanCreate,
           {},
           DualInterface(ClsFile::Info(), guids::kFileInterface)},
      },
      {
          {u"Upload___v0", guids::kUploadEarlierInterface, kTypeHidden, u"_Upload"},
      },
  };
}

}  // namespace

const ClassEntry* TypeLibrary::FindClass(const Guid& clsid) const {
  for (const auto& c : classes) {
    if (c.clsid == clsid) {
      // Points into the classes vector, so it is good for as long as the library lives and that
      // vector is unchanged.
      return &c;
    }
  }
  return nullptr;
}

std::vector<Guid> TypeLibrary::InterfaceIds(const ClassEntry& entry) const {
  // The interface's own identifier comes first; aliases follow in table order.
  std::vector<Guid> ids{entry.interface.iid};
  for (const auto& alias : aliases) {
    if (alias.target == entry.interface.info->name) {
      ids.push_back(alias.guid);
    }
  }
  return ids;
}

std::u16string TypeLibrary::ProgId(const ClassEntry& entry) const {
  // For example "Kelvo.clsForm".
  return std::u16string(name) + u"." + std::u16string(entry.name);
}

const TypeLibrary& KelvoTypeLibrary() {
  // Initialization of a local static is thread-safe, and if building throws, the next call tries
  // again.
  static const TypeLibrary library = BuildLibrary();
  return library;
}

}  // namespace kelvo::server
