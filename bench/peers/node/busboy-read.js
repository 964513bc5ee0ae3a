// Reads a multipart/form-data body from a file with busboy, as a Node server would read
// the request stream: every file part piped to a file of its own in DIR, every plain field
// kept in memory. Limits off, so that no part is cut short. Prints what it read.
// Usage: node busboy-read.js BODY CONTENT-TYPE DIR
'use strict';
const fs = require('fs');
const path = require('path');
const busboy = require('busboy');

const [body, contentType, dir] = process.argv.slice(2);
const limits = { fieldSize: Infinity, fields: Infinity, fileSize: Infinity, files: Infinity, parts: Infinity };
const bb = busboy({ headers: { 'content-type': contentType }, limits, highWaterMark: 1 << 20 });
const fields = new Map();
let files = 0, fieldCount = 0, fieldBytes = 0, fileBytes = 0, pending = 0, ended = false, serial = 0;

function finish(error) {
  let line = `fields=${fieldCount} files=${files} field_bytes=${fieldBytes} file_bytes=${fileBytes}`;
  if (error) line += ` error=${JSON.stringify(String(error.message || error))}`;
  console.log(line);
}

bb.on('field', (name, value) => {
  const seen = fields.get(name);
  if (seen) seen.push(value); else fields.set(name, [value]);
  fieldCount++;
  fieldBytes += Buffer.byteLength(value);
});
bb.on('file', (name, stream, info) => {
  pending++;
  const out = fs.createWriteStream(path.join(dir, `${++serial}-${path.basename(info.filename)}`), { flags: 'wx' });
  stream.on('data', (chunk) => { fileBytes += chunk.length; });
  stream.pipe(out);
  out.on('finish', () => {
    files++;
    if (--pending === 0 && ended) finish();
  });
  out.on('error', (e) => { finish(e); process.exit(1); });
});
bb.on('close', () => {
  ended = true;
  if (pending === 0) finish();
});
bb.on('error', (e) => finish(e));
fs.createReadStream(body, { highWaterMark: 1 << 20 }).pipe(bb);
