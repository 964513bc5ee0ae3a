// The pages that run both under Wine (a VBScript page driving kelvo.dll through cscript)
// and on Linux (`kelvo upload`), each giving one report; the two reports must agree line
// by line, and so must the files the page leaves on disk and the rows of its database.
//
// Each case: `what` (names it), the request (`parts` or a raw `body`, `contentType`,
// `query`), what is on disk before (`files`, `readOnly`, `hidden`, `dirs`, `db`), and the
// page's `steps` as `kelvo upload --script` reads them; `requestStyle` picks how the page's
// request class is written (by default each case takes the next way in turn). "%DIR%" stands
// for the case's own folder, C:\kelvo-pages\<name>, on both sides. Where Windows differs by
// nature, `windows` gives its outcome for a report line and `windowsDisk` the files it leaves.

export const field = (name, value) => ({
  headers: `Content-Disposition: form-data; name="${name}"`,
  data: value,
});
export const file = (name, filename, data, type = "application/octet-stream") => ({
  headers: `Content-Disposition: form-data; name="${name}"; filename="${filename}"\r\nContent-Type: ${type}`,
  data,
});

// The upload folder, and every extension accepted ("*", the list of a call without
// arguments) unless a case sets a list of its own afterwards.
const up = (...more) => [{ put: "UpLoadPath", value: "%DIR%\\up\\" },
  { call: "FileExtensionList" }, ...more];
const upload = { call: "Upload" };

