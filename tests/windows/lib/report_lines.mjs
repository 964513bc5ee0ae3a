// A report as lines to compare: one line per value, "path = JSON". Text is compared as the
// bytes of the ANSI code page (windows-1252) that it stands for: the Linux report carries
// the characters, the page's report the bytes (see vbscript_page.mjs); a character the code
// page has no byte for reads as "?", as a script on Windows sees it.
const kHigh = [0x20ac, 0x81, 0x201a, 0x192, 0x201e, 0x2026, 0x2020, 0x2021, 0x2c6, 0x2030, 0x160,
  0x2039, 0x152, 0x8d, 0x17d, 0x8f, 0x90, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014,
  0x2dc, 0x2122, 0x161, 0x203a, 0x153, 0x9d, 0x17e, 0x178];

function byteOfChar(code) {
  if (code < 0x80 || (code >= 0xa0 && code <= 0xff)) return code;
  const i = kHigh.indexOf(code);
  return i < 0 ? 0x3f : 0x80 + i;
}

// `fromBytes`: the text's characters are already the code page's bytes.
function textKey(s, fromBytes) {
  let out = "";
  for (const ch of s) {
    const b = fromBytes ? ch.charCodeAt(0) : byteOfChar(ch.codePointAt(0));
    out += b >= 32 && b < 127 && b !== 0x5c ? String.fromCharCode(b) : `\\x${b.toString(16).padStart(2, "0")}`;
  }
  return `"${out}"`;
}

function walk(value, path, fromBytes, out) {
  if (Array.isArray(value)) {
    if (value.length === 0) out.push(`${path} = []`);
    value.forEach((v, i) => walk(v, `${path}[${i}]`, fromBytes, out));
  } else if (value && typeof value === "object") {
    const keys = Object.keys(value);
    if (keys.length === 0) out.push(`${path} = {}`);
    for (const k of keys) walk(value[k], path ? `${path}.${k}` : k, fromBytes, out);
  } else if (typeof value === "string") {
    out.push(`${path} = ${textKey(value, fromBytes)}`);
  } else {
    out.push(`${path} = ${JSON.stringify(value)}`);
  }
}

export function reportLines(json, { fromBytes }) {
  const out = [];
  walk(JSON.parse(json), "", fromBytes, out);
  return out;
}
