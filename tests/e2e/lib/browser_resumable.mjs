// Drives the system chromium with playwright-core through the upload page of a server that
// sends large files piece by piece (the resumable protocol under /api/resumable/):
// - a 100 MB file, the network taken offline through the DevTools protocol at about half
//   and back after the page has tried again at least once: the file is stored whole and
//   once, its row said "paused, resuming" and never showed a failure;
// - a file sent to about 30 %, the page reloaded, the same file chosen again: it resumes
//   past 0 (the server answered a HEAD with its offset, the next PATCH starts there) and
//   is stored once; the browser keeps nothing of it afterwards;
// - a small file beside them goes the one-request way, as before;
// - a file cancelled on its way: the server lets it go, Retry sends it anew;
// - under a quota for one of two files, the second is refused in words at its creation;
// - into the database alone (the link leads to the row), and under the page's open settings;
// - where an address may hold one unfinished upload, the second file at once fails in words,
//   then Retry stores it.
// The upload rate is held down through the same protocol, so that "about half" is a place
// the test can see go by.
// usage: node browser_resumable.mjs URL UPLOAD_DIR SCRATCH SHOTS QUOTA_URL QUOTA_UPLOADS
// (QUOTA's server has a quota of 30 MB)
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { closeSync, mkdirSync, mkdtempSync, openSync, readFileSync, readdirSync, writeSync } from 'node:fs';
import { join } from 'node:path';

const [url, uploadDir, scratch, shots, quotaUrl, quotaUploads] = process.argv.slice(2);
mkdirSync(shots, { recursive: true });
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
const picker = '#upload input[type=file] >> nth=0';
const kWaitLong = 300000;  // the longest any state is waited for, in milliseconds

// A file of random bytes, written a mebibyte at a time; answers its SHA-256.
function randomFile(path, size) {
  const hash = createHash('sha256');
  const fd = openSync(path, 'w');
  for (let left = size; left > 0;) {
    const piece = randomBytes(Math.min(left, 1 << 20));
    hash.update(piece);
    writeSync(fd, piece);
    left -= piece.length;
  }
  closeSync(fd);
  return hash.digest('hex');
}

function sha256Of(path) {
  return createHash('sha256').update(readFileSync(path)).digest('hex');
}

function storedNames() {
  return readdirSync(uploadDir).sort();
}

// The network as the page sees it: offline or not, and the upload rate in bytes a second.
async function network(cdp, offline, uploadRate) {
  await cdp.send('Network.emulateNetworkConditions', {
    offline, latency: 0, downloadThroughput: -1, uploadThroughput: uploadRate,
  });
}

// Every state and line each row of the list shows, in order, recorded in the page as it
// changes (nothing between two looks is missed).
async function recordRows(page) {
  await page.evaluate(() => {
    window.rowsSeen = [];
    const note = () => {
      document.querySelectorAll('#chosen li').forEach((li) => {
        const row = {
          name: li.querySelector('.chosen-name').textContent,
          state: li.className.replace('file-entry ', ''),
          line: li.querySelector('.file-state').textContent,
        };
        const last = window.rowsSeen.filter((r) => r.name === row.name).pop();
        if (!last || last.state !== row.state || last.line !== row.line) window.rowsSeen.push(row);
      });
    };
    new MutationObserver(note).observe(document.getElementById('chosen'),
      { subtree: true, childList: true, characterData: true, attributes: true });
    note();
  });
}

async function rowsSeen(page, name) {
  return (await page.evaluate(() => window.rowsSeen)).filter((r) => r.name === name);
}

// What the page sent to the server and what came back, for the resumable prefix and the
// one-request API.
function requestLog(page) {
  const log = [];
  page.on('response', (r) => {
    const req = r.request();
    const path = new URL(req.url()).pathname;
    if (!path.includes('/api/')) return;
    log.push({ method: req.method(), path, status: r.status(), offset: req.headers()['upload-offset'],
      answered: r.headers()['upload-offset'] });
  });
  return log;
}

async function progressOf(page, name) {
  return page.$$eval('#chosen li', (items, n) => {
    const li = items.find((i) => i.querySelector('.chosen-name').textContent === n);
    return li ? li.querySelector('progress').value : -1;
  }, name);
}

async function stateOf(page, name) {
  return page.$$eval('#chosen li', (items, n) => {
    const li = items.find((i) => i.querySelector('.chosen-name').textContent === n);
    return li ? li.className.replace('file-entry ', '') : '';
  }, name);
}

