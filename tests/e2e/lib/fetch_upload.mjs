// Uploads through Node's fetch and FormData (undici): usage: node fetch_upload.mjs URL UPLOAD_DIR
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { randomBytes } from 'node:crypto';

const [url, uploadDir] = process.argv.slice(2);
let failures = 0;
function check(what, ok, detail = '') {
  if (!ok) {
    failures++;
    console.error(`FAIL: ${what}${detail ? `: ${detail}` : ''}`);
  }
}

const allBytes = Buffer.from([...Array(256).keys()]);
const random = randomBytes(300000);
const text = Buffer.from('line one\r\nline two\r\n--not a delimiter\r\n');

function form() {
  const f = new FormData();
  f.append('title', 'from fetch');
  f.append('color', 'red');
  f.append('color', 'green');
  f.append('fileA', new Blob([allBytes]), 'bytes.bin');
  f.append('fileB', new Blob([random]), 'random.dat');
  f.append('fileC', new Blob([text]), 'naïve.txt');
  return f;
}

// The JSON report.
let res = await fetch(`${url}upload`, { method: 'POST', body: form(), headers: { Accept: 'application/json' } });
check('JSON answer status', res.status === 200, String(res.status));
check('JSON content type', (res.headers.get('content-type') || '').startsWith('application/json'));
const report = await res.json();
const steps = report.steps;
check('Upload status 1', steps[steps.length - 1].result === 1, JSON.stringify(steps));
check('form fields', JSON.stringify(report.Form) ===
  JSON.stringify([{ Name: 'title', Value: 'from fetch' }, { Name: 'color', Value: 'red,green' }]),
  JSON.stringify(report.Form));
const files = report.UploadedFileInfo;
check('three files listed', files.length === 3, JSON.stringify(files));
check('lengths', files.map((f) => f.FileLen).join() === `256,${random.length},${text.length}`);
// The component's text of a UTF-8 name: each byte one character of the code page.
check('the component keeps its own text', files[2] && files[2].FileName === 'naÃ¯ve.txt', files[2] && files[2].FileName);

for (const [name, data] of [['bytes.bin', allBytes], ['random.dat', random], ['naïve.txt', text]]) {
  let stored;
  try {
    stored = readFileSync(join(uploadDir, name));
  } catch (e) {
    check(`${name} stored`, false, e.message);
    continue;
  }
  check(`${name}: the stored bytes equal the original`, stored.equals(data));
}

// The result page shows the names as typed.
res = await fetch(`${url}upload?prefix=p_`, { method: 'POST', body: form() });
const html = await res.text();
check('HTML answer status', res.status === 200, String(res.status));
check('HTML status 1', html.includes('data-status="1"'));
check('HTML shows the name as typed', html.includes('<td class="file-name">p_naïve.txt</td>'));
check('HTML shows the client name', html.includes('<td class="cli-path">naïve.txt</td>'));
check('HTML shows the repeated field', html.includes('<td class="value">red,green</td>'));
check('prefixed file stored', readFileSync(join(uploadDir, 'p_random.dat')).equals(random));

process.exit(failures ? 1 : 0);
