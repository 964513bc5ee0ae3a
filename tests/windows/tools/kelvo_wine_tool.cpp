// kelvo_wine_tool: what the tests under Wine need from the platform's automation runtime.
//   typelib FILE           prints the type library embedded in FILE (LoadTypeLib): the
//                          library's attributes, each entry in order with its flags, and
//                          each member of the dual interfaces with its dispatch identifier,
//                          entry-point slot and parameter passing
//   register-typelib FILE  registers the type library in FILE
//   dual PROGID            creates PROGID and calls each simple property of its dual
//                          interface through the entry-point table, checked against the
//                          same member called through IDispatch
//   create PROGID          creates PROGID through the registry; exit status 0 when it can
//   exports FILE           loads the server FILE itself and checks its entry points: a class
//                          object for each class and none for another, and DllCanUnloadNow
//                          refusing while an object or a lock lives
//   lock-aliases DIR ALIAS the directory lock of the Win32 file system: DIR and ALIAS (two
//                          names of one directory; --short: DIR's 8.3 name) get one mutex,
//                          which a hold on DIR keeps from every other thread
// Exit status 0 on success, 1 on a failure (with a message on standard error), 2 for usage.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/automation/win32/windows_api.h"
#include "platform/filesystem/win32/win32_file_system.h"

