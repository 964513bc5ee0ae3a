// The API's OpenAPI document validated (@apidevtools/swagger-parser), then every answer of
// the API validated against the schema the document gives for its status (ajv).
// usage: node api_check.mjs URL UPLOAD_DIR PASSWORD  (an empty password: deleting is off;
// the server takes txt, pdf and bin files and bodies up to 200000 bytes)
import SwaggerParser from '@apidevtools/swagger-parser';
import Ajv from 'ajv';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { request } from 'node:http';

const [url, uploadDir, password] = process.argv.slice(2);
let failures = 0;
function check(what, ok, detail = '') {
  if (!ok) {
    failures++;
    console.error(`FAIL: ${what}${detail ? `: ${detail}` : ''}`);
  }
}

const docResponse = await fetch(`${url}api/openapi.json`);
check('the document is served as JSON', docResponse.headers.get('content-type').startsWith('application/json'));
const doc = await docResponse.json();
try {
  await SwaggerParser.validate(structuredClone(doc));
} catch (e) {
  check('the OpenAPI document is valid', false, e.message);
}
const api = await SwaggerParser.dereference(structuredClone(doc));
// OpenAPI 3.0's schema objects are JSON Schema with "nullable", which ajv knows.
const ajv = new Ajv({ strict: false, allErrors: true });
const validators = new Map();

// Checks an answer against the document: the path and method are described, the status is
// one of its answers, and a JSON body matches that answer's schema. Answers the body.
async function answer(what, pathTemplate, method, response) {
  const operation = api.paths[pathTemplate]?.[method];
  check(`${what}: ${method} ${pathTemplate} is described`, !!operation);
  const described = operation?.responses?.[String(response.status)];
  check(`${what}: status ${response.status} is described`, !!described);
  const type = response.headers.get('content-type') || '';
  const body = Buffer.from(await response.arrayBuffer());
  if (!described || !type.startsWith('application/json')) return body;
  const schema = described.content?.['application/json']?.schema;
  check(`${what}: the answer's type is described`, !!schema, type);
  const json = JSON.parse(body.toString('utf8'));
  if (schema) {
    const key = `${pathTemplate} ${method} ${response.status}`;
    if (!validators.has(key)) validators.set(key, ajv.compile(schema));
    const validate = validators.get(key);
    check(`${what}: the answer matches the document`, validate(json), JSON.stringify(validate.errors) + ' ' + body);
  }
  return json;
}

function form(parts) {
  const f = new FormData();
  for (const [name, value, fileName] of parts) {
    if (fileName === undefined) f.append(name, value);
    else f.append(name, new Blob([value]), fileName);
  }
  return f;
}

async function upload(what, parts, query = '') {
  const r = await fetch(`${url}api/uploads${query}`, { method: 'POST', body: form(parts) });
  return answer(what, '/api/uploads', 'post', r);
}

const auth = { Authorization: `Basic ${Buffer.from(`op:${password}`).toString('base64')}` };

// Each part on its own with its outcome word, the fields among them.
const notes = Buffer.from('notes of the meeting\n');
let a = await upload('a stored file and a field', [['note', 'Grüße'], ['file1', notes, 'résumé 2026.txt']]);
check('the field', a.parts?.[0]?.outcome === 'field' && a.parts[0].value === 'Grüße', JSON.stringify(a));
const stored = a.parts?.[1] || {};
check('the file stored', stored.outcome === 'stored' && a.upload_status === 1, JSON.stringify(a));
check('its UTF-8 names', stored.sent_name === 'résumé 2026.txt' && stored.stored_name === 'résumé 2026.txt', JSON.stringify(stored));
check('its size', stored.size === notes.length);
const download = await fetch(new URL(stored.url, url));
check('its URL downloads it', download.status === 200 &&
  Buffer.from(await download.arrayBuffer()).equals(notes), stored.url);
check('on disk', existsSync(join(uploadDir, 'résumé 2026.txt')));

a = await upload('a refused file', [['file1', Buffer.from('MZ'), 'setup.exe']]);
check('refused for its extension', a.parts?.[0]?.outcome === 'refused_extension' && a.parts[0].reason.includes('.exe'), JSON.stringify(a));
check('no status number in the reason', !/status -?\d/.test(a.parts?.[0]?.reason || ''), a.parts?.[0]?.reason);

a = await upload('a name asked for in the query', [['file1', notes, 'a.txt']], '?ServerName1=minutes.txt');
check('stored under the asked name', a.parts?.[0]?.stored_name === 'minutes.txt', JSON.stringify(a));

// A name in windows-1252 bytes (not UTF-8) is read through the code page, as the report reads it.
const boundary = 'KelvoApiCheck';
const raw = Buffer.concat([
  Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="file1"; filename="caf`),
  Buffer.from([0xe9]),
  Buffer.from(`.txt"\r\nContent-Type: text/plain\r\n\r\nwindows name\r\n--${boundary}--\r\n`),
]);
let r = await fetch(`${url}api/uploads`, {
  method: 'POST', body: raw, headers: { 'Content-Type': `multipart/form-data; boundary=${boundary}` },
});
a = await answer('a windows-1252 name', '/api/uploads', 'post', r);
check('decoded through the code page', a.parts?.[0]?.sent_name === 'café.txt', JSON.stringify(a));