async function withPage(what, body) {
  const context = await chromium.launchPersistentContext(mkdtempSync(join(scratch, 'profile-')), {
    executablePath, headless: true, args, chromiumSandbox: process.getuid() !== 0,
    viewport: { width: 1280, height: 800 },
  });
  try {
    const page = context.pages()[0] || (await context.newPage());
    // A reload while files are on their way asks first; the test means to leave.
    page.on('dialog', (d) => d.accept().catch(() => {}));
    await body(page, context);
  } catch (e) {
    check(`${what}: the run`, false, e.stack || String(e));
  } finally {
    await context.close();
  }
}

// A 100 MB file, offline at about half and back: stored whole, once, never a failure.
async function offlineAtHalf() {
  const what = 'a 100 MB file with the network offline at half';
  const name = 'offline-half.bin';
  const path = join(scratch, name);
  const digest = randomFile(path, 100 * 1000 * 1000);
  const small = join(scratch, 'small-beside.txt');
  randomFile(small, 5000);
  await withPage(what, async (page, context) => {
    const cdp = await context.newCDPSession(page);
    await cdp.send('Network.enable');
    const log = requestLog(page);
    await page.goto(url);
    const form = await page.$eval('#upload', (f) => ({ url: f.dataset.resumable, threshold: f.dataset.resumableThreshold }));
    check(`${what}: the form says where large files go`, form.url === '/api/resumable/' && Number(form.threshold) > 5000,
      JSON.stringify(form));
    await recordRows(page);
    await network(cdp, false, 20 * 1000 * 1000);
    await page.setInputFiles(picker, [path, small]);
    await page.click('#send');
    await page.waitForFunction((n) => [...document.querySelectorAll('#chosen li')]
      .some((li) => li.querySelector('.chosen-name').textContent === n && li.querySelector('progress').value >= 45),
    name, { timeout: kWaitLong, polling: 50 });
    const cutAt = await progressOf(page, name);
    await network(cdp, true, 20 * 1000 * 1000);
    check(`${what}: the browser says it is offline`, await page.evaluate(() => navigator.onLine === false));
    // Offline until the row is paused and the page has tried again at least once in vain.
    await page.waitForFunction((n) => window.rowsSeen.filter((r) => r.name === n && r.state === 'paused').length >= 2,
      name, { timeout: kWaitLong });
    await shot(page, 'resumable-paused');
    await network(cdp, false, -1);
    await page.waitForFunction((n) => [...document.querySelectorAll('#chosen li')]
      .some((li) => li.querySelector('.chosen-name').textContent === n && !/sending|paused|waiting/.test(li.className)),
    name, { timeout: kWaitLong });
    await shot(page, 'resumable-stored');
    const seen = await rowsSeen(page, name);
    check(`${what}: cut at about half`, cutAt >= 45 && cutAt < 90, String(cutAt));
    check(`${what}: stored`, (await stateOf(page, name)) === 'stored', JSON.stringify(seen.slice(-3)));
    check(`${what}: the row said "paused, resuming"`, seen.some((r) => r.state === 'paused' && /paused, resuming/.test(r.line)),
      JSON.stringify(seen.filter((r) => r.state !== 'sending')));
    check(`${what}: never a failure shown`, !seen.some((r) => /failed|refused|cancelled/.test(r.state) || /fail/i.test(r.line)),
      JSON.stringify(seen.filter((r) => r.state !== 'sending')));
    check(`${what}: the file stored whole`, storedNames().includes(name) && sha256Of(join(uploadDir, name)) === digest,
      JSON.stringify(storedNames()));
    check(`${what}: the link names the stored file`, (await page.$eval('#chosen li .stored-link', (a) => a.textContent)
      .catch(() => '')) === name);
    check(`${what}: the small file stored the one-request way`,
      log.some((r) => r.method === 'POST' && r.path.endsWith('/api/uploads') && r.status === 200) &&
      log.filter((r) => r.method === 'POST' && r.path.endsWith('/api/resumable/')).length === 1, JSON.stringify(
        log.filter((r) => r.method === 'POST')));
    check(`${what}: the pieces went on after the cut`, log.some((r) => r.method === 'PATCH' && Number(r.offset) >= 45e6 &&
      r.status === 204), JSON.stringify(log.filter((r) => r.method !== 'PATCH' || r.status !== 204)));
    const said = await page.textContent('#result-area .status').catch(() => '');
    check(`${what}: the summary says both were stored`, said.includes('All 2 files were stored'), said);
    const kept = await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('kelvo-resumable')));
    check(`${what}: the browser keeps nothing of a stored upload`, kept.length === 0, JSON.stringify(kept));
  });
}