namespace {

// Makes text printable and comparable as ASCII: each UTF-16 unit from 128 up becomes one '?', so a
// surrogate pair gives two. Null gives an empty string, which lets callers pass a BSTR that a
// failed or empty answer left null.
std::string Narrow(const wchar_t* text) {
  std::string out;
  for (; text && *text; ++text) {
    out += *text < 128 ? static_cast<char>(*text) : '?';
  }
  return out;
}

std::string Narrow(BSTR text) { return Narrow(static_cast<const wchar_t*>(text)); }

// The text form is 38 characters with braces and hyphens, plus the terminating zero, so 64 is
// ample.
std::string GuidText(const GUID& g) {
  wchar_t buf[64];
  StringFromGUID2(g, buf, 64);
  return Narrow(buf);
}

// Used for HRESULTs and dispatch identifiers alike. A negative identifier shows as its 32-bit
// pattern: -4 prints as 0xfffffffc.
std::string Hex(unsigned long v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08lx", v);
  return buf;
}

// Spells a type the way a declaration would, calling itself for pointers and arrays: VT_PTR to
// VT_BSTR becomes "BSTR*". The info argument must be the type information that t came from,
// because a user-defined type is only a reference number that this info can resolve.
std::string TypeName(ITypeInfo* info, const TYPEDESC& t) {
  switch (t.vt) {
    case VT_I2:
      return "short";
    case VT_I4:
      return "long";
    case VT_CY:
      return "CURRENCY";
    case VT_BSTR:
      return "BSTR";
    case VT_BOOL:
      return "VARIANT_BOOL";
    case VT_VARIANT:
      return "VARIANT";
    case VT_DISPATCH:
      return "IDispatch*";
    case VT_UNKNOWN:
      return "IUnknown*";
    case VT_HRESULT:
      return "HRESULT";
    case VT_VOID:
      return "void";
    case VT_PTR:
      return TypeName(info, *t.lptdesc) + "*";
    case VT_SAFEARRAY:
      return "SAFEARRAY(" + TypeName(info, *t.lptdesc) + ")";
    case VT_USERDEFINED: {
      ITypeInfo* ref = nullptr;
      if (FAILED(info->GetRefTypeInfo(t.hreftype, &ref))) {
        return "(unresolved)";
      }
      // MEMBERID_NIL asks for the name of the type itself instead of one of its members.
      BSTR name = nullptr;
      ref->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
      std::string out = Narrow(name);
      SysFreeString(name);
      // A type of another library: name that library by its identifier.
      ITypeLib* lib = nullptr;
      UINT index = 0;
      if (SUCCEEDED(ref->GetContainingTypeLib(&lib, &index))) {
        TLIBATTR* attr = nullptr;
        if (SUCCEEDED(lib->GetLibAttr(&attr))) {
          BSTR lib_name = nullptr;
          lib->GetDocumentation(-1, &lib_name, nullptr, nullptr, nullptr);
          std::string lname = Narrow(lib_name);
          SysFreeString(lib_name);
          // Types of the Kelvo library keep their bare name. Others get the library name, the
          // library identifier and the type identifier in parentheses, in that order.
          if (lname != "Kelvo") {
            TYPEATTR* ta = nullptr;
            ref->GetTypeAttr(&ta);
            out += " (" + lname + " " + GuidText(attr->guid) + " " + GuidText(ta->guid) + ")";
            ref->ReleaseTypeAttr(ta);
          }
          lib->ReleaseTLibAttr(attr);
        }
        lib->Release();
      }
      ref->Release();
      return out;
    }
    default:
      return "vt" + std::to_string(t.vt);
  }
}

// Joins the names of the set bits with commas, in table order: TYPEFLAG_FDUAL and
// TYPEFLAG_FOLEAUTOMATION together give "dual,oleautomation". A bit missing from the table is
// dropped silently, so "none" means that no listed bit is set.
std::string TypeFlags(unsigned f) {
  std::string out;
  const std::pair<unsigned, const char*> names[] = {
      {TYPEFLAG_FAPPOBJECT, "appobject"},
      {TYPEFLAG_FCANCREATE, "cancreate"},
      {TYPEFLAG_FHIDDEN, "hidden"},
      {TYPEFLAG_FCONTROL, "control"},
      {TYPEFLAG_FDUAL, "dual"},
      {TYPEFLAG_FNONEXTENSIBLE, "nonextensible"},
      {TYPEFLAG_FOLEAUTOMATION, "oleautomation"},
      {TYPEFLAG_FDISPATCHABLE, "dispatchable"},
      {TYPEFLAG_FRESTRICTED, "restricted"},
      {TYPEFLAG_FLICENSED, "licensed"},
  };
  for (auto [bit, name] : names) {
    if (f & bit) {
      if (!out.empty()) {
        out += ',';
      }
      out += name;
    }
  }
  return out.empty() ? "none" : out;
}

// Returns the name of one library entry and puts its help text in *help, which must not be null.
// Index -1 stands for the library itself, and 0 and up for its entries.
std::string Doc(ITypeLib* lib, int index, std::string* help) {
  BSTR name = nullptr;
  BSTR doc = nullptr;
  lib->GetDocumentation(index, &name, &doc, nullptr, nullptr);
  std::string out = Narrow(name);
  *help = Narrow(doc);
  SysFreeString(name);
  SysFreeString(doc);
  return out;
}

// Prints the functions of one type information in declaration order. DumpTypeLibrary passes the
// interface half of a dual interface, so that oVft holds real table offsets.
void DumpMembers(ITypeInfo* info) {
  TYPEATTR* attr = nullptr;
  info->GetTypeAttr(&attr);
  for (UINT i = 0; i < attr->cFuncs; ++i) {
    FUNCDESC* f = nullptr;
    info->GetFuncDesc(i, &f);
    BSTR names[32] = {};
    UINT count = 0;
    // The first name is the member's own and the parameter names follow it, which is why parameter
    // p is looked up at p + 1. count tells how many of the 32 places were filled and need freeing.
    info->GetNames(f->memid, names, 32, &count);
    const char* kind = f->invkind == INVOKE_FUNC          ? "method"
                       : f->invkind == INVOKE_PROPERTYGET ? "propget"
                       : f->invkind == INVOKE_PROPERTYPUT ? "propput"
                                                          : "propputref";
    // oVft is a byte offset, so it is divided by the pointer size to give the same slot number on
    // both word sizes: 56 / 8 and 28 / 4 are both slot 7, the first one after the seven methods of
    // IDispatch. A cParamsOpt of -1 marks a variable argument list.
    std::printf("  member %u %s %s id=%s slot=%d%s%s\n", i + 1, Narrow(names[0]).c_str(), kind,
                Hex(static_cast<unsigned long>(f->memid)).c_str(),
                static_cast<int>(f->oVft / static_cast<SHORT>(sizeof(void*))),
                f->cParamsOpt == -1 ? " vararg" : "",
                (f->wFuncFlags & FUNCFLAG_FHIDDEN) ? " hidden" : "");
    for (SHORT p = 0; p < f->cParams; ++p) {
      const ELEMDESC& e = f->lprgelemdescParam[p];
      USHORT flags = e.paramdesc.wParamFlags;
      std::string passing;
      if (flags & PARAMFLAG_FIN) passing += "in,";
      if (flags & PARAMFLAG_FOUT) passing += "out,";
      if (flags & PARAMFLAG_FRETVAL) passing += "retval,";
      if (flags & PARAMFLAG_FOPT) passing += "optional,";
      if (flags & PARAMFLAG_FHASDEFAULT) passing += "default,";
      // Each flag adds its name with a comma, so the last comma is cut off here: "out,retval,"
      // becomes "out,retval". A parameter without flags leaves the string empty, and pop_back must
      // not run on that.
      if (!passing.empty()) passing.pop_back();
      // Parameter names by member: a property's get and put share one identifier, and the
      // runtime names only the first of them, so only methods show theirs.
      std::string pname = f->invkind == INVOKE_FUNC && static_cast<UINT>(p + 1) < count
                              ? Narrow(names[p + 1]) + " "
                              : "";
      std::printf("    param %s[%s] %s\n", pname.c_str(), passing.c_str(),
                  TypeName(info, e.tdesc).c_str());
    }
    std::printf("    returns %s\n", TypeName(info, f->elemdescFunc.tdesc).c_str());
    for (UINT n = 0; n < count; ++n) SysFreeString(names[n]);
    info->ReleaseFuncDesc(f);
  }
  info->ReleaseTypeAttr(attr);
}

// Prints the library attributes first, then each entry by index, so two dumps can be compared as
// text. Attributes, descriptors and strings belong to this function once obtained, and each is
// handed back through its own release call after the last use of its fields.
int DumpTypeLibrary(const wchar_t* path) {
  ITypeLib* lib = nullptr;
  // REGKIND_NONE keeps this a pure read: the library is loaded without being written to the
  // registry.
  HRESULT status = LoadTypeLibEx(path, REGKIND_NONE, &lib);
  if (FAILED(status)) {
    std::fprintf(stderr, "LoadTypeLibEx failed: %s\n", Hex(status).c_str());
    return 1;
  }
  TLIBATTR* la = nullptr;
  lib->GetLibAttr(&la);
  std::string help;
  std::string name = Doc(lib, -1, &help);
  BSTR help_file = nullptr;
  lib->GetDocumentation(-1, nullptr, nullptr, nullptr, &help_file);
  const char* sys = la->syskind == SYS_WIN32   ? "win32"
                    : la->syskind == SYS_WIN64 ? "win64"
                                               : "other";
  std::printf("library %s %s version=%u.%u lcid=%lu syskind=%s\n", name.c_str(),
              GuidText(la->guid).c_str(), la->wMajorVerNum, la->wMinorVerNum,
              static_cast<unsigned long>(la->lcid), sys);
  std::printf("  help \"%s\"\n  helpfile \"%s\"\n", help.c_str(), Narrow(help_file).c_str());
  SysFreeString(help_file);
  lib->ReleaseTLibAttr(la);
  const UINT n = lib->GetTypeInfoCount();
  std::printf("entries %u\n", n);
  for (UINT i = 0; i < n; ++i) {
    ITypeInfo* info = nullptr;
    lib->GetTypeInfo(i, &info);
    TYPEATTR* a = nullptr;
    info->GetTypeAttr(&a);
    std::string entry_help;
    std::string entry = Doc(lib, static_cast<int>(i), &entry_help);
    const char* kind = a->typekind == TKIND_DISPATCH    ? "dispinterface"
                       : a->typekind == TKIND_INTERFACE ? "interface"
                       : a->typekind == TKIND_COCLASS   ? "coclass"
                       : a->typekind == TKIND_ALIAS     ? "alias"
                                                        : "other";
    std::printf("entry %s %s %s version=%u.%u flags=%s help \"%s\"\n", kind, entry.c_str(),
                GuidText(a->guid).c_str(), a->wMajorVerNum, a->wMinorVerNum,
                TypeFlags(a->wTypeFlags).c_str(), entry_help.c_str());
    if (a->typekind == TKIND_ALIAS) {
      std::printf("  stands for %s\n", TypeName(info, a->tdescAlias).c_str());
    }
    if (a->typekind == TKIND_COCLASS) {
      // A coclass gives only a reference number for each interface, so a user-defined TYPEDESC is
      // built around it to let TypeName resolve and spell it.
      for (UINT j = 0; j < a->cImplTypes; ++j) {
        HREFTYPE ref = 0;
        INT flags = 0;
        info->GetRefTypeOfImplType(j, &ref);
        info->GetImplTypeFlags(j, &flags);
        TYPEDESC t{};
        t.vt = VT_USERDEFINED;
        t.hreftype = ref;
        std::printf("  implements %s%s\n", TypeName(info, t).c_str(),
                    (flags & IMPLTYPEFLAG_FDEFAULT) ? " default" : "");
      }
    }
    if (a->typekind == TKIND_DISPATCH || a->typekind == TKIND_INTERFACE) {
      // Starts as a borrowed copy of info and becomes a reference of its own only when the
      // interface half is found below. The comparison with info later decides whether it has to be
      // released.
      ITypeInfo* vtable = info;
      HREFTYPE ref = 0;
      // A dual interface: its entry-point table is the interface half.
      if (a->typekind == TKIND_DISPATCH && SUCCEEDED(info->GetRefTypeOfImplType(-1, &ref))) {
        info->GetRefTypeInfo(ref, &vtable);
      }
      TYPEATTR* va = nullptr;
      vtable->GetTypeAttr(&va);
      if (vtable != info) {
        std::printf("  entry points flags=%s\n", TypeFlags(va->wTypeFlags).c_str());
      }
      // Implemented type 0 of an interface is its base. An interface without one, such as a root
      // interface, prints no "derives from" line.
      if (va->cImplTypes > 0 && SUCCEEDED(vtable->GetRefTypeOfImplType(0, &ref))) {
        TYPEDESC t{};
        t.vt = VT_USERDEFINED;
        t.hreftype = ref;
        std::printf("  derives from %s\n", TypeName(vtable, t).c_str());
      }
      vtable->ReleaseTypeAttr(va);
      DumpMembers(vtable);
      if (vtable != info) vtable->Release();
    }
    info->ReleaseTypeAttr(a);
    info->Release();
  }
  lib->Release();
  return 0;
}

// The registration is a side effect of the load with REGKIND_REGISTER, so the pointer is released
// at once and only the status matters.
int RegisterTypeLibrary(const wchar_t* path) {
  ITypeLib* lib = nullptr;
  HRESULT status = LoadTypeLibEx(path, REGKIND_REGISTER, &lib);
  if (FAILED(status)) {
    std::fprintf(stderr, "registering the type library failed: %s\n", Hex(status).c_str());
    return 1;
  }
  lib->Release();
  return 0;
}

// Goes through the registry twice, from the name to the class identifier and from there to the
// in-process server. Returns null when either step fails; otherwise the caller owns one reference
// and must release it.
IDispatch* Create(const wchar_t* progid) {
  CLSID clsid;
  IDispatch* object = nullptr;
  if (FAILED(CLSIDFromProgID(progid, &clsid)) ||
      FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                              reinterpret_cast<void**>(&object)))) {
    return nullptr;
  }
  return object;
}