// Refusals before the page runs, as JSON the document describes.
// A declared length over the limit is answered before the body is sent.
r = await new Promise((resolve, reject) => {
  const req = request(`${url}api/uploads`, {
    method: 'POST',
    headers: { 'Content-Type': `multipart/form-data; boundary=${boundary}`, 'Content-Length': '300000' },
  }, (res) => {
    const chunks = [];
    res.on('data', (c) => chunks.push(c));
    res.on('end', () => resolve(new Response(Buffer.concat(chunks), { status: res.statusCode, headers: res.headers })));
  });
  req.on('error', reject);
  req.flushHeaders();
});
a = await answer('a body over the limit', '/api/uploads', 'post', r);
check('413', r.status === 413 && a.error?.includes('200000'), JSON.stringify(a));
r = await fetch(`${url}api/uploads`);
a = await answer('GET of the upload route', '/api/uploads', 'post', r);
check('405 with Allow', r.status === 405 && r.headers.get('allow') === 'POST');

// The list, paged: 100 entries a page.
for (let i = 0; i < 101; i++) {
  await fetch(`${url}api/uploads`, { method: 'POST', body: form([['file1', Buffer.from(`${i}`), `page-${i}.txt`]]) });
}
r = await fetch(`${url}api/files?sort=name&order=asc`);
a = await answer('the list', '/api/files', 'get', r);
check('the first page', r.status === 200 && a.page === 1 && a.pages >= 2 && a.entries.length === 100, JSON.stringify(a).slice(0, 200));
r = await fetch(`${url}api/files?sort=name&order=asc&page=2`);
a = await answer('the second page', '/api/files', 'get', r);
check('the second page', a.page === 2 && a.entries.length >= 1, JSON.stringify(a).slice(0, 200));
check('a UTF-8 name in the list', JSON.stringify(a).includes('résumé 2026.txt') ||
  (await (await fetch(`${url}api/files?sort=name&order=asc&page=1`)).text()).includes('résumé 2026.txt'));

r = await fetch(`${url}api/files?q=PAGE-10`);
a = await answer('a search by name', '/api/files', 'get', r);
check('the search', a.total === 2 && a.entries.every((e) => e.name.startsWith('page-10')), JSON.stringify(a).slice(0, 300));

// Downloads.
r = await fetch(`${url}api/files/disk/minutes.txt`);
let body = await answer('a download', '/api/files/disk/{name}', 'get', r);
check('the bytes', r.status === 200 && body.equals(notes) && r.headers.get('content-disposition').startsWith('attachment'));
r = await fetch(`${url}api/files/disk/minutes.txt`, { headers: { Range: 'bytes=0-4' } });
body = await answer('a range', '/api/files/disk/{name}', 'get', r);
check('206', r.status === 206 && body.toString() === 'notes');
r = await fetch(`${url}api/files/disk/nothing.txt`);
await answer('a missing file', '/api/files/disk/{name}', 'get', r);
check('404', r.status === 404);
r = await fetch(`${url}api/files/db/999999`);
await answer('a missing row', '/api/files/db/{id}', 'get', r);
check('404 for a row', r.status === 404);

// The operator's delete.
r = await fetch(`${url}api/files/disk/minutes.txt`, { method: 'DELETE' });
await answer('a delete without the password', '/api/files/disk/{name}', 'delete', r);
if (!password) {
  check('deleting is off', r.status === 403);
} else {
  check('401 with a challenge', r.status === 401 && (r.headers.get('www-authenticate') || '').startsWith('Basic'));
  r = await fetch(`${url}api/files/disk/minutes.txt`, { method: 'DELETE', headers: { ...auth, Origin: 'http://other.example' } });
  await answer('a delete from another site', '/api/files/disk/{name}', 'delete', r);
  check('403 from another site', r.status === 403 && existsSync(join(uploadDir, 'minutes.txt')));
  r = await fetch(`${url}api/files/disk/minutes.txt`, { method: 'DELETE', headers: { ...auth, 'Sec-Fetch-Site': 'cross-site' } });
  check('403 for a cross-site fetch', r.status === 403);
  r = await fetch(`${url}api/files/disk/minutes.txt`, { method: 'DELETE', headers: auth });
  a = await answer('the operator\'s delete', '/api/files/disk/{name}', 'delete', r);
  check('deleted', r.status === 200 && a.deleted?.name === 'minutes.txt' && !existsSync(join(uploadDir, 'minutes.txt')), JSON.stringify(a));
  r = await fetch(`${url}api/files/disk/minutes.txt`, { method: 'DELETE', headers: auth });
  await answer('a second delete', '/api/files/disk/{name}', 'delete', r);
  check('404 once gone', r.status === 404);
  r = await fetch(`${url}api/files/disk/r%C3%A9sum%C3%A9%202026.txt`, {
    method: 'DELETE', headers: { ...auth, 'Sec-Fetch-Site': 'same-origin' },
  });
  a = await answer('a delete from this server\'s page', '/api/files/disk/{name}', 'delete', r);
  check('deleted from the same origin, the UTF-8 name', r.status === 200 && a.deleted?.name === 'résumé 2026.txt', JSON.stringify(a));
}

if (failures) {
  console.error(`${failures} API check(s) failed`);
  process.exit(1);
}