// A file sent to about 30 %, the page reloaded, the same file chosen again: it resumes.
async function reloadAtThird() {
  const what = 'a file sent to 30 %, the page reloaded, the file chosen again';
  // A name past ASCII: the server names the stored file back percent-encoded UTF-8.
  const name = 'reload third é.bin';
  const path = join(scratch, name);
  const digest = randomFile(path, 40 * 1000 * 1000);
  await withPage(what, async (page, context) => {
    const cdp = await context.newCDPSession(page);
    await cdp.send('Network.enable');
    const log = requestLog(page);
    await page.goto(url);
    await network(cdp, false, 10 * 1000 * 1000);
    await page.setInputFiles(picker, [path]);
    await page.click('#send');
    await page.waitForFunction((n) => [...document.querySelectorAll('#chosen li')]
      .some((li) => li.querySelector('.chosen-name').textContent === n && li.querySelector('progress').value >= 30),
    name, { timeout: kWaitLong, polling: 50 });
    await page.reload();
    await network(cdp, false, -1);
    const offered = await page.textContent('#result-area').catch(() => '');
    check(`${what}: the page names the unfinished file`, offered.includes(name) && /choose it again/i.test(offered), offered);
    await recordRows(page);
    await page.setInputFiles(picker, [path]);
    const ready = (await rowsSeen(page, name)).pop();
    check(`${what}: the row offers to go on`, ready && ready.state === 'ready' && /stopped at \d+ %/.test(ready.line),
      JSON.stringify(ready));
    const before = log.length;
    await page.click('#send');
    await page.waitForFunction((n) => [...document.querySelectorAll('#chosen li')]
      .some((li) => li.querySelector('.chosen-name').textContent === n && !/sending|paused|waiting/.test(li.className)),
    name, { timeout: kWaitLong });
    const seen = await rowsSeen(page, name);
    const after = log.slice(before);
    const head = after.find((r) => r.method === 'HEAD');
    const firstPatch = after.find((r) => r.method === 'PATCH');
    check(`${what}: stored`, (await stateOf(page, name)) === 'stored', JSON.stringify(seen.slice(-3)));
    check(`${what}: the server knew how far it had come`, head && head.status === 200 && Number(head.answered) > 0,
      JSON.stringify(after.slice(0, 3)));
    check(`${what}: it went on from there, not from 0`, firstPatch && Number(firstPatch.offset) === Number(head?.answered),
      JSON.stringify(after.slice(0, 3)));
    check(`${what}: no second upload made`, !after.some((r) => r.method === 'POST'), JSON.stringify(after.slice(0, 3)));
    const resumed = seen.map((r) => /resuming from (\d+) %/.exec(r.line)).find(Boolean);
    check(`${what}: the row said where it resumed`, resumed && Number(resumed[1]) > 0,
      JSON.stringify(seen.filter((r) => r.state !== 'sending').concat(seen.slice(0, 2))));
    check(`${what}: the file stored whole, once`, sha256Of(join(uploadDir, name)) === digest &&
      storedNames().filter((n) => n.startsWith('reload third')).length === 1, JSON.stringify(storedNames()));
    const link = await page.$eval('#chosen li .stored-link', (a) => ({ text: a.textContent, href: a.href })).catch(() => null);
    const download = link && (await page.request.get(link.href));
    check(`${what}: the link leads to the stored file`, link && link.text === name && download.status() === 200 &&
      (await download.body()).length === 40 * 1000 * 1000, JSON.stringify(link));
    const kept = await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('kelvo-resumable')));
    check(`${what}: the browser keeps nothing of it afterwards`, kept.length === 0, JSON.stringify(kept));
  });
}