// Reads a property through IDispatch, as text.
std::string ReadLateBound(IDispatch* object, MEMBERID id) {
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT v;
  VariantInit(&v);
  if (FAILED(object->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr))) {
    return "(failed)";
  }
  std::string out;
  // Objects get a label instead of a conversion, because converting one to text would ask it for
  // its default value. AsText uses the same two labels, so both sides of the comparison match.
  if (V_VT(&v) == VT_DISPATCH) {
    out = V_DISPATCH(&v) ? "(object)" : "(nothing)";
  } else if (SUCCEEDED(VariantChangeType(&v, &v, 0, VT_BSTR))) {
    out = Narrow(V_BSTR(&v));
  }
  VariantClear(&v);
  return out;
}

// Writes a property through IDispatch.
void PutLateBound(IDispatch* object, MEMBERID id, VARIANT value) {
  // IDispatch expects the new value of a property put as a named argument with this special
  // identifier; with no name given, the call would not be a well-formed put.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&value, &named, 1, 1};
  object->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
}

// Calls slot `slot` of `face` with one argument, through the runtime's call helper.
HRESULT CallSlot(void* face, SHORT offset, VARIANT* argument) {
  // The offset is in bytes from the start of the table, just as FUNCDESC::oVft gives it, not a
  // slot number.
  VARTYPE types[] = {V_VT(argument)};
  VARIANT* args[] = {argument};
  VARIANT result;
  VariantInit(&result);
  HRESULT status = DispCallFunc(face, offset, CC_STDCALL, VT_ERROR, 1, types, args, &result);
  // There are two results to tell apart: status says whether the helper could make the call, and
  // the VT_ERROR value holds the HRESULT that the method itself returned.
  return FAILED(status) ? status : V_ERROR(&result);
}

