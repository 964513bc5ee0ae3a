// Drives the system chromium with playwright-core through the upload page at desktop
// (1280 px) and phone (390 px) width, with script and as a plain form: several files from
// one input, a drop, Cancel, a file refused and named with its reason, the body limit, no
// sideways scrolling, Post/Redirect/Get without script, the dark scheme, and the stored
// bytes compared with the originals.
// usage: node browser_upload.mjs URL UPLOAD_DIR SCRATCH SMALL_URL FILTERED_URL ADMIN_URL ADMIN_UPLOADS
// (the admin server's operator password is "operator secret")
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { randomBytes } from 'node:crypto';

const [url, uploadDir, scratch, smallUrl, filteredUrl, adminUrl, adminUploads] = process.argv.slice(2);
let failures = 0;
function check(what, ok, detail = '') {
  if (!ok) {
    failures++;
    console.error(`FAIL: ${what}${detail ? `: ${detail}` : ''}`);
  }
}

const executablePath = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync'];

const allBytes = Buffer.concat([Buffer.from([...Array(256).keys()]), randomBytes(50000)]);
const pdf = Buffer.from('%PDF-1.4 not really a document\n');
const notes = Buffer.from('notes of the meeting\n');
const bytesPath = join(scratch, 'all-bytes.bin');
const pdfPath = join(scratch, 'résumé 2026.pdf');
const notesPath = join(scratch, 'notes.txt');
const exePath = join(scratch, 'setup.exe');
const longPath = join(scratch, `${'a-very-long-file-name-without-any-break'.repeat(3)}.txt`);
writeFileSync(bytesPath, allBytes);
writeFileSync(pdfPath, pdf);
writeFileSync(notesPath, notes);
writeFileSync(exePath, 'MZ');
writeFileSync(longPath, 'long');
const hostile = '<script>alert(1)</script> & "quotes" \'too\'';

function launch(javaScriptEnabled, width, colorScheme = 'light', httpCredentials = undefined) {
  // A fresh profile for every run; the sandbox is off only where it cannot work (root).
  return chromium.launchPersistentContext(mkdtempSync(join(scratch, 'profile-')), {
    executablePath,
    headless: true,
    args,
    chromiumSandbox: process.getuid() !== 0,
    javaScriptEnabled,
    viewport: { width, height: 800 },
    colorScheme,
    httpCredentials,
  });
}

async function withPage(what, javaScriptEnabled, width, body, colorScheme, httpCredentials) {
  const context = await launch(javaScriptEnabled, width, colorScheme, httpCredentials);
  try {
    const page = context.pages()[0] || (await context.newPage());
    page.on('dialog', async (d) => {
      if (d.type() !== 'beforeunload') check(`${what}: no script from the page's values runs`, false, d.message());
      await d.dismiss().catch(() => {});
    });
    await body(page, context);
  } catch (e) {
    check(`${what}: the run`, false, e.stack || String(e));
  } finally {
    await context.close();
  }
}

async function noSidewaysScroll(what, page, width) {
  const scroll = await page.evaluate(() => document.documentElement.scrollWidth);
  check(`${what}: no sideways scrolling at ${width} px`, scroll <= width, `scrollWidth ${scroll}`);
}

// Every control a finger uses is at least 44 px tall.
async function touchTargets(what, page) {
  const small = await page.$$eval('button:not([hidden]), input, select, textarea, a', (els) => els
    .filter((e) => e.offsetParent !== null && e.type !== 'hidden')
    .map((e) => [e.id || e.name || e.textContent.trim().slice(0, 20), e.getBoundingClientRect().height])
    .filter(([, h]) => h < 44));
  check(`${what}: touch targets of at least 44 px`, small.length === 0, JSON.stringify(small));
}

const picker = '#upload input[type=file] >> nth=0';

async function readFiles(page, result) {
  return page.$$eval(`${result} #files tr.part`, (rows) => rows.map((r) => ({
    field: r.querySelector('.form-name').textContent,
    sent: r.querySelector('.cli-path').textContent,
    stored: r.querySelector('.file-name').textContent,
    fate: r.querySelector('.fate').textContent,
    ok: r.classList.contains('stored'),
  })));
}

