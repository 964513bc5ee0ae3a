// The dispatch identifiers of the Upload interface.
#pragma once

#include "platform/automation/interface_info.h"

namespace kelvo::component::upload_id {

// These values are the switch labels in upload.cpp as well as the identifiers in the interface
// table, so both sides must take them from here. Methods have 0x6003 in the upper half, properties
// 0x6803.
inline constexpr DispId kOnStartPage = 0x60030081;
inline constexpr DispId kOnEndPage = 0x60030082;
inline constexpr DispId kUpload = 0x60030083;
inline constexpr DispId kFileExtensionList = 0x60030086;
inline constexpr DispId kDeleteFile = 0x60030087;
inline constexpr DispId kDeleteDir = 0x60030088;
// One identifier covers both reading and writing a property; the member's kind picks the
// direction.
inline constexpr DispId kUserDiskQuota = 0x6803007e;
inline constexpr DispId kRejectEmptyExtension = 0x6803007d;
inline constexpr DispId kRemoveUploadedFilesOnError = 0x6803007c;
inline constexpr DispId kSaveFileWithPrefix = 0x6803007b;
inline constexpr DispId kSaveFileWithSuffix = 0x6803007a;
inline constexpr DispId kUpLoadPath = 0x68030078;
// From here to kNumOfUploadedFiles the properties can only be read; PutProperty has no case for
// them.
inline constexpr DispId kGetLastErrNum = 0x68030077;
inline constexpr DispId kGetLastErrSource = 0x68030076;
inline constexpr DispId kGetLastErrDescription = 0x68030075;
inline constexpr DispId kUploadedFileInfo = 0x68030074;
inline constexpr DispId kForm = 0x68030073;
inline constexpr DispId kUserDiskSpaceLeft = 0x68030072;
inline constexpr DispId kNumOfUploadedFiles = 0x68030071;
inline constexpr DispId kBLOBSQL = 0x68030070;
inline constexpr DispId kConnectionString = 0x6803006f;
inline constexpr DispId kBLOBFieldName = 0x6803006e;
inline constexpr DispId kLoadintoBLOBOnly = 0x6803006d;
// A method among the properties: InvokeMember handles it before the read and write split.
inline constexpr DispId kSaveUploadedFilesAs = 0x60030090;
inline constexpr DispId kUploadedFileName = 0x6803008a;
inline constexpr DispId kUploadedFileLen = 0x68030089;

}  // namespace kelvo::component::upload_id