// Turns a value that a table call wrote to raw memory into text comparable with ReadLateBound. The
// variant v only points at that memory and owns nothing, so it is not cleared; the converted copy
// owns its string and is.
std::string AsText(VARTYPE type, void* value) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = static_cast<VARTYPE>(type | VT_BYREF);
  V_BYREF(&v) = value;
  VARIANT copy;
  VariantInit(&copy);
  // Checked before the conversion for the same reason as in ReadLateBound: an object must be
  // labelled, not asked for its default value.
  if (V_VT(&v) == (VT_DISPATCH | VT_BYREF)) {
    return *static_cast<IDispatch**>(value) ? "(object)" : "(nothing)";
  }
  if (FAILED(VariantChangeType(&copy, &v, 0, VT_BSTR))) {
    return "(unconvertible)";
  }
  std::string out = Narrow(V_BSTR(&copy));
  VariantClear(&copy);
  return out;
}

// Calls the method `name` late-bound, with the arguments last first; the result as text, or
// "(failed)".
std::string CallLateBound(IDispatch* object, MEMBERID id, WORD kind, VARIANT* args, UINT count) {
  DISPPARAMS params{args, nullptr, count, 0};
  VARIANT v;
  VariantInit(&v);
  if (FAILED(object->Invoke(id, IID_NULL, 0, kind, &params, &v, nullptr, nullptr))) {
    return "(failed)";
  }
  // The starting text stands for a result that can't be converted; an object result is labelled,
  // and VariantClear then drops its reference.
  std::string out = "(nothing)";
  if (V_VT(&v) == VT_DISPATCH || V_VT(&v) == VT_UNKNOWN) {
    out = "(object)";
  } else if (SUCCEEDED(VariantChangeType(&v, &v, 0, VT_BSTR))) {
    out = Narrow(V_BSTR(&v));
  }
  VariantClear(&v);
  return out;
}

