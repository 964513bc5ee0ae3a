// Plays every case of page_cases.mjs with `kelvo upload` on Linux and as a VBScript page
// under Wine for each architecture given, and compares the reports line by line, the
// files left on disk and the database rows. Prints one line per case and architecture and
// the differing lines of a failed one; exits 1 when any case differs.
//
// Usage: node run_pages.mjs --kelvo KELVO --linux-root DIR --wine-c DIR
//          [--arch NAME=LOADER,SYSTEM_FOLDER]... [--only TEXT]
import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import fs from "node:fs";
import path from "node:path";

import { bodyOf, kContentType, slug, withDir } from "./lib/body.mjs";
import { reportLines } from "./lib/report_lines.mjs";
import { vbscriptPage } from "./lib/vbscript_page.mjs";
import { cases } from "./page_cases.mjs";

function options(argv) {
  const o = { arch: [] };
  for (let i = 0; i < argv.length; i += 2) {
    const [k, v] = [argv[i], argv[i + 1]];
    if (k === "--arch") {
      const [name, rest] = v.split("=");
      const [loader, system] = rest.split(",");
      o.arch.push({ name, loader, system, cscript: `${system}\\cscript.exe` });
    } else {
      o[k.replace(/^--/, "").replace(/-(.)/g, (_, c) => c.toUpperCase())] = v;
    }
  }
  return o;
}

const opt = options(process.argv.slice(2));
// Never the user's own prefix: the pages run in the one the caller made for them.
if (opt.arch.length && !process.env.WINEPREFIX) {
  console.error("run_pages: WINEPREFIX must name the test prefix");
  process.exit(2);
}
const kPages = "kelvo-pages";
const kInputs = "kelvo-inputs";

// The case's folder as a page names it, the same on both sides.
const windowsDir = (name) => `C:\\${kPages}\\${name}`;

// `hide(relative path)` marks a file hidden the way each side keeps that attribute.
function setUp(c, dir, hide = () => {}) {
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  for (const d of c.dirs ?? []) fs.mkdirSync(path.join(dir, d), { recursive: true });
  for (const [f, data] of Object.entries(c.files ?? {})) {
    fs.mkdirSync(path.dirname(path.join(dir, f)), { recursive: true });
    fs.writeFileSync(path.join(dir, f), Buffer.from(data, "latin1"));
  }
  for (const f of c.readOnly ?? []) fs.chmodSync(path.join(dir, f), 0o444);
  for (const f of c.hidden ?? []) hide(f);
  if (c.db) {
    const r = spawnSync("sqlite3", [path.join(dir, "blob.db"),
      "CREATE TABLE uploads (id INTEGER PRIMARY KEY, data BLOB); " +
      "INSERT INTO uploads (id, data) VALUES (1, NULL), (2, NULL);"]);
    if (r.status !== 0) throw new Error(`sqlite3: ${r.stderr}`);
  }
}

// A name on disk as text. The Linux build writes the code page's bytes (windows-1252);
// Wine keeps Windows names in UTF-8 on its Unix side.
const kCp1252 = new TextDecoder("windows-1252");
const nameOf = (bytes, utf8) => (utf8 ? bytes.toString("utf8") : kCp1252.decode(bytes));

// What the page left: every folder and file (length and digest) and the database's rows.
function disk(c, dir, utf8Names) {
  const out = [];
  const visit = (relBytes, relText) => {
    const here = Buffer.concat([Buffer.from(`${dir}/`), relBytes]);
    const entries = fs.readdirSync(here, { encoding: "buffer" })
      .map((b) => ({ bytes: b, text: nameOf(b, utf8Names) }))
      .sort((a, b) => (a.text < b.text ? -1 : a.text > b.text ? 1 : 0));
    for (const { bytes, text } of entries) {
      const r = relText ? `${relText}/${text}` : text;
      const rb = relBytes.length ? Buffer.concat([relBytes, Buffer.from("/"), bytes]) : bytes;
      const full = Buffer.concat([Buffer.from(`${dir}/`), rb]);
      if (c.db && r === "blob.db") continue;
      if (fs.statSync(full).isDirectory()) {
        out.push(`disk ${r}/`);
        visit(rb, r);
      } else {
        const data = fs.readFileSync(full);
        out.push(`disk ${r} ${data.length} ${createHash("md5").update(data).digest("hex")}`);
      }
    }
  };
  visit(Buffer.alloc(0), "");
  if (c.db) {
    const r = spawnSync("sqlite3", [path.join(dir, "blob.db"),
      "SELECT id, typeof(data), hex(data) FROM uploads ORDER BY id;"], { encoding: "utf8" });
    for (const row of r.stdout.trim().split("\n")) out.push(`row ${row}`);
  }
  return out;
}

