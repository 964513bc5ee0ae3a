// Resumable uploads against kelvo serve with tus-js-client, the protocol's reference client,
// and with raw requests where the client sends nothing of the kind (checksums, refusals).
// Usage: node resumable_node.mjs COMMAND [--name value ...]
//   client    one upload with tus-js-client (--endpoint, --file, --store, [--chunk-size],
//             [--filename], [--with-creation yes]: the first piece in the creation request);
//             resumes the upload its store holds for the file; one JSON line per event on
//             standard output
//   cuts      --server URL --file PATH --uploads DIR --work DIR: the file through a cutting
//             proxy, cut at five random offsets, the client killed at the third
//   expiry    --server URL --uploads DIR --quota BYTES (a server with a short expiry)
//   checksum  --server URL --uploads DIR
//   refused   --server URL --uploads DIR (a server with --ext jpg,png)
//   at-once   --server URL --uploads DIR --quota BYTES
//   database  --server URL --uploads DIR --mode db|both (a server with --store db or both)
//   slow      --server URL --uploads DIR (a server with a high --min-body-rate)
// Failures are printed as FAIL lines; the exit status is 1 when there were any.
import { spawn } from 'node:child_process';
import { createHash, randomBytes, randomInt } from 'node:crypto';
import { createReadStream, existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import http from 'node:http';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { FileUrlStorage, Upload } from 'tus-js-client';
import { startProxy } from './cutting_proxy.mjs';

const kTus = { 'Tus-Resumable': '1.0.0' };
const kOctets = 'application/offset+octet-stream';
// Retries for as long as a cut, a restart or a locked upload lasts; a retry that moves the
// offset on starts the list again (tus-js-client's rule).
const kRetryDelays = [0, 100, 200, 300, 500, ...Array(40).fill(1000)];

let failures = 0;
function check(what, ok, detail = '') {
  if (!ok) {
    failures++;
    console.error(`FAIL: ${what}${detail === '' ? '' : `: ${detail}`}`);
  }
  return ok;
}

function options(args) {
  const out = {};
  for (let i = 0; i < args.length; i += 2) out[args[i].replace(/^--/, '')] = args[i + 1];
  return out;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls `probe` until it answers something truthy; at most `tries` times, `ms` apart.
async function poll(probe, { tries = 300, ms = 100 } = {}) {
  for (let i = 0; i < tries; i++) {
    const v = await probe();
    if (v) return v;
    await sleep(ms);
  }
  return null;
}

function sha256File(path) {
  return new Promise((resolve, reject) => {
    const hash = createHash('sha256');
    createReadStream(path)
      .on('data', (d) => hash.update(d))
      .on('end', () => resolve(hash.digest('hex')))
      .on('error', reject);
  });
}

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('base64');
const sha1 = (bytes) => createHash('sha1').update(bytes).digest('base64');

// One request on a connection of its own: { status, headers, body (text) }; a connection
// that fails before an answer gives status null and the error as the body.
function request(method, url, headers = {}, body = null) {
  return new Promise((resolve) => {
    let answered = false;
    const req = http.request(url, { method, headers, agent: false }, (res) => {
      answered = true;
      const chunks = [];
      res.on('data', (d) => chunks.push(d));
      res.on('error', (err) => resolve({ status: res.statusCode, headers: res.headers, body: String(err) }));
      res.on('end', () =>
        resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks).toString('utf8') }));
    });
    req.on('error', (err) => {
      if (!answered) resolve({ status: null, headers: {}, body: String(err) });
    });
    req.end(body ?? undefined);
  });
}

function metadata(pairs) {
  return Object.entries(pairs)
    .map(([k, v]) => `${k} ${Buffer.from(v, 'utf8').toString('base64')}`)
    .join(',');
}

// POST creation: answers the request's answer and the absolute upload URL (or null).
async function create(server, length, filename, extra = {}) {
  const res = await request('POST', `${server}api/resumable/`, {
    ...kTus,
    'Upload-Length': String(length),
    'Upload-Metadata': metadata({ filename, ...extra }),
  });
  const url = res.headers.location ? new URL(res.headers.location, server).href : null;
  return { res, url };
}