// The methods a test can call without a page: through the entry-point table and late-bound,
// with the same arguments, the two answers must agree.
int CheckDualMethods(IDispatch* object, void* face, ITypeInfo* vtable, FUNCDESC* f,
                     const std::string& member) {
  std::string want;
  std::string got;
  // Gives a failed table call the same "(failed)" text that CallLateBound returns, so a call that
  // fails both ways counts as agreement.
  const auto text = [](HRESULT status, const std::string& value) {
    return FAILED(status) ? std::string("(failed)") : value;
  };
  // Late-bound, the method takes one argument and returns its answer; through the table the answer
  // is a second parameter passed by pointer. That is why cParams is 2 here while CallLateBound
  // gets a count of 1.
  if ((member == "DeleteFile" || member == "DeleteDir") && f->cParams == 2) {
    BSTR path = SysAllocString(L"C:\\kelvo-nothing-here\\x.txt");
    VARIANT late;
    VariantInit(&late);
    V_VT(&late) = VT_BSTR;
    V_BSTR(&late) = path;
    want = CallLateBound(object, f->memid, DISPATCH_METHOD, &late, 1);
    // A starting value that shows when the method succeeds without writing its answer: the text
    // would then be "99".
    short answer = 99;
    VARIANT a0;
    VARIANT a1;
    V_VT(&a0) = VT_BSTR;
    V_BSTR(&a0) = path;
    V_VT(&a1) = VT_BYREF | VT_I2;
    V_I2REF(&a1) = &answer;
    VARTYPE types[] = {VT_BSTR, VT_BYREF | VT_I2};
    VARIANT* args[] = {&a0, &a1};
    VARIANT result;
    VariantInit(&result);
    HRESULT status = DispCallFunc(face, f->oVft, CC_STDCALL, VT_ERROR, 2, types, args, &result);
    got = text(FAILED(status) ? status : V_ERROR(&result), std::to_string(answer));
    SysFreeString(path);
  } else if (member == "NewEnum" && f->cParams == 1) {
    // Nothing is called late-bound here. The expected text is fixed, and the table call has to
    // yield an object that answers IEnumVARIANT.
    want = "(enumerator)";
    IUnknown* unknown = nullptr;
    VARIANT a0;
    V_VT(&a0) = VT_BYREF | VT_UNKNOWN;
    V_UNKNOWNREF(&a0) = &unknown;
    HRESULT status = CallSlot(face, f->oVft, &a0);
    IEnumVARIANT* e = nullptr;
    got = SUCCEEDED(status) && unknown &&
                  SUCCEEDED(unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&e)))
              ? "(enumerator)"
              : "(failed)";
    if (e) e->Release();
    if (unknown) unknown->Release();
  } else if (member == "item" && f->cParams == 2) {
    // Position 1: the entry CheckDual added.
    VARIANT index;
    VariantInit(&index);
    V_VT(&index) = VT_I4;
    V_I4(&index) = 1;
    // Called as a property get with an argument, not as a method.
    want = CallLateBound(object, f->memid, DISPATCH_PROPERTYGET, &index, 1);
    IDispatch* out = nullptr;
    VARIANT a1;
    V_VT(&a1) = VT_BYREF | VT_DISPATCH;
    V_DISPATCHREF(&a1) = &out;
    VARTYPE types[] = {VT_VARIANT, VT_BYREF | VT_DISPATCH};
    VARIANT* args[] = {&index, &a1};
    VARIANT result;
    VariantInit(&result);
    HRESULT status = DispCallFunc(face, f->oVft, CC_STDCALL, VT_ERROR, 2, types, args, &result);
    got = text(FAILED(status) ? status : V_ERROR(&result), out ? "(object)" : "(nothing)");
    if (out) out->Release();
  } else {
    // Members outside these cases count as no failure and print no line.
    return 0;
  }
  (void)vtable;
  const bool ok = got == want;
  std::string line = ok ? "ok   " : "FAIL ";
  line += member + " call: " + got;
  if (!ok) {
    line += " (late-bound: " + want + ")";
  }
  std::printf("%s\n", line.c_str());
  return ok ? 0 : 1;
}

