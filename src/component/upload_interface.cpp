// The Upload interface table, in interface order.
#include "component/upload.h"
#include "component/upload_members.h"

namespace kelvo::component {

namespace {

using namespace upload_id;

// Makes the row for reading a property: no parameters, and the property's type as the result.
// GetProperty must have a case for the identifier, or the read raises kNotSupported.
MemberInfo GetMember(std::u16string_view name, DispId id, TypeCode result) {
  return {name, kInvokeGet, id, {}, result};
}

// Makes the row for writing a property: one in-out parameter and no result. It takes the same
// identifier as the read row, so UserDiskQuota has two rows under kUserDiskQuota that differ in
// kind. The type must match the accessor PutProperty uses: the quota is read with currency(),
// hence kCurrency in its row.
MemberInfo PutMember(std::u16string_view name, DispId id, TypeCode type) {
  return {name, kInvokePut, id, {{u"vNewValue", type, Passing::kInOut}}, TypeCode::kVoid};
}

}  // namespace

// The rows decide which directions a property offers: RemoveUploadedFilesOnError has only a write
// row, and GetProperty has no case for it, while Form has only a read row. A new member needs a
// row here, an identifier in upload_members.h and a case in upload.cpp. The read and write rows of
// one property need not stand together, as RejectEmptyExtension shows, so keep the order when
// adding to the table.
const InterfaceInfo& Upload::Info() {
  // Built on the first call and shared by every Upload object after that; the language makes the
  // initialisation of a local static safe when threads race to it. The returned reference
  // therefore stays valid when an object is destroyed.
  static const InterfaceInfo info{
      u"_Upload",
      {},
      1,
      1,
      {},
      {
          {u"OnStartPage",
           kInvokeMethod,
           kOnStartPage,
           {{u"PassedScriptingContext", TypeCode::kInterface, Passing::kInOut, false,
             u"IScriptingContext"}},
           TypeCode::kVoid},
          {u"OnEndPage", kInvokeMethod, kOnEndPage, {}, TypeCode::kVoid},
          {u"Upload", kInvokeMethod, kUpload, {}, TypeCode::kInteger},
          {u"FileExtensionList",
           kInvokeMethod,
           kFileExtensionList,
           {{u"ParamFileExtentionList", TypeCode::kVariant, Passing::kVariable}},
           TypeCode::kVoid},
          {u"DeleteFile",
           kInvokeMethod,
           kDeleteFile,
           {{u"vsFilePathName", TypeCode::kText, Passing::kIn}},
           TypeCode::kInteger},
          {u"DeleteDir",
           kInvokeMethod,
           kDeleteDir,
           {{u"sDirPathName", TypeCode::kText, Passing::kIn}},
           TypeCode::kInteger},
          GetMember(u"UserDiskQuota", kUserDiskQuota, TypeCode::kCurrency),
          PutMember(u"UserDiskQuota", kUserDiskQuota, TypeCode::kCurrency),
          GetMember(u"RejectEmptyExtension", kRejectEmptyExtension, TypeCode::kBoolean),
          PutMember(u"RemoveUploadedFilesOnError", kRemoveUploadedFilesOnError, TypeCode::kBoolean),
          PutMember(u"SaveFileWithPrefix", kSaveFileWithPrefix, TypeCode::kText),
          GetMember(u"SaveFileWithPrefix", kSaveFileWithPrefix, TypeCode::kText),
          PutMember(u"SaveFileWithSuffix", kSaveFileWithSuffix, TypeCode::kText),
          GetMember(u"SaveFileWithSuffix", kSaveFileWithSuffix, TypeCode::kText),
          PutMember(u"RejectEmptyExtension", kRejectEmptyExtension, TypeCode::kBoolean),
          GetMember(u"UpLoadPath", kUpLoadPath, TypeCode::kText),
          PutMember(u"UpLoadPath", kUpLoadPath, TypeCode::kText),
          GetMember(u"GetLastErrNum", kGetLastErrNum, TypeCode::kLong),
          GetMember(u"GetLastErrSource", kGetLastErrSource, TypeCode::kText),
          GetMember(u"GetLastErrDescription", kGetLastErrDescription, TypeCode::kText),
          GetMember(u"UploadedFileInfo", kUploadedFileInfo, TypeCode::kDispatch),
          GetMember(u"Form", kForm, TypeCode::kDispatch),
          GetMember(u"UserDiskSpaceLeft", kUserDiskSpaceLeft, TypeCode::kCurrency),
          GetMember(u"NumOfUploadedFiles", kNumOfUploadedFiles, TypeCode::kInteger),
          PutMember(u"BLOBSQL", kBLOBSQL, TypeCode::kText),
          GetMember(u"BLOBSQL", kBLOBSQL, TypeCode::kText),
          PutMember(u"ConnectionString", kConnectionString, TypeCode::kText),
          GetMember(u"ConnectionString", kConnectionString, TypeCode::kText),
          PutMember(u"BLOBFieldName", kBLOBFieldName, TypeCode::kText),
          GetMember(u"BLOBFieldName", kBLOBFieldName, TypeCode::kText),
          PutMember(u"LoadintoBLOBOnly", kLoadintoBLOBOnly, TypeCode::kBoolean),
          GetMember(u"LoadintoBLOBOnly", kLoadintoBLOBOnly, TypeCode::kBoolean),
          {u"SaveUploadedFilesAs",
           kInvokeMethod,
           kSaveUploadedFilesAs,
           {{u"ParamFileNameList", TypeCode::kVariant, Passing::kVariable}},
           TypeCode::kVariant},
          GetMember(u"UploadedFileName", kUploadedFileName, TypeCode::kText),
          GetMember(u"UploadedFileLen", kUploadedFileLen, TypeCode::kLong),
      }};
  return info;
}

// Gives the same table through the virtual call, for code that holds only a Dispatch; Info()
// serves code that has no object yet.
const InterfaceInfo& Upload::Interface() const { return Info(); }

}  // namespace kelvo::component