// With script: several files from one input, fields as typed, hostile text shown as text.
async function severalFromOneInput(width) {
  const what = `with script at ${width} px: several files from one input`;
  await withPage(what, true, width, async (page) => {
    await page.goto(url);
    check(`${what}: the upload page`, (await page.title()) === 'Kelvo Upload');
    await touchTargets(what, page);
    const prefix = `js${width}_`;
    // Settings (opened by the operator) count once applied, with and without script alike.
    await page.goto(`${url}settings`);
    await page.fill('#settings input[name=prefix]', prefix);
    await Promise.all([page.waitForNavigation(), page.click('#apply')]);
    await page.fill('#upload input[name=name]', 'Zoë Tester');
    await page.fill('#upload input[name=subject]', 'Grüße aus Köln');
    await page.fill('#upload textarea[name=note]', hostile);
    await page.setInputFiles(picker, [pdfPath, bytesPath]);
    await page.setInputFiles(picker, [longPath]);  // a second choice adds to the list
    check(`${what}: the page's list`, (await page.$$('#chosen li')).length === 3);
    await page.click('#chosen li:nth-child(3) button.remove');
    check(`${what}: a file taken off the list`, (await page.$$('#chosen li')).length === 2);
    const progressName = await page.getByRole('progressbar', { name: 'Upload progress', includeHidden: true }).count();
    check(`${what}: the progress bar is named`, progressName === 1);
    const before = page.url();
    await page.click('#send');
    await page.waitForSelector('#result-area #result', { timeout: 30000 });
    check(`${what}: the result shows without leaving the page`, page.url() === before, page.url());
    check(`${what}: the result has the focus`, await page.evaluate(() => document.activeElement.id === 'result-area'));
    const status = await page.textContent('#result-area #status');
    check(`${what}: status 1`, status === '1', status);
    const summary = await page.textContent('#result-area #summary');
    check(`${what}: the status says what happened`, summary === 'All 2 files were stored', summary);
    check(`${what}: no error record after a success`, (await page.$('#result-area #error-record')) === null);
    const fields = await page.$$eval('#result-area #form-fields tr', (rows) =>
      rows.slice(1).map((r) => [r.querySelector('.name').textContent, r.querySelector('.value').textContent]));
    check(`${what}: the form fields as typed`, JSON.stringify(fields) === JSON.stringify([
      ['name', 'Zoë Tester'], ['subject', 'Grüße aus Köln'], ['note', hostile]]), JSON.stringify(fields));
    const noteHtml = await page.$eval('#result-area #form-fields tr:last-child .value', (td) => td.innerHTML);
    check(`${what}: the hostile value is text, not markup`, noteHtml.startsWith('&lt;script&gt;'), noteHtml);
    const files = await readFiles(page, '#result-area');
    check(`${what}: each file under a field of its own`, JSON.stringify(files.map((f) => [f.field, f.stored, f.ok])) ===
      JSON.stringify([['file1', `${prefix}résumé 2026.pdf`, true], ['file2', `${prefix}all-bytes.bin`, true]]), JSON.stringify(files));
    check(`${what}: the download link is named after the file`,
      (await page.textContent('#result-area #files tr.part .fate a')) === `${prefix}résumé 2026.pdf`);
    check(`${what}: the non-ASCII file stored as sent`, readFileSync(join(uploadDir, `${prefix}résumé 2026.pdf`)).equals(pdf));
    check(`${what}: the binary file stored as sent`, readFileSync(join(uploadDir, `${prefix}all-bytes.bin`)).equals(allBytes));
    check(`${what}: the list is cleared after a success`, (await page.$$('#chosen li')).length === 0);
    await noSidewaysScroll(`${what}, the result`, page, width);
  });
}

// With script: files dropped on the drop zone go into the list and are sent.
async function drop(width) {
  const what = `with script at ${width} px: a drop`;
  await withPage(what, true, width, async (page) => {
    await page.goto(`${url}?prefix=drop${width}_`);
    const transfer = await page.evaluateHandle(([name, text]) => {
      const dt = new DataTransfer();
      dt.items.add(new File([text], name, { type: 'text/plain' }));
      return dt;
    }, ['dropped.txt', 'dropped bytes']);
    await page.dispatchEvent('[data-drop-zone]', 'dragover', { dataTransfer: transfer });
    await page.dispatchEvent('[data-drop-zone]', 'drop', { dataTransfer: transfer });
    check(`${what}: the dropped file is on the list`, (await page.textContent('#chosen li .chosen-name')) === 'dropped.txt');
    await page.click('#send');
    await page.waitForSelector('#result-area #result', { timeout: 30000 });
    const stored = join(uploadDir, `drop${width}_dropped.txt`);
    check(`${what}: stored`, existsSync(stored) && readFileSync(stored, 'utf8') === 'dropped bytes');
  });
}