// Two files that each fit the quota but not both: the server reserves the first one's
// length when it is created, so the second is refused at once, before its bytes travel,
// and its row says why in words.
async function quotaForOne() {
  const what = 'two files sent in pieces under a quota for one';
  if (!quotaUrl) return;
  const names = ['quota-first.bin', 'quota-second.bin'];
  const digests = names.map((n) => randomFile(join(scratch, n), 20 * 1000 * 1000));
  await withPage(what, async (page) => {
    const log = requestLog(page);
    await page.goto(quotaUrl);
    await recordRows(page);
    await page.setInputFiles(picker, names.map((n) => join(scratch, n)));
    await page.click('#send');
    await page.waitForFunction(() => [...document.querySelectorAll('#chosen li')]
      .every((li) => !/sending|paused|waiting/.test(li.className)) && document.querySelector('#result-area .status'),
    null, { timeout: kWaitLong });
    const states = await Promise.all(names.map((n) => stateOf(page, n)));
    const lines = await page.$$eval('#chosen li .file-state', (ls) => ls.map((l) => l.textContent));
    check(`${what}: one stored, one refused`, JSON.stringify(states.slice().sort()) === '["refused","stored"]',
      JSON.stringify(lines));
    const refused = lines[states.indexOf('refused')] || '';
    check(`${what}: the refusal in words`, /^Refused by the server: .*[a-z]{4}/.test(refused) && !/\b4\d\d\b/.test(refused),
      refused);
    const stored = names[states.indexOf('stored')];
    check(`${what}: the other stored whole`, stored && readdirSync(quotaUploads).includes(stored) &&
      sha256Of(join(quotaUploads, stored)) === digests[names.indexOf(stored)], JSON.stringify(readdirSync(quotaUploads)));
    const refusedName = names[states.indexOf('refused')];
    check(`${what}: the refused one sent no bytes`, !log.some((r) => r.method === 'PATCH' && r.status !== 204) &&
      log.filter((r) => r.method === 'PATCH').length === Math.ceil(20e6 / (4 << 20)), JSON.stringify(log));
    check(`${what}: nothing of the refused one on disk`, refusedName && !readdirSync(quotaUploads).some((n) =>
      n === refusedName || n.startsWith('~kelvo-')), JSON.stringify(readdirSync(quotaUploads)));
  });
}

// Cancel while the pieces travel: the server lets the upload go (its working file and its
// reserved space with it), the browser keeps nothing, and Retry sends the file anew.
async function cancelled() {
  const what = 'a file sent in pieces, cancelled and sent again';
  const name = 'cancelled.bin';
  const path = join(scratch, name);
  const digest = randomFile(path, 20 * 1000 * 1000);
  await withPage(what, async (page, context) => {
    const cdp = await context.newCDPSession(page);
    await cdp.send('Network.enable');
    const log = requestLog(page);
    await page.goto(url);
    await network(cdp, false, 5 * 1000 * 1000);
    await page.setInputFiles(picker, [path]);
    await page.click('#send');
    await page.waitForFunction(() => document.querySelector('#chosen li progress').value >= 10, null,
      { timeout: kWaitLong, polling: 50 });
    await page.click('#chosen li button.cancel-one');
    await page.waitForFunction(() => /cancelled/.test(document.querySelector('#chosen li').className), null,
      { timeout: kWaitLong });
    let removed = false;
    for (let i = 0; i < 100 && !removed; i++) {
      removed = log.some((r) => r.method === 'DELETE' && r.status === 204) &&
        !storedNames().some((n) => n.startsWith('~kelvo-'));
      if (!removed) await new Promise((r) => setTimeout(r, 100));
    }
    check(`${what}: the server let the upload go, its working file too`, removed,
      JSON.stringify([log.filter((r) => r.method === 'DELETE'), storedNames()]));
    check(`${what}: nothing stored`, !storedNames().includes(name), JSON.stringify(storedNames()));
    const kept = await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('kelvo-resumable')));
    check(`${what}: the browser keeps nothing of it`, kept.length === 0, JSON.stringify(kept));
    await network(cdp, false, -1);
    const posts = log.filter((r) => r.method === 'POST').length;
    await page.click('#chosen li button.retry');
    await page.waitForFunction(() => !/sending|paused|waiting/.test(document.querySelector('#chosen li').className),
      null, { timeout: kWaitLong });
    check(`${what}: Retry sends it anew and stores it whole`, (await stateOf(page, name)) === 'stored' &&
      log.filter((r) => r.method === 'POST').length === posts + 1 && sha256Of(join(uploadDir, name)) === digest,
    JSON.stringify(log.slice(-3)));
  });
}

