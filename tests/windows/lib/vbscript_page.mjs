// A classic script page for one case: a script class standing for the host's request and
// one for its scripting context, an Upload object bound to them with OnStartPage, the
// case's steps, OnEndPage, and the same report as `kelvo upload` prints, as one line of
// JSON. Its last line is "END": a script that fails prints nothing and still exits 0.
//
// The page is plain ASCII (the runtime reads .vbs files in the ANSI code page); other
// characters are built with Chr. Strings in the report carry every character outside
// printable ASCII as \u00NN of its ANSI byte (Asc), which report_lines.mjs reads back.

// Ordinary ways of writing the request class: with properties, with functions, and as the
// host's own request answers, with collections whose default member gives the text.
const kRequestClasses = {
  properties: `
Class ScriptRequest
  Public Property Get TotalBytes()
    TotalBytes = UBound(gBody) + 1
  End Property
  Public Function BinaryRead(ByRef count)
    BinaryRead = gBody
  End Function
  Public Function ServerVariables(name)
    If UCase(name) = "CONTENT_TYPE" Then ServerVariables = gContentType Else ServerVariables = ""
  End Function
  Public Property Get QueryString()
    QueryString = gQuery
  End Property
End Class`,
  collections: `
Class TextList
  Private mText
  Public Sub Init(t)
    mText = t
  End Sub
  Public Default Property Get Item()
    Item = mText
  End Property
  Public Property Get Count()
    Count = 1
  End Property
End Class
Class ScriptRequest
  Public Property Get TotalBytes()
    TotalBytes = UBound(gBody) + 1
  End Property
  Public Function BinaryRead(ByRef count)
    BinaryRead = gBody
  End Function
  Public Property Get ServerVariables(name)
    Dim list
    Set list = New TextList
    If UCase(name) = "CONTENT_TYPE" Then list.Init gContentType Else list.Init ""
    Set ServerVariables = list
  End Property
  Public Property Get QueryString()
    Dim list
    Set list = New TextList
    list.Init gQuery
    Set QueryString = list
  End Property
End Class`,
  functions: `
Class ScriptRequest
  Public Function TotalBytes()
    TotalBytes = UBound(gBody) + 1
  End Function
  Public Function BinaryRead(ByRef count)
    BinaryRead = gBody
  End Function
  Public Function ServerVariables(name)
    ServerVariables = ""
    If UCase(name) = "CONTENT_TYPE" Then ServerVariables = gContentType
  End Function
  Public Function QueryString()
    QueryString = gQuery
  End Function
End Class`,
};

const kContext = `
Class ScriptContext
  Private mRequest
  Public Property Get Request()
    Set Request = mRequest
  End Property
  Public Sub Bind(r)
    Set mRequest = r
  End Sub
End Class`;

const kReportTemplate = `
Dim gR
Sub Keep(v)
  If IsObject(v) Then Set gR = v Else gR = v
End Sub

Function JStr(s)
  Dim i, c, a, out
  out = ""
  For i = 1 To Len(s)
    c = Mid(s, i, 1)
    a = Asc(c)
    If a < 32 Or a > 126 Or a = 34 Or a = 92 Then
      out = out & "\\u" & Right("000" & Hex(a), 4)
    Else
      out = out & c
    End If
  Next
  JStr = """" & out & """"
End Function

Function J(v)
  Dim t, parts, i
  If IsObject(v) Then
    If v Is Nothing Then J = "{""object"":""Nothing""}" Else J = "{""object"":" & JStr(TypeName(v)) & "}"
    Exit Function
  End If
  t = VarType(v)
  If t >= 8192 Then
    parts = ""
    For i = LBound(v) To UBound(v)
      If i > LBound(v) Then parts = parts & ","
      parts = parts & J(v(i))
    Next
    J = "[" & parts & "]"
    Exit Function
  End If
  Select Case t
    Case 0, 1: J = "null"
    Case 2, 3, 17: J = CStr(v)
    Case 11: J = CStr(CInt(v))
    Case 4, 5, 6: J = CStr(v)
    Case 8: J = JStr(v)
    Case Else: J = "null"
  End Select
End Function

Dim gSteps
gSteps = ""
Sub Record()
  Dim entry
  If Err.Number <> 0 Then
    entry = "{""raised"":{""number"":" & Err.Number & ",""source"":" & JStr(Err.Source) & _
      ",""description"":" & JStr(Err.Description) & "}}"
  Else
    entry = "{""result"":" & J(gR) & "}"
  End If
  If gSteps <> "" Then gSteps = gSteps & ","
  gSteps = gSteps & entry
  Err.Clear
  gR = Empty
End Sub

Function ReadOf(o, name)
  Dim v
  On Error Resume Next
  v = Empty
  Select Case name
@READS@
  End Select
  If Err.Number <> 0 Then
    ReadOf = "null"
  Else
    ReadOf = J(v)
  End If
  Err.Clear
End Function

Function Entries(coll, names)
  Dim out, item, k, entry
  out = ""
  On Error Resume Next
  For Each item In coll
    entry = ""
    For k = 0 To UBound(names)
      If k > 0 Then entry = entry & ","
      entry = entry & JStr(names(k)) & ":" & ReadOf(item, names(k))
    Next
    If out <> "" Then out = out & ","
    out = out & "{" & entry & "}"
  Next
  If Err.Number <> 0 Then out = ""
  Err.Clear
  Entries = "[" & out & "]"
End Function

Function Report(u)
  Dim r, names, k, coll
  r = "{""steps"":[" & gSteps & "]"
  On Error Resume Next
  Set coll = Nothing
  Set coll = u.Form
  r = r & ",""Form"":" & Entries(coll, Array("Name", "Value"))
  Set coll = Nothing
  Set coll = u.UploadedFileInfo
  r = r & ",""UploadedFileInfo"":" & Entries(coll, Array("FormName", "FileName", "FileLen", "CliPath"))
  Err.Clear
  names = Array("UpLoadPath", "UserDiskQuota", "UserDiskSpaceLeft", "RejectEmptyExtension", _
    "LoadintoBLOBOnly", "SaveFileWithPrefix", "SaveFileWithSuffix", "ConnectionString", _
    "BLOBSQL", "BLOBFieldName", "NumOfUploadedFiles", "UploadedFileName", "UploadedFileLen", _
    "GetLastErrNum", "GetLastErrSource", "GetLastErrDescription")
  For k = 0 To UBound(names)
    r = r & "," & JStr(names(k)) & ":" & ReadOf(u, names(k))
  Next
  Report = r & "}"
End Function`;

