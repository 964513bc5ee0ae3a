// One resumable upload of FILE in pieces of CHUNK bytes (one PATCH each), timed from the
// creation request to the answer of the last PATCH: with tus-js-client, or with `raw`
// requests of Node's http module (a POST, then each PATCH streamed from the file), the
// lighter client, so that the servers' own costs show.
// Usage: node tus-upload.mjs ENDPOINT FILE CHUNK [tus|raw]
// Prints: upload: bytes=N seconds=S patches=P stored=NAME
import { createReadStream, statSync } from 'node:fs';
import http from 'node:http';
import { basename } from 'node:path';
import { Upload } from 'tus-js-client';

const [endpoint, file, chunk, client = 'tus'] = process.argv.slice(2);
const size = statSync(file).size;
let patches = 0;
const t0 = process.hrtime.bigint();

function report(stored) {
  const seconds = Number(process.hrtime.bigint() - t0) / 1e9;
  console.log(`upload: bytes=${size} seconds=${seconds.toFixed(4)} patches=${patches} stored=${stored}`);
}

function send(method, url, headers, body) {
  return new Promise((resolve, reject) => {
    const req = http.request(url, { method, headers: { 'Tus-Resumable': '1.0.0', ...headers } }, (res) => {
      res.resume();
      res.on('end', () => resolve(res));
    });
    req.on('error', reject);
    if (body) body.pipe(req);
    else req.end();
  });
}

async function raw() {
  const name = Buffer.from(basename(file)).toString('base64');
  const created = await send('POST', endpoint, { 'Upload-Length': String(size), 'Upload-Metadata': `filename ${name}` });
  if (created.statusCode !== 201) throw new Error(`creation answered ${created.statusCode}`);
  const url = new URL(created.headers.location, endpoint).href;
  let last = null;
  for (let offset = 0; offset < size; offset += Number(chunk)) {
    const end = Math.min(size, offset + Number(chunk));
    last = await send('PATCH', url, {
      'Content-Type': 'application/offset+octet-stream',
      'Upload-Offset': String(offset),
      'Content-Length': String(end - offset),
    }, createReadStream(file, { start: offset, end: end - 1, highWaterMark: 1 << 20 }));
    patches++;
    if (last.statusCode !== 204) throw new Error(`PATCH at ${offset} answered ${last.statusCode}`);
  }
  report(decodeURIComponent(last.headers['kelvo-stored-name'] ?? url.split('/').pop()));
}

if (client === 'raw') {
  raw().catch((err) => {
    console.error(`upload failed: ${err.message}`);
    process.exit(1);
  });
} else {
  tus();
}

function tus() {
  const upload = new Upload(createReadStream(file), {
    endpoint,
    chunkSize: Number(chunk),
    uploadSize: size,
    retryDelays: null,
    metadata: { filename: basename(file), filetype: 'application/octet-stream' },
    onAfterResponse: (req) => {
      if (req.getMethod() === 'PATCH') patches++;
    },
    onSuccess: ({ lastResponse }) =>
      report(decodeURIComponent(lastResponse.getHeader('Kelvo-Stored-Name') ?? upload.url.split('/').pop())),
    onError: (err) => {
      console.error(`upload failed: ${err.message}`);
      process.exit(1);
    },
  });
  upload.start();
}