function patch(url, offset, bytes, headers = {}) {
  return request('PATCH', url, {
    ...kTus,
    'Content-Type': kOctets,
    'Upload-Offset': String(offset),
    'Content-Length': String(bytes.length),
    ...headers,
  }, bytes);
}

const head = (url) => request('HEAD', url, kTus);

// The files of the upload directory: stored ones and the server's working files apart.
function listUploads(dir) {
  const names = existsSync(dir) ? readdirSync(dir) : [];
  return {
    stored: names.filter((n) => !n.startsWith('~kelvo-')).sort(),
    working: names.filter((n) => n.startsWith('~kelvo-')).sort(),
  };
}

// Words a visitor can read: no bare status number, no member name of the component.
function isWords(text) {
  return /[A-Za-z]{3,}\s+[A-Za-z]{2,}/.test(text) && !/^\s*\d+\s*$/.test(text) &&
    !/UserDiskQuota|FileExtensionList|GetLastErrNum|UpLoadPath/.test(text);
}

// ---- client: one tus-js-client upload, its events as JSON lines ----

function emit(event) {
  process.stdout.write(`${JSON.stringify(event)}\n`);
}

async function runClient(o) {
  const size = statSync(o.file).size;
  const upload = new Upload(createReadStream(o.file), {
    endpoint: o.endpoint,
    chunkSize: o['chunk-size'] ? Number(o['chunk-size']) : Infinity,
    uploadDataDuringCreation: o['with-creation'] === 'yes',
    retryDelays: kRetryDelays,
    urlStorage: new FileUrlStorage(o.store),
    metadata: { filename: o.filename ?? o.file.split('/').pop(), filetype: 'application/octet-stream' },
    uploadSize: size,
    onUploadUrlAvailable: () => emit({ event: 'url', url: upload.url }),
    onAfterResponse: (req, res) =>
      emit({ event: 'response', method: req.getMethod(), status: res.getStatus(), offset: res.getHeader('Upload-Offset') ?? null }),
    onChunkComplete: (chunk, accepted, total) => emit({ event: 'chunk', accepted, total }),
    onSuccess: ({ lastResponse }) => {
      emit({
        event: 'success',
        url: upload.url,
        outcome: lastResponse.getHeader('Kelvo-Outcome') ?? null,
        storedName: decodeURIComponent(lastResponse.getHeader('Kelvo-Stored-Name') ?? ''),
      });
      process.exit(0);
    },
    onError: (err) => {
      const res = err.originalResponse;
      emit({ event: 'error', message: String(err.message), status: res ? res.getStatus() : null, body: res ? res.getBody() : null });
      process.exit(1);
    },
  });
  const previous = await upload.findPreviousUploads();
  if (previous.length) {
    emit({ event: 'resuming', url: previous[0].uploadUrl });
    upload.resumeFromPreviousUpload(previous[0]);
  }
  upload.start();
}

// ---- cuts: five cuts at random offsets through the proxy, the client killed at the third ----

function spawnClient(o, endpoint, log) {
  const child = spawn(process.execPath, [fileURLToPath(import.meta.url), 'client', '--endpoint', endpoint,
    '--file', o.file, '--store', join(o.work, 'client-store.json')], { stdio: ['ignore', 'pipe', 'inherit'] });
  let rest = '';
  child.stdout.on('data', (d) => {
    const lines = (rest + d.toString()).split('\n');
    rest = lines.pop();
    for (const line of lines) if (line) log.push(JSON.parse(line));
  });
  child.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return child;
}

// Five offsets of the file, at least a MiB from each other and from both ends.
function randomOffsets(size, count = 5) {
  const mib = 1 << 20;
  for (;;) {
    const offsets = Array.from({ length: count }, () => randomInt(mib, size - mib)).sort((a, b) => a - b);
    if (offsets.every((v, i) => i === 0 || v - offsets[i - 1] >= mib)) return offsets;
  }
}