// Every member the report reads, by name: the runtime has no reliable Eval here.
const kReadNames = ["Name", "Value", "FormName", "FileName", "FileLen", "CliPath", "UpLoadPath",
  "UserDiskQuota", "UserDiskSpaceLeft", "RejectEmptyExtension", "LoadintoBLOBOnly",
  "SaveFileWithPrefix", "SaveFileWithSuffix", "ConnectionString", "BLOBSQL", "BLOBFieldName",
  "NumOfUploadedFiles", "UploadedFileName", "UploadedFileLen", "GetLastErrNum",
  "GetLastErrSource", "GetLastErrDescription"];
const kReport = kReportTemplate.replace(
  "@READS@", kReadNames.map((n) => `    Case "${n}": v = o.${n}`).join("\n"));

// A VBScript expression for text: printable ASCII in quotes, everything else by Chr of
// its code (the page's strings are bytes of the ANSI code page).
function vbText(s) {
  const pieces = [];
  let run = "";
  for (const ch of s) {
    const code = ch.charCodeAt(0);
    if (code >= 32 && code < 127) {
      run += ch === '"' ? '""' : ch;
    } else {
      if (run) pieces.push(`"${run}"`);
      run = "";
      pieces.push(`Chr(${code})`);
    }
  }
  if (run || pieces.length === 0) pieces.push(`"${run}"`);
  return pieces.join(" & ");
}

// A step's value as `kelvo upload --script` reads it: Integer when it fits, else Long,
// else Double; Booleans; Null; {"currency": "..."}; arrays.
function vbValue(v) {
  if (v === null) return "Null";
  if (typeof v === "boolean") return v ? "True" : "False";
  if (typeof v === "string") return vbText(v);
  if (typeof v === "number") {
    if (Number.isInteger(v) && v >= -32768 && v <= 32767) return `CInt(${v})`;
    if (Number.isInteger(v) && v >= -2147483648 && v <= 2147483647) return `CLng(${v})`;
    return `CDbl(${JSON.stringify(v)})`;
  }
  if (Array.isArray(v)) return `Array(${v.map(vbValue).join(", ")})`;
  if (v && typeof v === "object" && "currency" in v) return `CCur("${v.currency}")`;
  throw new Error(`no VBScript form for ${JSON.stringify(v)}`);
}

function vbStep(step) {
  const args = (step.args ?? []).map(vbValue).join(", ");
  if ("put" in step) return `u.${step.put} = ${vbValue(step.value)}`;
  const name = step.get ?? step.call;
  return args ? `Keep u.${name}(${args})` : `Keep u.${name}()`;
}

function vbBody(bytes) {
  if (bytes.length === 0) return "gBody = Array()";
  const hex = bytes.toString("hex").toUpperCase();
  const lines = ["Dim h, b, i", 'h = ""'];
  for (let i = 0; i < hex.length; i += 200) lines.push(`h = h & "${hex.slice(i, i + 200)}"`);
  lines.push(`ReDim b(${bytes.length - 1})`);
  lines.push(`For i = 0 To ${bytes.length - 1}`);
  lines.push('  b(i) = CByte("&H" & Mid(h, 2 * i + 1, 2))');
  lines.push("Next");
  lines.push("gBody = b");
  return lines.join("\n");
}

export function vbscriptPage({ body, contentType, query, steps, requestStyle }) {
  return [
    "Option Explicit",
    "Dim gBody, gContentType, gQuery, u, req, ctx",
    kRequestClasses[requestStyle],
    kContext,
    kReport,
    vbBody(body),
    `gContentType = ${vbText(contentType)}`,
    `gQuery = ${vbText(query)}`,
    "Set req = New ScriptRequest",
    "Set ctx = New ScriptContext",
    "ctx.Bind req",
    'Set u = CreateObject("Kelvo.Upload")',
    "u.OnStartPage ctx",
    "On Error Resume Next",
    ...steps.flatMap((s) => [vbStep(s), "Record"]),
    "u.OnEndPage",
    "Err.Clear",
    "On Error GoTo 0",
    "WScript.Echo Report(u)",
    'WScript.Echo "END"',
    "",
  ].join("\r\n");
}