function runLinux(c, name, steps) {
  const dir = path.join(opt.linuxRoot, kPages, name);
  const inputs = path.join(opt.linuxRoot, kInputs);
  fs.mkdirSync(inputs, { recursive: true });
  setUp(c, dir, (f) => {
    const r = spawnSync(opt.kelvo, ["attrib", "--drive", `C=${opt.linuxRoot}`, "+h",
      `${windowsDir(name)}\\${f.replaceAll("/", "\\")}`]);
    if (r.status !== 0) throw new Error(`kelvo attrib: ${r.stderr}`);
  });
  fs.writeFileSync(path.join(inputs, `${name}.body`), bodyOf(c));
  fs.writeFileSync(path.join(inputs, `${name}.json`), JSON.stringify(steps));
  const r = spawnSync(opt.kelvo, ["upload", "--drive", `C=${opt.linuxRoot}`,
    "--body", path.join(inputs, `${name}.body`), "--content-type", c.contentType ?? kContentType,
    "--query", c.query ?? "", "--script", path.join(inputs, `${name}.json`)],
  { cwd: dir, encoding: "utf8" });
  if (r.status !== 0) throw new Error(`kelvo upload: ${r.stderr}`);
  return { lines: reportLines(r.stdout, { fromBytes: false }), disk: disk(c, dir, false) };
}

function runWine(c, name, steps, arch, index) {
  const dir = path.join(opt.wineC, kPages, name);
  const inputs = path.join(opt.wineC, kInputs);
  fs.mkdirSync(inputs, { recursive: true });
  setUp(c, dir, (f) => {
    const r = spawnSync(arch.loader, [`${arch.system}\\attrib.exe`, "+h",
      `${windowsDir(name)}\\${f.replaceAll("/", "\\")}`]);
    if (r.status !== 0) throw new Error(`attrib: ${r.stderr}`);
  });
  // The ordinary ways of writing the request class, in turn.
  const styles = ["properties", "functions", "collections"];
  const requestStyle = c.requestStyle ?? styles[index % styles.length];
  const page = vbscriptPage({ body: bodyOf(c), contentType: c.contentType ?? kContentType,
    query: c.query ?? "", steps, requestStyle });
  fs.writeFileSync(path.join(inputs, `${name}.vbs`), page, "latin1");
  const r = spawnSync(arch.loader, [arch.cscript, "//nologo", `C:\\${kInputs}\\${name}.vbs`],
    { cwd: dir, encoding: "latin1", env: process.env });
  const out = r.stdout.split(/\r?\n/).filter((l) => l !== "");
  if (out.at(-1) !== "END") {
    return { failed: `the page did not run to its end:\n${r.stdout}${r.stderr}` };
  }
  return { lines: reportLines(out.at(-2), { fromBytes: true }), disk: disk(c, dir, true) };
}

// The Linux report with the case's Windows outcomes put in where Windows differs by nature.
function expected(c, lines) {
  const overrides = c.windows ?? {};
  return lines.map((l) => {
    const key = l.slice(0, l.indexOf(" = "));
    return key in overrides ? `${key} = ${overrides[key]}` : l;
  });
}

// The lines that differ, matched by what they describe (their path, or the whole line for
// disk and rows), so one missing value does not shift every line after it.
function differences(want, got) {
  const keyOf = (l) => (l.includes(" = ") ? l.slice(0, l.indexOf(" = ")) : l);
  const index = (lines) => new Map(lines.map((l) => [keyOf(l), l]));
  const w = index(want);
  const g = index(got);
  const out = [];
  for (const key of new Set([...w.keys(), ...g.keys()])) {
    if (w.get(key) !== g.get(key)) {
      out.push(`    linux:   ${w.get(key) ?? "(none)"}\n    windows: ${g.get(key) ?? "(none)"}`);
    }
  }
  return out;
}

let failed = 0;
cases.forEach((c, index) => {
  if (opt.only && !c.what.includes(opt.only)) return;
  const name = slug(c.what);
  const steps = withDir(c.steps, windowsDir(name));
  const linux = runLinux(c, name, steps);
  for (const arch of opt.arch) {
    const wine = runWine(c, name, steps, arch, index);
    let diffs = wine.failed ? [wine.failed]
      : [...differences(expected(c, linux.lines), wine.lines),
        ...differences(c.windowsDisk ?? linux.disk, wine.disk)];
    console.log(`${diffs.length ? "FAIL" : "ok  "} ${arch.name} ${c.what}`);
    if (diffs.length) {
      failed += 1;
      console.log(diffs.join("\n"));
    }
  }
});
process.exit(failed ? 1 : 0);