async function serverOffset(url) {
  const res = await head(url);
  return res.status === 200 ? Number(res.headers['upload-offset']) : null;
}

// After a cut inside a PATCH body, the server holds exactly the bytes it was handed: its
// offset settles at the PATCH's Upload-Offset plus what the proxy forwarded of the body.
async function checkKept(cut, url, n) {
  if (cut.method !== 'PATCH' || cut.uploadOffset == null || url == null) {
    console.log(`cut ${n}: outside a PATCH body (${cut.method}); nothing to compare`);
    return;
  }
  const expected = cut.uploadOffset + cut.delivered;
  const seen = await poll(async () => {
    const offset = await serverOffset(url);
    return offset != null && offset >= expected ? { offset } : null;
  }, { tries: 1200, ms: 50 });
  if (check(`cut ${n}: the server keeps every byte it received`, seen != null && seen.offset === expected,
    `wanted offset ${expected}, got ${seen ? seen.offset : await serverOffset(url)}`)) {
    console.log(`cut ${n}: a PATCH from ${cut.uploadOffset} cut after ${cut.delivered} bytes; the server holds ${seen.offset}`);
  }
}

async function runCuts(o) {
  const size = statSync(o.file).size;
  const offsets = randomOffsets(size);
  console.log(`cutting at ${offsets.join(', ')} of ${size}`);
  const target = new URL(o.server);
  const cuts = [];
  const proxy = await startProxy({ targetPort: Number(target.port), cutAtOffsets: offsets, holdOnCut: true, onCut: (c) => cuts.push(c) });
  const endpoint = `http://127.0.0.1:${proxy.port}/api/resumable/`;
  const log = [];
  let child = spawnClient(o, endpoint, log);
  const children = [child];
  let handled = 0;
  const uploadUrl = () => {
    const e = log.find((x) => x.event === 'url');
    return e ? e.url.replace(`127.0.0.1:${proxy.port}`, target.host) : null;
  };
  const done = () => log.some((e) => e.event === 'success' || e.event === 'error');
  while (!done() && handled < offsets.length) {
    await poll(() => cuts.length > handled || done(), { tries: 6000, ms: 50 });
    if (cuts.length <= handled) break;
    const cut = cuts[handled++];
    if (handled === 3) {
      child.kill('SIGKILL');
      await child.exited;
    }
    await checkKept(cut, uploadUrl(), handled);
    if (handled === 3) {
      child = spawnClient(o, endpoint, log);
      children.push(child);
    }
    proxy.release();
  }
  const result = await Promise.race([child.exited, sleep(300000).then(() => ({ code: 'timeout' }))]);
  await proxy.close();
  check('every cut happened', cuts.length === offsets.length, `${cuts.length} of ${offsets.length}`);
  if (!check('the restarted client finished', result.code === 0, JSON.stringify(result))) {
    for (const e of log.filter((x) => x.event === 'error' || (x.event === 'response' && x.status >= 400)).slice(-5)) {
      console.error(`  client: ${JSON.stringify(e)}`);
    }
  }
  check('the client was killed once and started again', children.length === 2);
  const resumed = log.filter((e) => e.event === 'resuming');
  check('the new client found its upload URL in its store', resumed.length === 1 && resumed[0].url.endsWith(uploadUrl().split('/').pop()));
  check('one upload was created for the file', log.filter((e) => e.event === 'response' && e.method === 'POST').length === 1);
  const heads = log.filter((e) => e.event === 'response' && e.method === 'HEAD' && e.status === 200).map((e) => Number(e.offset));
  check('each resume asked the offset and went on from it', heads.length >= offsets.length && heads.every((v) => v > 0),
    heads.join(','));
  const success = log.find((e) => e.event === 'success');
  await checkStoredOnce(o, success, size);
}