// Each property get without arguments read through the entry-point table and through
// IDispatch must agree; each simple property put written through the table must read back
// through IDispatch.
int CheckDual(const wchar_t* progid) {
  IDispatch* object = Create(progid);
  if (!object) {
    std::fprintf(stderr, "cannot create %s\n", Narrow(progid).c_str());
    return 1;
  }
  ITypeInfo* info = nullptr;
  TYPEATTR* a = nullptr;
  if (FAILED(object->GetTypeInfo(0, 0, &info)) || FAILED(info->GetTypeAttr(&a))) {
    std::fprintf(stderr, "no type information\n");
    return 1;
  }
  // Copied before the attributes are released. A dual interface has one identifier for both
  // halves, so asking the object for it yields the pointer whose table the calls below go through.
  const GUID iid = a->guid;
  ITypeInfo* vtable = info;
  HREFTYPE ref = 0;
  // Reference type -1 exists only on the dispatch half of a dual interface and leads to its
  // interface half, whose descriptors carry the table offsets. If the request fails, the type
  // information at hand is used as it is.
  if (a->typekind == TKIND_DISPATCH && SUCCEEDED(info->GetRefTypeOfImplType(-1, &ref))) {
    info->GetRefTypeInfo(ref, &vtable);
  }
  info->ReleaseTypeAttr(a);
  void* face = nullptr;
  if (FAILED(object->QueryInterface(iid, &face))) {
    std::fprintf(stderr, "the object does not answer its dual interface\n");
    return 1;
  }
  // A collection gets one entry first, for its item member to find.
  const std::wstring name(progid);
  if (name == L"Kelvo.clsForm" || name == L"Kelvo.clsFile") {
    IDispatch* item =
        Create(name == L"Kelvo.clsForm" ? L"Kelvo.clsFormItem" : L"Kelvo.clsFileItem");
    LPOLESTR add_name = const_cast<LPOLESTR>(L"Add");
    DISPID add = DISPID_UNKNOWN;
    // The identifier of Add is looked up by name, since the argument order below is all this code
    // assumes about it.
    if (item && SUCCEEDED(object->GetIDsOfNames(IID_NULL, &add_name, 1, 0, &add))) {
      VARIANT args[2];
      V_VT(&args[0]) = VT_BSTR;  // the key, last first
      V_BSTR(&args[0]) = SysAllocString(L"first");
      V_VT(&args[1]) = VT_DISPATCH;
      // The variant borrows the reference that Create returned and is never cleared, so the single
      // item->Release below gives it back.
      V_DISPATCH(&args[1]) = item;
      CallLateBound(object, add, DISPATCH_METHOD, args, 2);
      SysFreeString(V_BSTR(&args[0]));
    }
    if (item) item->Release();
  }
  TYPEATTR* va = nullptr;
  vtable->GetTypeAttr(&va);
  int failures = 0;
  for (UINT i = 0; i < va->cFuncs; ++i) {
    FUNCDESC* f = nullptr;
    vtable->GetFuncDesc(i, &f);
    BSTR name = nullptr;
    UINT count = 0;
    vtable->GetNames(f->memid, &name, 1, &count);
    const std::string member = Narrow(name);
    SysFreeString(name);
    // Runs before methods are skipped, because some of the members it knows are property gets:
    // item takes an index and so fails the one-parameter test below.
    failures += CheckDualMethods(object, face, vtable, f, member);
    if (f->invkind == INVOKE_FUNC) {
      vtable->ReleaseFuncDesc(f);
      continue;
    }
    // Picks gets whose only parameter points to the result, and puts whose value is passed by
    // pointer. A put that takes its value directly has another parameter type and is passed over.
    if (f->cParams == 1 && f->lprgelemdescParam[0].tdesc.vt == VT_PTR) {
      const VARTYPE type = f->lprgelemdescParam[0].tdesc.lptdesc->vt;
      // Zeroed, so that a string or object the member never writes reads as null in the checks and
      // releases below.
      alignas(8) unsigned char slot[16] = {};
      VARIANT arg;
      VariantInit(&arg);
      V_VT(&arg) = VT_BYREF | VT_UI1;
      V_BYREF(&arg) = slot;
      // A put writes a value of its own through the table; the late-bound put of the same
      // value must read back the same.
      std::string want;
      VARIANT same;
      VariantInit(&same);
      if (f->invkind == INVOKE_PROPERTYGET) {
        want = ReadLateBound(object, f->memid);
      } else if (f->invkind == INVOKE_PROPERTYPUT && type == VT_BSTR) {
        *reinterpret_cast<BSTR*>(slot) = SysAllocString(L"dual-check");
        V_VT(&same) = VT_BSTR;
        V_BSTR(&same) = *reinterpret_cast<BSTR*>(slot);
      } else if (f->invkind == INVOKE_PROPERTYPUT && type == VT_BOOL) {
        *reinterpret_cast<VARIANT_BOOL*>(slot) = 0;
        V_VT(&same) = VT_BOOL;
        V_BOOL(&same) = 0;
      } else if (f->invkind == INVOKE_PROPERTYPUT && type == VT_CY) {
        // A CY counts ten-thousandths, so 1234567 is 123.4567; all four decimal places are in use
        // and a lost digit would show.
        reinterpret_cast<CY*>(slot)->int64 = 1234567;
        V_VT(&same) = VT_CY;
        V_CY(&same).int64 = 1234567;
      } else if (f->invkind == INVOKE_PROPERTYPUT && type == VT_I4) {
        *reinterpret_cast<long*>(slot) = 4242;
        V_VT(&same) = VT_I4;
        V_I4(&same) = 4242;
      } else {
        // Puts of other types and propputref members are not compared. The descriptor is released
        // here because continue jumps over the release at the end of the loop.
        vtable->ReleaseFuncDesc(f);
        continue;
      }
      if (f->invkind == INVOKE_PROPERTYPUT) {
        // Order matters: write the value late-bound, read it back as the expected text, overwrite
        // it with an empty value, and only then call the table. Without the overwrite, a table put
        // that did nothing would still read back the expected text.
        PutLateBound(object, f->memid, same);
        want = ReadLateBound(object, f->memid);
        VARIANT other;
        VariantInit(&other);
        V_VT(&other) = VT_EMPTY;  // put something else back, so the table's put must show
        PutLateBound(object, f->memid, other);
      }
      V_VT(&arg) = VT_BYREF | VT_UI1;  // a pointer, whatever it points to
      HRESULT status = CallSlot(face, f->oVft, &arg);
      std::string got;
      if (f->invkind == INVOKE_PROPERTYGET) {
        got = FAILED(status) ? "(failed)" : AsText(type, slot);
        // The string returned by a get belongs to the caller. It is freed only after AsText has
        // read it, and the same goes for the object reference below.
        if (type == VT_BSTR) SysFreeString(*reinterpret_cast<BSTR*>(slot));
        if (type == VT_DISPATCH && *reinterpret_cast<IDispatch**>(slot)) {
          (*reinterpret_cast<IDispatch**>(slot))->Release();
        }
      } else {
        got = FAILED(status) ? "(failed)" : ReadLateBound(object, f->memid);
        // For a put this is the string allocated above. The variant same shares it and is not
        // cleared, so it is freed once.
        if (type == VT_BSTR) SysFreeString(*reinterpret_cast<BSTR*>(slot));
      }
      const bool ok = got == want;
      failures += ok ? 0 : 1;
      std::string line = ok ? "ok   " : "FAIL ";
      line += member;
      line += f->invkind == INVOKE_PROPERTYGET ? " get: " : " put: ";
      line += got;
      if (!ok) {
        line += " (late-bound: ";
        line += want;
        line += ")";
      }
      std::printf("%s\n", line.c_str());
    }
    vtable->ReleaseFuncDesc(f);
  }
  vtable->ReleaseTypeAttr(va);
  static_cast<IUnknown*>(face)->Release();
  object->Release();
  return failures ? 1 : 0;
}