// Where the operator keeps files only in the database, the finished upload's link leads to
// its row, and nothing is left in the upload directory; where the page's settings are
// open, a file sent in pieces is stored under them as a file sent whole is.
async function databaseAndSettings() {
  const [dbUrl, dbUploads] = (process.env.KELVO_DB_SERVER || '').split('|');
  const [openUrl, openUploads] = (process.env.KELVO_OPEN_SERVER || '').split('|');
  if (!dbUrl || !openUrl) return;
  const name = 'in the database.bin';
  const path = join(scratch, name);
  const digest = randomFile(path, 6 * 1000 * 1000);
  let what = 'a file sent in pieces into the database';
  await withPage(what, async (page) => {
    await page.goto(dbUrl);
    await page.setInputFiles(picker, [path]);
    await page.click('#send');
    await page.waitForSelector('#chosen li.stored, #chosen li.failed, #chosen li.refused', { timeout: kWaitLong });
    const link = await page.$eval('#chosen li .stored-link', (a) => ({ text: a.textContent, href: a.href })).catch(() => null);
    const download = link && (await page.request.get(link.href));
    const body = download && (await download.body());
    check(`${what}: the link leads to the database row`, link && link.text === name && /\/files\/db\/\d+$/.test(link.href) &&
      download.status() === 200 && createHash('sha256').update(body).digest('hex') === digest, JSON.stringify(link));
    check(`${what}: nothing left in the upload directory`, readdirSync(dbUploads).length === 0,
      JSON.stringify(readdirSync(dbUploads)));
  });
  what = 'a file sent in pieces under the page\'s open settings';
  await withPage(what, async (page) => {
    await page.goto(`${openUrl}?prefix=pieces_`);
    await page.setInputFiles(picker, [path]);
    await page.click('#send');
    await page.waitForSelector('#chosen li.stored, #chosen li.failed, #chosen li.refused', { timeout: kWaitLong });
    check(`${what}: stored under the prefix`, readdirSync(openUploads).includes(`pieces_${name}`) &&
      sha256Of(join(openUploads, `pieces_${name}`)) === digest, JSON.stringify(readdirSync(openUploads)));
  });
}

// One unfinished upload per address: the second file at once is turned away in words and
// offered Retry, which stores it once the first is done.
async function onePerAddress() {
  const [oneUrl, oneUploads] = (process.env.KELVO_ONE_SERVER || '').split('|');
  if (!oneUrl) return;
  const what = 'two files sent in pieces where an address may have one unfinished';
  const names = ['one-first.bin', 'one-second.bin'];
  const digests = names.map((n) => randomFile(join(scratch, n), 6 * 1000 * 1000));
  await withPage(what, async (page, context) => {
    // Slow enough that the second file's creation meets the first one unfinished.
    const cdp = await context.newCDPSession(page);
    await cdp.send('Network.enable');
    await network(cdp, false, 5 * 1000 * 1000);
    await page.goto(oneUrl);
    await page.setInputFiles(picker, names.map((n) => join(scratch, n)));
    await page.click('#send');
    await page.waitForFunction(() => [...document.querySelectorAll('#chosen li')]
      .every((li) => !/sending|paused|waiting/.test(li.className)) && document.querySelector('#result-area .status'),
    null, { timeout: kWaitLong });
    const states = await Promise.all(names.map((n) => stateOf(page, n)));
    const lines = await page.$$eval('#chosen li .file-state', (ls) => ls.map((l) => l.textContent));
    check(`${what}: one stored, one failed with Retry`, JSON.stringify(states.slice().sort()) === '["failed","stored"]' &&
      await page.isVisible('#chosen li.failed button.retry'), JSON.stringify(lines));
    const failedLine = lines[states.indexOf('failed')] || '';
    check(`${what}: the reason in words`, /^Failed: .*[a-z]{4}.*You may retry later\.$/.test(failedLine) &&
      !/\b4\d\d\b/.test(failedLine), failedLine);
    await page.click('#chosen li.failed button.retry');
    await page.waitForFunction(() => [...document.querySelectorAll('#chosen li')]
      .every((li) => !/sending|paused|waiting/.test(li.className)), null, { timeout: kWaitLong });
    check(`${what}: both stored whole after the retry`, names.every((n, i) => readdirSync(oneUploads).includes(n) &&
      sha256Of(join(oneUploads, n)) === digests[i]), JSON.stringify(readdirSync(oneUploads)));
  });
}

async function shot(page, name) {
  await page.screenshot({ path: join(shots, `${name}.png`), fullPage: true });
}

await offlineAtHalf();
await reloadAtThird();
await cancelled();
await quotaForOne();
await databaseAndSettings();
await onePerAddress();
const working = storedNames().filter((n) => n.startsWith('~kelvo-'));
check('no working file left in the upload directory', working.length === 0, JSON.stringify(working));
process.exit(failures ? 1 : 0);
