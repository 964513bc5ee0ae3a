// An upload server on Node's http module with busboy: every file part of a request piped
// to a file of its own in DIR, every plain field kept until the answer. One process, as
// Node serves by default.
// Usage: node busboy-server.js ADDR PORT DIR   (port 0 picks one; the chosen port is printed)
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');
const busboy = require('busboy');

const [addr, port, dir] = process.argv.slice(2);
const limits = { fieldSize: Infinity, fields: Infinity, fileSize: Infinity, files: Infinity, parts: Infinity };
let serial = 0;

const server = http.createServer((req, res) => {
  if (req.method !== 'POST') {
    res.writeHead(405).end();
    return;
  }
  let bb;
  try {
    bb = busboy({ headers: req.headers, limits, highWaterMark: 1 << 20 });
  } catch (e) {
    res.writeHead(400).end(String(e.message));
    return;
  }
  let fields = 0, files = 0, pending = 0, ended = false, failed = false;
  const answer = () => res.writeHead(200, { 'Content-Type': 'text/plain' }).end(`fields=${fields} files=${files}\n`);
  bb.on('field', () => { fields++; });
  bb.on('file', (name, stream, info) => {
    pending++;
    const out = fs.createWriteStream(path.join(dir, `node-${process.pid}-${++serial}-${path.basename(info.filename)}`), { flags: 'wx' });
    stream.pipe(out);
    out.on('finish', () => {
      files++;
      if (--pending === 0 && ended && !failed) answer();
    });
    out.on('error', (e) => {
      failed = true;
      res.writeHead(500).end(String(e.message));
    });
  });
  bb.on('close', () => {
    ended = true;
    if (pending === 0 && !failed) answer();
  });
  bb.on('error', (e) => {
    failed = true;
    req.unpipe(bb);
    res.writeHead(400, { Connection: 'close' }).end(String(e.message));
  });
  req.pipe(bb);
});
server.keepAliveTimeout = 30000;
server.listen(Number(port), addr, () => {
  console.log(`listening on ${addr}:${server.address().port}`);
});