// With script: Cancel aborts the transfer and nothing is stored; leaving mid-upload warns.
async function cancel(width) {
  const what = `with script at ${width} px: Cancel`;
  const big = join(scratch, `cancelled-${width}.bin`);
  writeFileSync(big, randomBytes(6_000_000));
  await withPage(what, true, width, async (page, context) => {
    await page.goto(`${url}?prefix=cancel${width}_`);
    const cdp = await context.newCDPSession(page);
    await cdp.send('Network.enable');
    await cdp.send('Network.emulateNetworkConditions', { offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: 500_000 });
    await page.setInputFiles(picker, big);
    await page.click('#send');
    await page.waitForFunction(() => /kB\/s|MB\/s/.test(document.getElementById('progress-text').textContent), null, { timeout: 20000 });
    const text = await page.textContent('#progress-text');
    check(`${what}: the progress says speed and time left`, / of .*\/s, .* left/.test(text), text);
    const fileBar = Number(await page.getAttribute('#chosen li progress', 'value'));
    check(`${what}: the file's own progress`, fileBar > 0, String(fileBar));
    await page.click('#cancel');
    await page.waitForSelector('#result-area .status.fail', { timeout: 10000 });
    const said = await page.textContent('#result-area .status.fail');
    check(`${what}: says that nothing was stored`, said.includes('stored nothing'), said);
    await page.waitForTimeout(500);
    const left = readdirSync(uploadDir).filter((n) => n.startsWith(`cancel${width}_`));
    check(`${what}: nothing stored`, left.length === 0, left.join(', '));
    // Leaving while an upload runs asks first.
    await page.click('#send');
    await page.waitForFunction(() => document.getElementById('progress-text').textContent.includes('%'));
    let asked = false;
    page.once('dialog', (d) => { asked = d.type() === 'beforeunload'; });
    await page.close({ runBeforeUnload: true });
    await new Promise((r) => setTimeout(r, 1000));
    check(`${what}: leaving mid-upload warns`, asked);
  });
}

// A refused file is named with its reason, with and without script; the status says what
// happened and the error record is shown only when it holds an error.
async function refused(javaScriptEnabled, width) {
  const mode = javaScriptEnabled ? 'with script' : 'without script';
  const what = `${mode} at ${width} px: a refused file`;
  await withPage(what, javaScriptEnabled, width, async (page) => {
    await page.goto(filteredUrl);
    const accept = await page.getAttribute('#upload input[type=file] >> nth=0', 'accept');
    check(`${what}: accept from the extension list`, accept === '.txt', accept);
    const rules = await page.textContent('#rules');
    check(`${what}: the page says which types`, rules.includes('.txt'), rules);
    let result = '#result';
    if (javaScriptEnabled) {
      await page.setInputFiles(picker, [notesPath, exePath]);
      await page.click('#send');
      await page.waitForSelector('#result-area #result', { timeout: 30000 });
      result = '#result-area';
    } else {
      await page.setInputFiles('#upload input[name=file1]', notesPath);
      await page.setInputFiles('#upload input[name=file2]', exePath);
      await Promise.all([page.waitForNavigation(), page.click('#send')]);
    }
    const files = await readFiles(page, result);
    const exe = files.find((f) => f.sent === 'setup.exe');
    check(`${what}: the refused file is named with its reason`, exe && !exe.ok &&
      exe.fate.includes('ends in .exe, which is not accepted (accepted: .txt)'), JSON.stringify(files));
    const txt = files.find((f) => f.sent === 'notes.txt');
    check(`${what}: the other file was taken back`, txt && !txt.ok && txt.fate.includes('taken back'), JSON.stringify(files));
    const summary = await page.textContent(`${result} #summary`);
    check(`${what}: the status says what happened`, summary === '0 of 2 files stored', summary);
    check(`${what}: no empty error record`, (await page.$(`${result} #error-record`)) === null);
    await noSidewaysScroll(what, page, width);
  });
}