// The server's own answers, without the registry between.
int CheckExports(const wchar_t* path) {
  HMODULE module = LoadLibraryW(path);
  if (!module) {
    std::fprintf(stderr, "cannot load the server\n");
    return 1;
  }
  using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  using CanUnloadNowFn = HRESULT(STDAPICALLTYPE*)();
  // Through the generic function type, as the loader hands entry points out.
  using AnyFn = void (*)();
  auto get_class_object = reinterpret_cast<GetClassObjectFn>(
      reinterpret_cast<AnyFn>(GetProcAddress(module, "DllGetClassObject")));
  auto can_unload_now = reinterpret_cast<CanUnloadNowFn>(
      reinterpret_cast<AnyFn>(GetProcAddress(module, "DllCanUnloadNow")));
  if (!get_class_object || !can_unload_now) {
    std::fprintf(stderr, "an entry point is missing\n");
    return 1;
  }
  int failures = 0;
  // Prints passes as well as failures and carries on, so that one run shows every broken rule.
  auto expect = [&](bool ok, const char* what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    failures += ok ? 0 : 1;
  };
  const wchar_t* progids[] = {L"Kelvo.Upload", L"Kelvo.clsFormItem", L"Kelvo.clsForm",
                              L"Kelvo.clsFileItem", L"Kelvo.clsFile"};
  for (const wchar_t* progid : progids) {
    CLSID clsid;
    IClassFactory* factory = nullptr;
    const bool found =
        SUCCEEDED(CLSIDFromProgID(progid, &clsid)) &&
        SUCCEEDED(get_class_object(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
    expect(found, ("a class object for " + Narrow(progid)).c_str());
    if (!found) {
      continue;
    }
    IDispatch* object = nullptr;
    expect(SUCCEEDED(
               factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&object))),
           "  it makes an object");
    IUnknown* outer = reinterpret_cast<IUnknown*>(object);
    void* aggregated = nullptr;
    // Aggregation is asked for with a live object as the outer one; the server must answer with
    // this exact code, not just with some failure.
    expect(factory->CreateInstance(outer, IID_IUnknown, &aggregated) == CLASS_E_NOAGGREGATION,
           "  it refuses aggregation");
    // Released before the question below, so that the object alone has to keep the server loaded.
    factory->Release();
    expect(can_unload_now() == S_FALSE, "  the server stays while the object lives");
    if (object) {
      object->Release();
    }
    // S_OK requires the count to be back at zero, so an object left over from an earlier turn of
    // the loop would show here too.
    expect(can_unload_now() == S_OK, "  and may go once it is released");
  }
  // {00000000-1111-2222-3333-444444444444}: no class of this server.
  const CLSID other = {0, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44}};
  void* none = nullptr;
  // The output pointer has to stay null as well, since a caller could otherwise use it after the
  // refusal.
  expect(get_class_object(other, IID_IClassFactory, &none) == CLASS_E_CLASSNOTAVAILABLE && !none,
         "another class is not available");
  CLSID upload;
  IClassFactory* factory = nullptr;
  if (SUCCEEDED(CLSIDFromProgID(L"Kelvo.Upload", &upload)) &&
      SUCCEEDED(get_class_object(upload, IID_IClassFactory, reinterpret_cast<void**>(&factory)))) {
    factory->LockServer(TRUE);
    // The factory goes while its lock stays, so the S_FALSE below can come only from the lock
    // count.
    factory->Release();
    expect(can_unload_now() == S_FALSE, "a lock keeps the server");
    // A newly requested factory undoes the lock, which works because locks count for the whole
    // server and not for the factory that took them.
    get_class_object(upload, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    factory->LockServer(FALSE);
    factory->Release();
    expect(can_unload_now() == S_OK, "its unlock lets it go");
  }
  return failures ? 1 : 0;
}