export const cases = [
  // Result codes.
  {
    what: "fields and two files are stored",
    parts: [field("name", "Ann"), field("tag", "red"), field("tag", "blue"),
      file("file1", "C:\\docs\\notes.txt", "hello"), file("file2", "b.bin", "\x00\x01\xff")],
    steps: up(upload, { get: "NumOfUploadedFiles" }, { get: "UploadedFileName" }),
  },
  { what: "an empty body is a success", body: "", steps: up(upload) },
  {
    what: "every byte value stored unchanged, with near misses of the delimiter inside",
    parts: [file("f", "bytes.bin", Array.from({ length: 64 * 256 }, (_, i) =>
      String.fromCharCode(i % 256)).join("") + "\r\n--X\r\n--Xy\r\n--XYZ")],
    steps: up(upload),
  },
  {
    what: "a content type without a boundary",
    contentType: "multipart/form-data",
    parts: [field("a", "1")],
    steps: up(upload, { get: "GetLastErrDescription" }),
  },
  {
    what: "a walk that never closes",
    parts: [field("a", "1")],
    close: false,
    steps: up(upload),
  },
  {
    what: "an upload folder that cannot be made",
    files: { "blocker": "I am a file" },
    parts: [file("f", "a.txt", "x")],
    steps: [{ put: "UpLoadPath", value: "%DIR%\\blocker\\sub\\" }, { call: "FileExtensionList" },
      upload],
  },
  {
    what: "a refused extension, with rollback of the other file",
    parts: [file("f1", "evil.exe", "MZ"), file("f2", "ok.txt", "fine")],
    steps: up({ call: "FileExtensionList", args: ["txt", "jpg"] }, upload),
  },
  {
    what: "a refused extension, rollback switched off",
    parts: [file("f1", "evil.exe", "MZ"), file("f2", "ok.txt", "fine")],
    steps: up({ call: "FileExtensionList", args: ["txt"] },
      { put: "RemoveUploadedFilesOnError", value: false }, upload),
  },
  {
    what: "a read-only file in the way is an access error",
    dirs: ["up"],
    files: { "up/locked.txt": "keep me" },
    readOnly: ["up/locked.txt"],
    parts: [file("f", "locked.txt", "new data")],
    steps: up(upload, { get: "GetLastErrNum" }),
  },
  {
    what: "a folder in the way is an access error",
    dirs: ["up", "up/taken.txt"],
    parts: [file("f", "taken.txt", "data")],
    steps: up(upload),
  },
  {
    what: "two stored files with one field name",
    parts: [file("f", "one.txt", "1"), file("f", "two.txt", "22")],
    steps: up(upload),
  },
  // Quota and rollback.
  {
    what: "a quota that one file fits and another does not",
    parts: [file("small", "s.txt", "12345"), file("big", "b.txt", "x".repeat(40))],
    steps: up({ put: "UserDiskQuota", value: { currency: "20" } }, upload,
      { get: "UserDiskSpaceLeft" }),
  },
  {
    what: "no space left at the start",
    dirs: ["up"],
    files: { "up/old.dat": "y".repeat(30) },
    parts: [file("f", "a.txt", "abc")],
    steps: up({ put: "UserDiskQuota", value: { currency: "10" } }, upload),
  },
  {
    what: "a replaced file gives its length back to the quota",
    dirs: ["up"],
    files: { "up/same.txt": "0123456789" },
    parts: [file("f", "same.txt", "abcdefghijkl")],
    steps: up({ put: "UserDiskQuota", value: { currency: "15" } }, upload,
      { get: "UserDiskSpaceLeft" }),
  },
  // Three rules of the walk.
  {
    what: "a second Upload call whose rollback runs takes back the first call's file",
    parts: [file("f", "first.txt", "one")],
    steps: up(upload, upload, { get: "NumOfUploadedFiles" }, { get: "GetLastErrNum" }),
  },
  {
    what: "a second Upload call under other names takes back both calls' files",
    parts: [file("f", "a.txt", "A"), file("g", "b.txt", "B")],
    steps: up(upload, { call: "SaveUploadedFilesAs", args: ["c.txt"] }, upload,
      { get: "NumOfUploadedFiles" }),
  },
  {
    what: "a folder at the stored name over the quota is a quota refusal",
    dirs: ["up", "up/sub.d"],
    parts: [file("f", "sub.d", "x".repeat(40)), file("g", "b.txt", "12345")],
    steps: up({ put: "UserDiskQuota", value: { currency: "20" } },
      { put: "RemoveUploadedFilesOnError", value: false }, upload, { get: "UserDiskSpaceLeft" }),
  },
  {
    what: "a folder at the stored name within the quota is an access error, its charge taken back",
    dirs: ["up", "up/sub.d"],
    parts: [file("g", "b.txt", "12345"), file("f", "sub.d", "data")],
    steps: up({ put: "UserDiskQuota", value: { currency: "20" } },
      { put: "RemoveUploadedFilesOnError", value: false }, upload, { get: "UserDiskSpaceLeft" },
      { get: "GetLastErrNum" }),
  },
  {
    what: "the upload folder itself named by a client path over the quota",
    dirs: ["up"],
    parts: [file("f", "C:\\dir\\", "x".repeat(40)), file("g", "b.txt", "12345")],
    steps: up({ put: "UserDiskQuota", value: { currency: "20" } },
      { put: "RejectEmptyExtension", value: false },
      { put: "RemoveUploadedFilesOnError", value: false }, upload, { get: "UserDiskSpaceLeft" }),
  },
  {
    what: "names with characters Windows refuses are refused, the good file kept",
    query: "ServerName1=a%3Fb.txt",
    parts: [file("f", "c.txt", "c"), file("g", "a*b.txt", "star"), file("h", "a|b.txt", "bar"),
      file("i", "<b.txt", "lt"), file("j", "a\x01b.txt", "ctl"), file("k", "ok.txt", "fine")],
    steps: up({ put: "RemoveUploadedFilesOnError", value: false }, upload,
      { get: "NumOfUploadedFiles" }, { get: "UploadedFileName" }),
  },
  // Naming and extensions.
  {
    what: "a name asked for in the query string",
    query: "ServerName1=renamed.txt&other=1",
    parts: [file("f", "orig.txt", "data"), file("g", "second.txt", "more")],
    steps: up(upload),
  },
  {
    what: "a name asked for in the query string, read from the host's collections",
    query: "ServerName2=renamed.txt",
    parts: [file("f", "orig.txt", "data"), file("g", "second.txt", "more")],
    steps: up(upload),
    requestStyle: "collections",
  },
  {
    what: "prefix and suffix around the stored name",
    parts: [file("f", "photo.jpg", "jpeg")],
    steps: up({ put: "SaveFileWithPrefix", value: "pre_" }, { put: "SaveFileWithSuffix", value: "_suf" },
      upload, { get: "SaveFileWithPrefix" }),
  },
  {
    what: "names the page gives",
    parts: [file("f", "a.txt", "A"), file("g", "b.txt", "B")],
    steps: up({ call: "SaveUploadedFilesAs", args: ["first.txt", "second.txt"] }, upload),
  },
  {
    what: "an empty extension refused",
    parts: [file("f", "README", "text")],
    steps: up({ put: "RejectEmptyExtension", value: true }, { get: "RejectEmptyExtension" }, upload),
  },
  {
    what: "an empty extension allowed",
    parts: [file("f", "README", "text")],
    steps: up({ put: "RejectEmptyExtension", value: false }, upload),
  },
  {
    what: "extensions compared without letter case",
    parts: [file("f", "PIC.JPG", "jpeg")],
    steps: up({ call: "FileExtensionList", args: ["jpg"] }, upload),
  },
  {
    what: "a client path cut after its last separator",
    parts: [file("f", "/home/ann/a b.txt", "1"), file("g", "C:\\x\\y\\z.txt", "2")],
    steps: up(upload),
  },
  {
    what: "a name with a character of the code page",
    parts: [file("f", "caf\xe9.txt", "cafe")],
    steps: up(upload),
  },
  {
    what: "device names and names the system would change",
    parts: [file("a", "con.txt", "1"), file("b", "NUL", "2"), file("c", "dots.txt.", "3"),
      file("d", "space.txt ", "4"), file("e", "ok.txt", "5")],
    steps: up({ put: "RejectEmptyExtension", value: false },
      { put: "RemoveUploadedFilesOnError", value: false }, upload),
  },
  // The collections and their errors.
  {
    what: "reading the collections by key and position",
    parts: [field("a", "1"), field("b", "2"), file("f", "x.txt", "xx")],
    steps: up(upload, { get: "Form", args: ["b"] }, { get: "Form", args: [1] },
      { get: "Form", args: ["missing"] }, { get: "Form", args: [9] },
      { get: "UploadedFileInfo", args: ["f"] }, { get: "UploadedFileInfo", args: [5] },
      { get: "UploadedFileInfo", args: ["nope"] }),
  },
  {
    what: "members that do not exist or get the wrong arguments",
    parts: [field("a", "1")],
    steps: up({ call: "NoSuchMember" }, { call: "DeleteFile" }, { put: "UserDiskQuota", value: "abc" },
      { put: "NumOfUploadedFiles", value: 3 }, upload),
    // A name the object does not know is refused by its GetIDsOfNames, and the script
    // runtime raises that error itself.
    windows: { "steps[2].raised.source": '"Microsoft VBScript runtime error"' },
  },
  // The delete methods.
  {
    what: "deleting files by name and pattern",
    dirs: ["d"],
    files: { "d/a.txt": "a", "d/b.txt": "b", "d/c.log": "c" },
    parts: [],
    body: "",
    steps: [{ call: "DeleteFile", args: ["%DIR%\\d\\*.txt"] },
      { call: "DeleteFile", args: ["%DIR%\\d\\missing.txt"] },
      { call: "DeleteFile", args: ["%DIR%\\d\\c.log"] }],
  },
  {
    what: "a name on disk in other letters",
    dirs: ["d"],
    files: { "d/Report.TXT": "r" },
    body: "",
    steps: [{ call: "DeleteFile", args: ["%DIR%\\d\\report.txt"] }],
    // Windows names compare without regard to letter case; the Linux file system's do not.
    windows: { "steps[0].result": "1" },
    windowsDisk: ["disk d/"],
  },
  {
    what: "hidden files are neither found nor deleted by a pattern",
    dirs: ["d"],
    files: { "d/seen.txt": "s", "d/secret.txt": "h", "d/only.dat": "h" },
    hidden: ["d/secret.txt", "d/only.dat"],
    body: "",
    steps: [{ call: "DeleteFile", args: ["%DIR%\\d\\*.txt"] },
      { call: "DeleteFile", args: ["%DIR%\\d\\only.dat"] }],
  },
  {
    what: "a read-only file is not deleted",
    dirs: ["d"],
    files: { "d/ro.txt": "r" },
    readOnly: ["d/ro.txt"],
    body: "",
    steps: [{ call: "DeleteFile", args: ["%DIR%\\d\\ro.txt"] }, { get: "GetLastErrNum" }],
  },
  {
    what: "deleting a folder tree",
    dirs: ["tree", "tree/sub", "tree/sub/deeper"],
    files: { "tree/a.txt": "a", "tree/sub/b.txt": "b", "tree/sub/deeper/c.txt": "c" },
    body: "",
    steps: [{ call: "DeleteDir", args: ["%DIR%\\tree\\"] },
      { call: "DeleteDir", args: ["%DIR%\\nothing"] }],
  },
  // The database store.
  {
    what: "a file stored in the database and on disk",
    db: true,
    parts: [file("f", "one.bin", "ONE\x00\xff"), file("g", "two.bin", "TWO")],
    steps: up({ put: "ConnectionString", value: "Provider=SQLite;Data Source=blob.db" },
      { put: "BLOBSQL", value: "SELECT id, data FROM uploads WHERE id = 1" },
      { put: "BLOBFieldName", value: "data" }, upload),
  },
  {
    what: "a file stored only in the database",
    db: true,
    parts: [file("f", "only.bin", "ONLY")],
    steps: up({ put: "ConnectionString", value: "Provider=SQLite;Data Source=blob.db" },
      { put: "BLOBSQL", value: "SELECT id, data FROM uploads WHERE id = 2" },
      { put: "BLOBFieldName", value: "data" }, { put: "LoadintoBLOBOnly", value: true }, upload),
  },
  {
    what: "a database store that fails",
    db: true,
    parts: [file("f", "x.bin", "X")],
    steps: up({ put: "ConnectionString", value: "Provider=SQLite;Data Source=blob.db" },
      { put: "BLOBSQL", value: "SELECT id, nosuchfield FROM uploads WHERE id = 1" },
      { put: "BLOBFieldName", value: "nosuchfield" }, upload, { get: "GetLastErrSource" }),
  },
];