async function checkStoredOnce(o, success, size) {
  if (!check('the upload succeeded', success != null)) return;
  const name = o.file.split('/').pop();
  check('the outcome word', success.outcome === 'stored', success.outcome);
  check('the stored name', success.storedName === name, success.storedName);
  const files = listUploads(o.uploads);
  check('exactly one stored file, no second copy', JSON.stringify(files.stored) === JSON.stringify([name]), files.stored.join(','));
  check('no working file left', files.working.length === 0, files.working.join(','));
  const stored = join(o.uploads, name);
  if (existsSync(stored)) {
    check('the stored file is whole (sha256)', (await sha256File(stored)) === (await sha256File(o.file)));
  }
  const listed = await request('GET', `${o.server}api/files`, { Accept: 'application/json' });
  let entries = null;
  try {
    entries = JSON.parse(listed.body).entries.map((e) => `${e.name} ${e.size}`);
  } catch {
    // checked below
  }
  check('the API lists it once, with its whole size, and nothing else', JSON.stringify(entries) === JSON.stringify([`${name} ${size}`]),
    `${listed.status} ${listed.body.slice(0, 300)}`);
  const url = success.url.replace(/^http:\/\/[^/]+\//, o.server);
  const res = await head(url);
  check('a finished upload answers its whole length', res.status === 200 &&
    res.headers['upload-offset'] === String(size) && res.headers['upload-length'] === String(size),
    `${res.status} ${res.headers['upload-offset']}/${res.headers['upload-length']}`);
}

// ---- a run of tus-js-client in this process, for the cases below ----

function tusUpload(server, bytes, filename, { chunkSize = Infinity, withCreation = false } = {}) {
  const requests = [];
  return new Promise((resolve) => {
    const upload = new Upload(bytes, {
      endpoint: `${server}api/resumable/`,
      chunkSize,
      uploadDataDuringCreation: withCreation,
      retryDelays: null,
      metadata: { filename, filetype: 'application/octet-stream' },
      onAfterResponse: (req, res) => requests.push({ method: req.getMethod(), status: res.getStatus() }),
      onSuccess: ({ lastResponse }) => resolve({
        ok: true,
        requests,
        outcome: lastResponse.getHeader('Kelvo-Outcome'),
        storedName: decodeURIComponent(lastResponse.getHeader('Kelvo-Stored-Name') ?? ''),
        url: upload.url,
      }),
      onError: (err) => {
        const res = err.originalResponse;
        resolve({ ok: false, requests, status: res ? res.getStatus() : null, body: res ? res.getBody() : String(err) });
      },
    });
    upload.start();
  });
}

// ---- expiry: an unfinished upload expires, its working file and its reservation go ----

async function runExpiry(o) {
  const quota = Number(o.quota);
  const length = Math.floor(quota * 0.7);
  const first = randomBytes(length);
  const { res, url } = await create(o.server, length, 'early.bin');
  check('creation under the quota', res.status === 201, res.status);
  if (!url) return;
  check('creation names when it expires', !Number.isNaN(Date.parse(res.headers['upload-expires'] ?? '')), res.headers['upload-expires']);
  const half = Math.floor(length / 2);
  const p = await patch(url, 0, first.subarray(0, half));
  check('the first half is taken', p.status === 204 && p.headers['upload-offset'] === String(half), `${p.status} ${p.headers['upload-offset']}`);
  check('a working file holds the upload', listUploads(o.uploads).working.length === 1, listUploads(o.uploads).working.join(','));

  const second = randomBytes(length);
  const early = await create(o.server, length, 'late.bin');
  check('a second upload the reservation leaves no room for is refused at creation', early.res.status === 413, early.res.status);
  check('the refusal is in words', isWords(early.res.body), early.res.body);

  const gone = await poll(async () => {
    const h = await head(url);
    return h.status === 404 || h.status === 410 ? h : null;
  }, { tries: 300, ms: 200 });
  check('the expired upload is answered 404 or 410', gone != null);
  const late = await patch(url, half, first.subarray(half));
  check('a PATCH of the expired upload is answered 404 or 410', late.status === 404 || late.status === 410, late.status);
  const swept = await poll(() => listUploads(o.uploads).working.length === 0, { tries: 300, ms: 200 });
  check('its working file is gone', swept != null, listUploads(o.uploads).working.join(','));

  const after = await tusUpload(o.server, second, 'late.bin');
  check('its reservation is released: the upload that needed the space fits', after.ok, JSON.stringify(after));
  const stored = join(o.uploads, 'late.bin');
  check('and is stored whole', existsSync(stored) && readFileSync(stored).equals(second));
  const files = listUploads(o.uploads);
  check('nothing else is left', JSON.stringify(files) === JSON.stringify({ stored: ['late.bin'], working: [] }), JSON.stringify(files));
}

// ---- checksum: Upload-Checksum with raw requests (tus-js-client sends none) ----

async function runChecksum(o) {
  const server = o.server;
  const opts = await request('OPTIONS', `${server}api/resumable/`);
  check('OPTIONS: 204', opts.status === 204, opts.status);
  check('OPTIONS: Tus-Version', opts.headers['tus-version'] === '1.0.0', opts.headers['tus-version']);
  check('OPTIONS: checksum among the extensions', (opts.headers['tus-extension'] ?? '').split(',').includes('checksum'), opts.headers['tus-extension']);
  check('OPTIONS: sha1 and sha256', /sha1/.test(opts.headers['tus-checksum-algorithm'] ?? '') &&
    /sha256/.test(opts.headers['tus-checksum-algorithm'] ?? ''), opts.headers['tus-checksum-algorithm']);
  const noVersion = await request('POST', `${server}api/resumable/`, { 'Upload-Length': '10', 'Upload-Metadata': metadata({ filename: 'x.bin' }) });
  check('a request without Tus-Resumable: 412', noVersion.status === 412, noVersion.status);

  const bytes = randomBytes(3 * 65536 + 17);
  const [a, b, c] = [bytes.subarray(0, 65536), bytes.subarray(65536, 3 * 65536), bytes.subarray(3 * 65536)];
  const { res, url } = await create(server, bytes.length, 'summed.bin');
  check('creation: 201 and a Location', res.status === 201 && url != null, `${res.status} ${res.headers.location}`);
  if (!url) return;
  check('the upload URL is its 32 lowercase hex', /\/api\/resumable\/[0-9a-f]{32}$/.test(url), url);

  const other = randomBytes(a.length);
  const wrong = await patch(url, 0, a, { 'Upload-Checksum': `sha256 ${sha256(other)}` });
  check('a sha256 of other bytes: 460', wrong.status === 460, wrong.status);
  let h = await head(url);
  check('after a mismatch the offset stays', h.headers['upload-offset'] === '0', h.headers['upload-offset']);
  const unknown = await patch(url, 0, a, { 'Upload-Checksum': `md5 ${createHash('md5').update(a).digest('base64')}` });
  check('an unknown algorithm: 400', unknown.status === 400, unknown.status);
  h = await head(url);
  check('after an unknown algorithm the offset stays', h.headers['upload-offset'] === '0', h.headers['upload-offset']);

  const right = await patch(url, 0, a, { 'Upload-Checksum': `sha256 ${sha256(a)}` });
  check('the right sha256: 204 and the new offset', right.status === 204 && right.headers['upload-offset'] === String(a.length),
    `${right.status} ${right.headers['upload-offset']}`);
  const stale = await patch(url, 0, b);
  check('a PATCH at another offset than the stored one: 409', stale.status === 409, stale.status);
  const wrongSha1 = await patch(url, a.length, b, { 'Upload-Checksum': `sha1 ${sha1(other)}` });
  check('a sha1 of other bytes: 460', wrongSha1.status === 460, wrongSha1.status);
  const rightSha1 = await patch(url, a.length, b, { 'Upload-Checksum': `sha1 ${sha1(b)}` });
  check('the right sha1: 204', rightSha1.status === 204 && rightSha1.headers['upload-offset'] === String(a.length + b.length),
    `${rightSha1.status} ${rightSha1.headers['upload-offset']}`);
  const last = await patch(url, a.length + b.length, c, { 'Upload-Checksum': `sha256 ${sha256(c)}` });
  check('the last piece stores the file', last.status === 204 && last.headers['kelvo-outcome'] === 'stored',
    `${last.status} ${last.headers['kelvo-outcome']} ${last.body}`);
  const stored = join(o.uploads, 'summed.bin');
  check('the stored file holds the right bytes only', existsSync(stored) && readFileSync(stored).equals(bytes));
  check('no working file left', listUploads(o.uploads).working.length === 0);
  await checkCreationWithUpload(o);
  await checkTermination(o);
}

// tus-js-client sending the first piece in the creation request.
async function checkCreationWithUpload(o) {
  const bytes = randomBytes(200000);
  const r = await tusUpload(o.server, bytes, 'first-piece.bin', { chunkSize: 65536, withCreation: true });
  check('creation with upload: stored', r.ok && r.outcome === 'stored', JSON.stringify(r));
  check('creation with upload: the POST carried the first piece',
    r.requests.length === 4 && r.requests[0].method === 'POST' && r.requests.slice(1).every((q) => q.method === 'PATCH'),
    JSON.stringify(r.requests));
  const path = join(o.uploads, 'first-piece.bin');
  check('creation with upload: whole', existsSync(path) && readFileSync(path).equals(bytes));
}

// DELETE takes the upload and its working file away.
async function checkTermination(o) {
  const bytes = randomBytes(100000);
  const { url } = await create(o.server, bytes.length, 'cancelled.bin');
  if (!check('termination: created', url != null)) return;
  await patch(url, 0, bytes.subarray(0, 50000));
  const del = await request('DELETE', url, kTus);
  check('termination: 204', del.status === 204, del.status);
  check('termination: then unknown', (await head(url)).status === 404);
  check('termination: its working file gone', listUploads(o.uploads).working.length === 0, listUploads(o.uploads).working.join(','));
  check('termination: nothing stored', !existsSync(join(o.uploads, 'cancelled.bin')));
  check('termination: a second DELETE is 404', (await request('DELETE', url, kTus)).status === 404);
}

// ---- refused: the operator's extension list refuses a name at creation ----

async function runRefused(o) {
  const bytes = randomBytes(100000);
  for (const filename of ['tool.exe', 'notes']) {
    const r = await tusUpload(o.server, bytes, filename);
    check(`${filename}: refused`, !r.ok && r.status === 422, `${r.status}`);
    check(`${filename}: before any byte (the creation only)`, JSON.stringify(r.requests) === JSON.stringify([{ method: 'POST', status: r.status }]),
      JSON.stringify(r.requests));
    check(`${filename}: the reason in words`, isWords(r.body ?? ''), r.body);
  }
  const plain = await request('POST', `${o.server}api/resumable/`, {
    ...kTus, 'Upload-Length': '100000', 'Upload-Metadata': metadata({ filename: 'tool.exe' }),
  });
  check('the refusal is plain text for a client that does not ask for JSON', plain.status === 422 &&
    (plain.headers['content-type'] ?? '').startsWith('text/plain') && isWords(plain.body) && !plain.body.trim().startsWith('{'),
    `${plain.status} ${plain.headers['content-type']} ${plain.body}`);
  const res = await request('POST', `${o.server}api/resumable/`, {
    ...kTus, Accept: 'application/json', 'Upload-Length': '100000', 'Upload-Metadata': metadata({ filename: 'tool.exe' }),
  });
  let error = null;
  try {
    error = JSON.parse(res.body).error;
  } catch {
    // checked below
  }
  check('asked for JSON: {"error": words}', res.status === 422 && typeof error === 'string' && isWords(error), `${res.status} ${res.body}`);
  check('a refused upload has no Location', res.headers.location == null, res.headers.location);
  check('nothing reached the upload directory', JSON.stringify(listUploads(o.uploads)) === JSON.stringify({ stored: [], working: [] }),
    JSON.stringify(listUploads(o.uploads)));
  const reserved = await tusUpload(o.server, bytes, '~kelvo-0123456789abcdef0123456789abcdef.jpg');
  check('a name of the server\'s working files: refused at creation', !reserved.ok && reserved.status === 422 &&
    reserved.requests.length === 1 && isWords(reserved.body ?? ''), JSON.stringify(reserved));
  const ok = await tusUpload(o.server, bytes, 'photo.jpg');
  check('a listed extension is taken', ok.ok && ok.outcome === 'stored', JSON.stringify(ok));
  const pathed = await tusUpload(o.server, bytes, '../../up.png');
  check('a name with a path is stored under its last name, in the upload directory',
    pathed.ok && pathed.storedName === 'up.png' && existsSync(join(o.uploads, 'up.png')), JSON.stringify(pathed));
  check('only those two are stored', JSON.stringify(listUploads(o.uploads)) === JSON.stringify({ stored: ['photo.jpg', 'up.png'], working: [] }),
    JSON.stringify(listUploads(o.uploads)));
}

// ---- at-once: 32 uploads at the same time under a quota ----

async function runAtOnce(o) {
  const quota = Number(o.quota);
  const count = 32;
  const size = 1500000;
  const files = Array.from({ length: count }, () => randomBytes(size));
  const results = await Promise.all(files.map((bytes, i) => tusUpload(o.server, bytes, `q-${i + 1}.bin`, { chunkSize: 262144 })));
  let stored = 0;
  results.forEach((r, i) => {
    const name = `q-${i + 1}.bin`;
    const path = join(o.uploads, name);
    if (r.ok) {
      stored++;
      check(`${name}: stored whole`, r.outcome === 'stored' && existsSync(path) && readFileSync(path).equals(files[i]), r.outcome);
    } else {
      check(`${name}: refused at creation with 413`, r.status === 413 && r.requests.length === 1 && r.requests[0].method === 'POST',
        `${r.status} ${JSON.stringify(r.requests)}`);
      check(`${name}: the refusal in words`, isWords(r.body ?? ''), r.body);
      check(`${name}: refused, so not stored`, !existsSync(path));
    }
  });
  const listing = listUploads(o.uploads);
  const bytes = listing.stored.reduce((t, n) => t + statSync(join(o.uploads, n)).size, 0);
  console.log(`quota: ${stored} of ${count} stored (${bytes} bytes of ${quota})`);
  check('the quota holds', bytes <= quota, `${bytes} > ${quota}`);
  check('the quota is used up to the last upload that fits', stored === Math.floor(quota / size), `${stored} stored`);
  check('only the stored files are there', listing.stored.length === stored, listing.stored.join(','));
  check('no working file left', listing.working.length === 0, listing.working.join(','));
}

// ---- database: the finished file in the database store (--store db or both) ----

function download(url) {
  return new Promise((resolve) => {
    http.get(url, { agent: false }, (res) => {
      const chunks = [];
      res.on('data', (d) => chunks.push(d));
      res.on('end', () => resolve({ status: res.statusCode, bytes: Buffer.concat(chunks) }));
    }).on('error', (err) => resolve({ status: null, bytes: Buffer.from(String(err)) }));
  });
}

async function runDatabase(o) {
  const bytes = randomBytes(3000000);
  const r = await tusUpload(o.server, bytes, 'kept.bin', { chunkSize: 1000000 });
  check(`${o.mode}: stored`, r.ok && r.outcome === 'stored' && r.storedName === 'kept.bin', JSON.stringify(r));
  const listed = await request('GET', `${o.server}api/files`, { Accept: 'application/json' });
  let entries = [];
  try {
    entries = JSON.parse(listed.body).entries;
  } catch {
    // checked below
  }
  const rows = entries.filter((e) => e.where === 'db' && e.name === 'kept.bin' && e.size === bytes.length);
  check(`${o.mode}: one row of the database store`, rows.length === 1, listed.body.slice(0, 300));
  if (rows.length === 1) {
    const got = await download(new URL(rows[0].url, o.server).href);
    check(`${o.mode}: the row holds the bytes`, got.status === 200 && got.bytes.equals(bytes), got.status);
  }
  const huge = await create(o.server, 1500000000, 'huge.bin');
  check(`${o.mode}: a length over what the database store holds is refused at creation`,
    huge.res.status === 413 && huge.url == null && isWords(huge.res.body), `${huge.res.status} ${huge.res.body}`);
  const files = listUploads(o.uploads);
  const wanted = o.mode === 'both' ? ['kept.bin'] : [];
  check(`${o.mode}: the upload directory`, JSON.stringify(files) === JSON.stringify({ stored: wanted, working: [] }), JSON.stringify(files));
  if (o.mode === 'both') {
    check('both: the file on disk is whole', readFileSync(join(o.uploads, 'kept.bin')).equals(bytes));
  }
}

// ---- slow: a PATCH slower than the server's minimum body rate ----

// Sends `bytes` as one PATCH, `piece` bytes every `ms`, until the server ends the request or
// everything is sent; answers { status, written } (status null: the connection was closed).
function slowPatch(url, offset, bytes, { piece = 8192, ms = 200 } = {}) {
  return new Promise((resolve) => {
    let written = 0;
    let timer = null;
    const finish = (status) => {
      clearInterval(timer);
      resolve({ status, written });
    };
    const req = http.request(url, {
      method: 'PATCH',
      agent: false,
      headers: { ...kTus, 'Content-Type': kOctets, 'Upload-Offset': String(offset), 'Content-Length': String(bytes.length) },
    }, (res) => {
      res.resume();
      res.on('end', () => finish(res.statusCode));
      res.on('error', () => finish(res.statusCode));
    });
    req.on('error', () => finish(null));
    timer = setInterval(() => {
      if (written >= bytes.length) return;
      const next = bytes.subarray(written, written + piece);
      written += next.length;
      req.write(next);
    }, ms);
  });
}

async function runSlow(o) {
  const bytes = randomBytes(2000000);
  const { res, url } = await create(o.server, bytes.length, 'slow.bin');
  if (!check('slow: created', res.status === 201 && url != null, res.status)) return;
  const slow = await slowPatch(url, 0, bytes);
  check('slow: the server ends a PATCH slower than its minimum rate', slow.written < bytes.length && slow.status !== 204,
    JSON.stringify(slow));
  // The server records a piece's bytes once it has ended it: until then HEAD shows 0.
  const kept = await poll(async () => {
    const offset = await serverOffset(url);
    return offset > 0 ? offset : null;
  }, { tries: 600, ms: 50 });
  check('slow: the bytes it delivered count', kept != null && kept > 0 && kept <= slow.written, `${kept} of ${slow.written}`);
  if (kept == null) return;
  const rest = await patch(url, kept, bytes.subarray(kept));
  check('slow: the upload goes on from there at a good pace', rest.status === 204 && rest.headers['kelvo-outcome'] === 'stored',
    `${rest.status} ${rest.body}`);
  const path = join(o.uploads, 'slow.bin');
  check('slow: whole', existsSync(path) && readFileSync(path).equals(bytes));
}

const commands = {
  client: runClient,
  cuts: runCuts,
  expiry: runExpiry,
  checksum: runChecksum,
  refused: runRefused,
  'at-once': runAtOnce,
  database: runDatabase,
  slow: runSlow,
};

const [command, ...rest] = process.argv.slice(2);
if (!commands[command]) {
  console.error(`usage: node resumable_node.mjs ${Object.keys(commands).join('|')} [--name value ...]`);
  process.exit(2);
}
await commands[command](options(rest));
if (command !== 'client') process.exit(failures ? 1 : 0);