// wchar_t is a 16-bit UTF-16 unit on Windows, so each unit carries over unchanged, surrogates
// included. Null gives empty text.
kelvo::Text TextOf(const wchar_t* text) {
  kelvo::Text out;
  for (; text && *text; ++text) out.push_back(static_cast<char16_t>(*text));
  return out;
}

// Whether another thread than the holder could take the mutex `name` now (no waiting: a
// mutex another thread owns answers WAIT_TIMEOUT at once; one nobody has open is free).
struct Probe {
  const std::string* name;
  bool free;
};

// Thread body for FreeForAnotherThread: it reads the name from the Probe and leaves its answer
// there. The Probe must outlive the thread.
DWORD WINAPI ProbeMutex(void* arg) {
  auto* probe = static_cast<Probe*>(arg);
  HANDLE h = OpenMutexA(SYNCHRONIZE, FALSE, probe->name->c_str());
  if (!h) {
    // Only a missing mutex counts as free. If opening fails for another reason, such as denied
    // access, the mutex exists and may be held.
    probe->free = GetLastError() == ERROR_FILE_NOT_FOUND;
    return 0;
  }
  const DWORD waited = WaitForSingleObject(h, 0);
  // An abandoned mutex, whose owner ended without releasing it, also passes to the waiting thread.
  // In both cases this thread now owns it and must release it.
  probe->free = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  if (probe->free) ReleaseMutex(h);
  CloseHandle(h);
  return 0;
}

// A mutex belongs to a thread, and its owner can take it again without waiting, so a test on the
// calling thread would succeed even during its own hold. Hence the second thread. Waiting for it
// without limit keeps the local Probe valid until the answer is written.
bool FreeForAnotherThread(const std::string& name) {
  Probe probe{&name, false};
  HANDLE thread = CreateThread(nullptr, 0, ProbeMutex, &probe, 0, nullptr);
  if (!thread) return false;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return probe.free;
}

// Checks the same rule twice, by comparing the two lock names as text and by holding one directory
// while probing the mutex named for the other.
int CheckLockAliases(const wchar_t* dir, const wchar_t* alias) {
  // "--short" stands for the directory's own 8.3 name.
  wchar_t short_name[MAX_PATH];
  if (std::wstring(alias) == L"--short") {
    const DWORD n = GetShortPathNameW(dir, short_name, MAX_PATH);
    // Zero means failure. When the buffer is too small, the call returns the size it needs, so a
    // result of MAX_PATH or more means that short_name was not filled.
    if (n == 0 || n >= MAX_PATH) {
      std::fprintf(stderr, "FAIL no short name for the directory\n");
      return 1;
    }
    alias = short_name;
    std::printf("short name: %s\n", Narrow(short_name).c_str());
  }
  int failures = 0;
  auto expect = [&](bool ok, const char* what) {
    if (!ok) {
      std::fprintf(stderr, "FAIL %s\n", what);
      ++failures;
    }
  };
  try {
    kelvo::fs::Win32FileSystem fs;
    const std::string name = kelvo::fs::Win32FileSystem::DirectoryLockName(TextOf(dir));
    const std::string alias_name = kelvo::fs::Win32FileSystem::DirectoryLockName(TextOf(alias));
    std::printf("%s\n%s\n", name.c_str(), alias_name.c_str());
    expect(name == alias_name, "the two names of one directory get one lock");
    {
      // The lock lasts as long as this object, so the inner block decides when it ends: the probe
      // inside must find it taken, the one after the block free.
      auto hold = fs.LockDirectory(TextOf(dir));
      expect(!FreeForAnotherThread(alias_name), "a hold on the directory keeps its alias's lock");
    }
    expect(FreeForAnotherThread(alias_name), "the lock is free again once the hold ends");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "FAIL %s\n", e.what());
    return 1;
  }
  return failures ? 1 : 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Handled first because it is the one command with two arguments, and it returns before COM is
  // initialized.
  if (argc == 4 && std::wstring(argv[1]) == L"lock-aliases") {
    return CheckLockAliases(argv[2], argv[3]);
  }
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: kelvo_wine_tool typelib|register-typelib|dual|exports|create ARG\n");
    return 2;
  }
  // Comes before any command and is matched by CoUninitialize at the end. The commands return
  // their status instead of exiting, so the closing call is reached.
  CoInitialize(nullptr);
  const std::wstring command = argv[1];
  // Stays 2, the usage status, when the command matches none of the names below.
  int status = 2;
  if (command == L"typelib") {
    status = DumpTypeLibrary(argv[2]);
  } else if (command == L"register-typelib") {
    status = RegisterTypeLibrary(argv[2]);
  } else if (command == L"dual") {
    status = CheckDual(argv[2]);
  } else if (command == L"exports") {
    status = CheckExports(argv[2]);
  } else if (command == L"create") {
    IDispatch* object = Create(argv[2]);
    status = object ? 0 : 1;
    if (object) object->Release();
  }
  CoUninitialize();
  return status;
}