// Without script: one file per input, the result through Post/Redirect/Get.
async function plainForm(width) {
  const what = `without script at ${width} px`;
  await withPage(what, false, width, async (page) => {
    const prefix = `plain${width}_`;
    await page.goto(url);
    await noSidewaysScroll(`${what}, the page`, page, width);
    await touchTargets(what, page);
    await page.goto(`${url}settings`);
    await noSidewaysScroll(`${what}, the settings page`, page, width);
    await page.fill('#settings input[name=prefix]', prefix);
    await Promise.all([page.waitForNavigation(), page.click('#apply')]);
    check(`${what}: settings in the address`, page.url().includes(`prefix=${prefix}`), page.url());
    await page.fill('#upload input[name=name]', 'Zoë Tester');
    await page.setInputFiles('#upload input[name=file1]', pdfPath);
    await page.setInputFiles('#upload input[name=file3]', bytesPath);
    const posts = [];
    page.on('request', (r) => { if (r.isNavigationRequest()) posts.push(r.method()); });
    const [response] = await Promise.all([page.waitForNavigation(), page.click('#send')]);
    check(`${what}: sent on to the result's own address`, /\/result\/[0-9a-f]{32}$/.test(page.url()), page.url());
    check(`${what}: the result page answers 200`, response && response.status() === 200, response && String(response.status()));
    const files = await readFiles(page, '#result');
    check(`${what}: the stored files`, JSON.stringify(files.map((f) => [f.field, f.stored])) ===
      JSON.stringify([['file1', `${prefix}résumé 2026.pdf`], ['file3', `${prefix}all-bytes.bin`]]), JSON.stringify(files));
    check(`${what}: the binary file stored as sent`, readFileSync(join(uploadDir, `${prefix}all-bytes.bin`)).equals(allBytes));
    await page.reload();
    check(`${what}: a reload asks for the page again, it does not send the upload`,
      JSON.stringify(posts) === JSON.stringify(['POST', 'GET', 'GET']), JSON.stringify(posts));
    check(`${what}: the reloaded result`, (await page.textContent('#result #summary')) === 'All 2 files were stored');
    await noSidewaysScroll(`${what}, the result`, page, width);
    await page.goto(`${url}files`);
    await noSidewaysScroll(`${what}, the stored files`, page, width);
  });
}

// The size check counts the whole request: with script it refuses before sending, inside
// the live region and styled as an error; a plain form gets the server's 413 page.
async function overLimit(javaScriptEnabled) {
  const what = javaScriptEnabled ? 'over the limit, with script' : 'over the limit, without script';
  // Just under the limit on its own: the rest of the request takes it over.
  const big = join(scratch, 'nearly.bin');
  writeFileSync(big, randomBytes(99950));
  await withPage(what, javaScriptEnabled, 1280, async (page) => {
    await page.goto(smallUrl);
    if (javaScriptEnabled) {
      await page.setInputFiles(picker, big);
      await page.click('#send');
      const message = await page.waitForSelector('#result-area .status.fail[role=alert]', { timeout: 5000 });
      const text = await message.textContent();
      check(`${what}: refused before sending`, text.includes('the server takes 100 kB (100000 bytes) at most'), text);
    } else {
      await page.setInputFiles('#upload input[name=file1]', big);
      const [response] = await Promise.all([page.waitForNavigation(), page.click('#send')]);
      check(`${what}: 413`, response && response.status() === 413, response && String(response.status()));
      check(`${what}: titled as such`, (await page.textContent('h1')) === 'Request too large');
    }
  });
}

// The dark scheme applies when the system asks for it.
async function darkScheme() {
  const what = 'the dark scheme';
  await withPage(what, true, 390, async (page) => {
    await page.goto(url);
    const bg = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    check(`${what}: applied`, bg === 'rgb(20, 23, 28)', bg);
  }, 'dark');
}

// The operator signs in with HTTP Basic and deletes a file from the list; the browser's
// own form post carries the Origin the server checks.
async function operatorDelete() {
  const what = 'the operator deletes a stored file';
  writeFileSync(join(adminUploads, 'unwanted.txt'), 'gone soon');
  writeFileSync(join(adminUploads, 'kept.txt'), 'stays');
  await withPage(what, false, 390, async (page) => {
    await page.goto(`${adminUrl}files`);
    check(`${what}: no delete before signing in`, (await page.$('button.delete')) === null);
    await page.click('#sign-in');
    await page.waitForSelector('button.delete');
    await Promise.all([page.waitForNavigation(), page.click('button[aria-label="Delete unwanted.txt"]')]);
    const said = await page.textContent('#message');
    check(`${what}: says so`, said === 'Deleted unwanted.txt.', said);
    check(`${what}: the file is gone`, !existsSync(join(adminUploads, 'unwanted.txt')));
    check(`${what}: the other stays`, existsSync(join(adminUploads, 'kept.txt')));
  }, 'light', { username: 'operator', password: 'operator secret' });
}

for (const width of [1280, 390]) {
  await severalFromOneInput(width);
  await drop(width);
  await cancel(width);
  await refused(true, width);
  await refused(false, width);
  await plainForm(width);
}
await overLimit(true);
await overLimit(false);
await darkScheme();
await operatorDelete();

if (failures) {
  console.error(`${failures} browser check(s) failed`);
  process.exit(1);
}
