// The request body of a case: its parts joined with the delimiter "--XyZ" (closed with
// "--XyZ--" unless the case says otherwise), or its raw body. Strings are bytes: one
// character per byte, as the component reads the body.
export const kContentType = "multipart/form-data; boundary=XyZ";

export function bodyOf(c) {
  if (c.body !== undefined) return Buffer.from(c.body, "latin1");
  let b = "";
  for (const p of c.parts ?? []) b += `--XyZ\r\n${p.headers}\r\n\r\n${p.data}\r\n`;
  if (c.close !== false) b += "--XyZ--\r\n";
  return Buffer.from(b, "latin1");
}

// The case's name on disk: its `what`, in letters, digits and dashes.
export function slug(what) {
  return what.toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-|-$/g, "");
}

// "%DIR%" replaced in every string of a step list.
export function withDir(value, dir) {
  if (typeof value === "string") return value.split("%DIR%").join(dir);
  if (Array.isArray(value)) return value.map((v) => withDir(v, dir));
  if (value && typeof value === "object") {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, withDir(v, dir)]));
  }
  return value;
}
