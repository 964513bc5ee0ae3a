// Each entry point of a dual interface packs its arguments as the platform's variants and
// goes through the same Dispatch::Invoke as a late-bound call, so a compiled client meets
// exactly the checks and coercions a script meets. The tables list the members in the type
// library's order; Bind (interface_binding.cpp) hands a table out only when it matches the
// interface table member for member.
#include "server/windows/dual_vtables.h"

#include <array>
#include <vector>

#include "platform/automation/win32/com_dispatch.h"
#include "platform/automation/win32/com_variant.h"
#include "platform/automation/win32/windows_api.h"
#include "server/type_library.h"

namespace kelvo::server {

namespace {

using com::ComDispatch;

// The automation types an entry point passes, each with its C type and variant type.
template <typename C, VARTYPE Vt>
struct Type {
  using c = C;
  static constexpr VARTYPE vt = Vt;
};
using Text = Type<BSTR, VT_BSTR>;
using Short = Type<short, VT_I2>;
using Long = Type<long, VT_I4>;
using Money = Type<CY, VT_CY>;
using Bool = Type<VARIANT_BOOL, VT_BOOL>;
using Object = Type<IDispatch*, VT_DISPATCH>;
using Plain = Type<IUnknown*, VT_UNKNOWN>;
using Any = Type<VARIANT, VT_VARIANT>;

// How an entry point takes each parameter: by value, by reference, a variable list (one
// array by reference) or the output that holds the result.
template <typename T>
struct In {
  using type = typename T::c;
};
template <typename T>
struct InOut {
  using type = typename T::c*;
};
struct Variable {
  using type = SAFEARRAY**;
};
template <typename T>
struct Out {
  using type = typename T::c*;
};

// The arguments of one call in source order, as views into the caller's storage.
struct Pack {
  std::vector<VARIANT> args;
  VARIANT* result = nullptr;
  VARTYPE result_type = VT_EMPTY;
  bool result_is_variant = false;
};

VARIANT View(VARTYPE type, void* ref) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = static_cast<VARTYPE>(VT_BYREF | type);
  V_BYREF(&v) = ref;
  return v;
}

template <typename T>
void Add(Pack& p, In<T>, typename T::c value) {
  if constexpr (T::vt == VT_VARIANT) {
    p.args.push_back(value);
  } else {
    static_assert(T::vt == VT_BSTR);
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = value;
    p.args.push_back(v);
  }
}

template <typename T>
void Add(Pack& p, InOut<T>, typename T::c* ref) {
  p.args.push_back(View(T::vt, ref));
}

void Add(Pack& p, Variable, SAFEARRAY** list) {
  if (!list || !*list) {
    return;
  }
  LONG lower = 0;
  LONG upper = -1;
  SafeArrayGetLBound(*list, 1, &lower);
  SafeArrayGetUBound(*list, 1, &upper);
  for (LONG i = lower; i <= upper; ++i) {
    void* item = nullptr;
    if (SUCCEEDED(SafeArrayPtrOfIndex(*list, &i, &item))) {
      p.args.push_back(View(VT_VARIANT, item));
    }
  }
}

template <typename T>
void Add(Pack& p, Out<T>, typename T::c* out) {
  p.result = reinterpret_cast<VARIANT*>(out);
  if constexpr (std::is_pointer_v<typename T::c>) {
    *out = nullptr;  // an output object starts out empty, whatever happens
  }
  if constexpr (T::vt == VT_VARIANT) {
    p.result_is_variant = true;
  } else {
    p.result_type = T::vt;
  }
}

// Moves the call's result into the caller's output of its declared type.
HRESULT Deliver(const Pack& p, VARIANT& value) {
  if (!p.result) {
    return S_OK;
  }
  if (p.result_is_variant) {
    *p.result = value;
    V_VT(&value) = VT_EMPTY;
    return S_OK;
  }
  if (FAILED(VariantChangeType(&value, &value, 0, p.result_type))) {
    return DISP_E_TYPEMISMATCH;
  }
  void* out = p.result;
  switch (p.result_type) {
    case VT_I2:
      *static_cast<short*>(out) = V_I2(&value);
      break;
    case VT_I4:
      *static_cast<long*>(out) = V_I4(&value);
      break;
    case VT_CY:
      *static_cast<CY*>(out) = V_CY(&value);
      break;
    case VT_BOOL:
      *static_cast<VARIANT_BOOL*>(out) = V_BOOL(&value);
      break;
    case VT_BSTR:
      *static_cast<BSTR*>(out) = V_BSTR(&value);
      V_VT(&value) = VT_EMPTY;
      break;
    case VT_DISPATCH:
      *static_cast<IDispatch**>(out) = V_DISPATCH(&value);
      V_VT(&value) = VT_EMPTY;
      break;
    case VT_UNKNOWN:
      *static_cast<IUnknown**>(out) = V_UNKNOWN(&value);
      V_VT(&value) = VT_EMPTY;
      break;
    default:
      break;
  }
  return S_OK;
}

template <DispId Id, unsigned Kind, typename... P>
struct Entry {
  static HRESULT STDMETHODCALLTYPE Call(void* self, typename P::type... params) {
    Pack p;
    (Add(p, P{}, params), ...);
    std::vector<VARIANT> last_first(p.args.rbegin(), p.args.rend());
    com::OwnedVariant value;
    HRESULT status = ComDispatch::FromDual(self)->InvokeFromDual(
        Id, Kind, last_first.data(), static_cast<unsigned>(last_first.size()), value.get());
    if (FAILED(status)) {
      return status;
    }
    return Deliver(p, *value.get());
  }
};

// The seven entry points every dual interface starts with, on the object's dual face.
HRESULT STDMETHODCALLTYPE QueryInterfaceEntry(void* self, REFIID riid, void** out) {
  return ComDispatch::FromDual(self)->QueryInterface(riid, out);
}
ULONG STDMETHODCALLTYPE AddRefEntry(void* self) { return ComDispatch::FromDual(self)->AddRef(); }
ULONG STDMETHODCALLTYPE ReleaseEntry(void* self) { return ComDispatch::FromDual(self)->Release(); }
HRESULT STDMETHODCALLTYPE GetTypeInfoCountEntry(void* self, UINT* count) {
  return ComDispatch::FromDual(self)->GetTypeInfoCount(count);
}
HRESULT STDMETHODCALLTYPE GetTypeInfoEntry(void* self, UINT index, LCID lcid, ITypeInfo** info) {
  return ComDispatch::FromDual(self)->GetTypeInfo(index, lcid, info);
}
HRESULT STDMETHODCALLTYPE GetIDsOfNamesEntry(void* self, REFIID riid, LPOLESTR* names, UINT count,
                                             LCID lcid, DISPID* ids) {
  return ComDispatch::FromDual(self)->GetIDsOfNames(riid, names, count, lcid, ids);
}
HRESULT STDMETHODCALLTYPE InvokeEntry(void* self, DISPID id, REFIID riid, LCID lcid, WORD flags,
                                      DISPPARAMS* params, VARIANT* result, EXCEPINFO* info,
                                      UINT* arg_error) {
  return ComDispatch::FromDual(self)->Invoke(id, riid, lcid, flags, params, result, info,
                                             arg_error);
}

using EntryPoint = void (*)();

template <typename F>
EntryPoint E(F f) {
  return reinterpret_cast<EntryPoint>(f);
}

#define KELVO_DISPATCH_ENTRIES                                                           \
  E(&QueryInterfaceEntry), E(&AddRefEntry), E(&ReleaseEntry), E(&GetTypeInfoCountEntry), \
      E(&GetTypeInfoEntry), E(&GetIDsOfNamesEntry), E(&InvokeEntry)

constexpr unsigned M = kInvokeMethod;
constexpr unsigned G = kInvokeGet;
constexpr unsigned S = kInvokePut;

template <DispId Id>
using GetText = Entry<Id, G, Out<Text>>;
template <DispId Id>
using PutText = Entry<Id, S, InOut<Text>>;
template <DispId Id>
using GetLong = Entry<Id, G, Out<Long>>;
template <DispId Id>
using PutLong = Entry<Id, S, InOut<Long>>;
template <DispId Id>
using GetBool = Entry<Id, G, Out<Bool>>;
template <DispId Id>
using PutBool = Entry<Id, S, InOut<Bool>>;
template <DispId Id>
using GetMoney = Entry<Id, G, Out<Money>>;
template <DispId Id>
using PutMoney = Entry<Id, S, InOut<Money>>;

const EntryPoint kUploadEntries[] = {
    KELVO_DISPATCH_ENTRIES,
    E(&Entry<0x60030081, M, InOut<Object>>::Call),         // OnStartPage
    E(&Entry<0x60030082, M>::Call),                        // OnEndPage
    E(&Entry<0x60030083, M, Out<Short>>::Call),            // Upload
    E(&Entry<0x60030086, M, Variable>::Call),              // FileExtensionList
    E(&Entry<0x60030087, M, In<Text>, Out<Short>>::Call),  // DeleteFile
    E(&Entry<0x60030088, M, In<Text>, Out<Short>>::Call),  // DeleteDir
    E(&GetMoney<0x6803007e>::Call),                        // UserDiskQuota
    E(&PutMoney<0x6803007e>::Call),
    E(&GetBool<0x6803007d>::Call),  // RejectEmptyExtension
    E(&PutBool<0x6803007c>::Call),  // RemoveUploadedFilesOnError
    E(&PutText<0x6803007b>::Call),  // SaveFileWithPrefix
    E(&GetText<0x6803007b>::Call),
    E(&PutText<0x6803007a>::Call),  // SaveFileWithSuffix
    E(&GetText<0x6803007a>::Call),
    E(&PutBool<0x6803007d>::Call),  // RejectEmptyExtension
    E(&GetText<0x68030078>::Call),  // UpLoadPath
    E(&PutText<0x68030078>::Call),
    E(&GetLong<0x68030077>::Call),                // GetLastErrNum
    E(&GetText<0x68030076>::Call),                // GetLastErrSource
    E(&GetText<0x68030075>::Call),                // GetLastErrDescription
    E(&Entry<0x68030074, G, Out<Object>>::Call),  // UploadedFileInfo
    E(&Entry<0x68030073, G, Out<Object>>::Call),  // Form
    E(&GetMoney<0x68030072>::Call),               // UserDiskSpaceLeft
    E(&Entry<0x68030071, G, Out<Short>>::Call),   // NumOfUploadedFiles
    E(&PutText<0x68030070>::Call),                // BLOBSQL
    E(&GetText<0x68030070>::Call),
    E(&PutText<0x6803006f>::Call),  // ConnectionString
    E(&GetText<0x6803006f>::Call),
    E(&PutText<0x6803006e>::Call),  // BLOBFieldName
    E(&GetText<0x6803006e>::Call),
    E(&PutBool<0x6803006d>::Call),  // LoadintoBLOBOnly
    E(&GetBool<0x6803006d>::Call),
    E(&Entry<0x60030090, M, Variable, Out<Any>>::Call),  // SaveUploadedFilesAs
    E(&GetText<0x6803008a>::Call),                       // UploadedFileName
    E(&GetLong<0x68030089>::Call),                       // UploadedFileLen
};

const EntryPoint kFormItemEntries[] = {
    KELVO_DISPATCH_ENTRIES,
    E(&GetText<0x68030001>::Call),  // Name
    E(&PutText<0x68030001>::Call),
    E(&GetText<0>::Call),  // Value
    E(&PutText<0>::Call),
};

const EntryPoint kFileItemEntries[] = {
    KELVO_DISPATCH_ENTRIES,
    E(&GetText<0x68030005>::Call),  // CliPath
    E(&PutText<0x68030005>::Call),
    E(&GetText<0>::Call),  // FileName
    E(&PutText<0>::Call),
    E(&GetText<0x68030004>::Call),  // FormName
    E(&PutText<0x68030004>::Call),
    E(&GetLong<0x68030003>::Call),  // FileLen
    E(&PutLong<0x68030003>::Call),
};

// _clsForm and _clsFile have the same shape.
const EntryPoint kCollectionEntries[] = {
    KELVO_DISPATCH_ENTRIES,
    E(&Entry<0x60030004, M, InOut<Object>, InOut<Text>>::Call),  // Add
    E(&Entry<0x60030005, M, In<Any>>::Call),                     // Remove
    E(&GetLong<0x68030003>::Call),                               // Count
    E(&Entry<0, G, In<Any>, Out<Object>>::Call),                 // item
    E(&Entry<kDispIdNewEnum, M, Out<Plain>>::Call),              // NewEnum
};

#undef KELVO_DISPATCH_ENTRIES

}  // namespace

const void* DualVtableOf(std::u16string_view class_name) {
  if (class_name == u"Upload") {
    return kUploadEntries;
  }
  if (class_name == u"clsFormItem") {
    return kFormItemEntries;
  }
  if (class_name == u"clsFileItem") {
    return kFileItemEntries;
  }
  if (class_name == u"clsForm" || class_name == u"clsFile") {
    return kCollectionEntries;
  }
  return nullptr;
}

}  // namespace kelvo::server
