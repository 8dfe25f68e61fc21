// The progress page in a real browser: Debian's chromium, driven by Playwright, on a
// station this test makes, beside a writer storing photos there. Run by CTest with
// QUORVEL (the program), STORE_PHOTO (the writer) and, to keep screenshots,
// QUORVEL_SCREENSHOTS (a folder).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { accessSync, constants, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';
import { chromium } from 'playwright-core';

const quorvel = process.env.QUORVEL;
const storePhoto = process.env.STORE_PHOTO;
const screenshots = process.env.QUORVEL_SCREENSHOTS || '';

function onPath(name) {
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    const candidate = join(dir, name);
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {
      // not in this folder
    }
  }
  throw new Error(name + ' is not on PATH');
}

// A station with two classes: 高一1班 of three students, 高一2班 of two, one of whom has
// a photo already (stored by the writer, as a station stores it).
const station = mkdtempSync(join(tmpdir(), 'quorvel-web-'));
execFileSync(quorvel, ['--init-station', station], { stdio: 'ignore' });
const rows = [
  ['高一1班', '1', '张三', 'a1'], ['高一1班', '2', '李四', 'a2'], ['高一1班', '3', '王五', 'a3'],
  ['高一2班', '1', '赵六', 'b1'], ['高一2班', '2', '孙七', 'b2'],
];
const values = rows.map((r) => '(' + r.map((v) => "'" + v + "'").join(',') + ')').join(',');
execFileSync('sqlite3', [join(station, 'data/stuinfo.db'),
  'INSERT INTO info (班级, 序号, 姓名, 图片命名) VALUES ' + values + ';']);
execFileSync(storePhoto, [station, '高一2班', '1']);

// One run of quorvel serve; its first line is the address.
function serve(args) {
  const child = spawn(quorvel, ['serve', '--station', station, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  child.stderr.resume();
  const firstLine = new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const end = out.indexOf('\n');
      if (end >= 0) resolve(out.slice(0, end).trim());
    });
    child.on('exit', (code) => reject(new Error('quorvel serve ended with ' + code)));
  });
  const ended = new Promise((resolve) => child.on('exit', resolve));
  return { child, firstLine, ended };
}

async function stop(server) {
  if (server.child.exitCode === null) {
    server.child.kill('SIGTERM');
    await server.ended;
  }
}

let server;
let browser;
let pageUrl;

before(async () => {
  server = serve(['--listen', '127.0.0.1:0', '--new-token']);
  pageUrl = await server.firstLine;
  browser = await chromium.launch({
    executablePath: onPath('chromium'),
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  if (browser) await browser.close();
  if (server) await stop(server);
  rmSync(station, { recursive: true, force: true });
});

const countOf = (page, name) => page.locator(`li[data-class="${name}"] .count`);
const missingOf = (page, name) => page.locator(`li[data-class="${name}"] li.missing-student`);

test('the page shows the counts of the station, and a stored photo takes its student off the missing list', async () => {
  const context = await browser.newContext({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 2 });
  const page = await context.newPage();
  const outside = [];
  page.on('request', (r) => { if (!r.url().startsWith(new URL(pageUrl).origin)) outside.push(r.url()); });
  const problems = [];
  page.on('console', (m) => { if (m.type() === 'error') problems.push(m.text()); });
  await page.goto(pageUrl);

  await page.waitForFunction(() => document.getElementById('live').textContent === '实时');
  assert.equal(await page.locator('#school-done').textContent(), '1');
  assert.equal(await page.locator('#school-all').textContent(), '5');
  assert.equal(await countOf(page, '高一1班').textContent(), '0/3');
  assert.equal(await countOf(page, '高一2班').textContent(), '1/2');
  assert.deepEqual(await page.locator('li[data-class] .class-name').allTextContents(), ['高一1班', '高一2班']);
  assert.match(await page.locator('#stations').textContent(), /1 张/);

  await page.locator('li[data-class="高一1班"] .class-head').click();
  await page.waitForFunction(() => document.querySelectorAll('li[data-class="高一1班"] li.missing-student').length === 3);
  assert.deepEqual(await missingOf(page, '高一1班').locator('.student').allTextContents(), ['张三', '李四', '王五']);
  if (screenshots) {
    await page.screenshot({ path: join(screenshots, 'web-progress-phone.png'), fullPage: true });
  }

  const started = Date.now();
  execFileSync(storePhoto, [station, '高一1班', '2']);
  await page.waitForFunction(
    () => !document.querySelector('li[data-class="高一1班"] li.missing-student[data-serial="2"]'),
    null, { timeout: 10000 });
  const tookMs = Date.now() - started;
  console.log(`the student left the missing list ${tookMs} ms after the photo was stored (goal: 2000 ms)`);
  assert.deepEqual(await missingOf(page, '高一1班').locator('.student').allTextContents(), ['张三', '王五']);
  assert.equal(await countOf(page, '高一1班').textContent(), '1/3');
  assert.equal(await page.locator('#school-done').textContent(), '2');

  assert.deepEqual(outside, [], 'the page asked for nothing elsewhere');
  assert.deepEqual(problems, [], 'the page reported no error (a blocked script or style would)');
  await context.close();
});

test('without the token the page shows nothing of the roster', async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  const origin = new URL(pageUrl).origin;
  for (const address of [origin + '/', origin + '/?token=wrong', origin + '/api/progress', origin + '/api/class/高一1班']) {
    const response = await page.goto(address);
    assert.equal(response.status(), 401, address);
    const text = await page.locator('body').textContent();
    assert.match(text, /需要访问令牌/);
    for (const word of ['张三', '李四', '高一1班', '高一2班', 'students']) {
      assert.ok(!text.includes(word), address + ' shows ' + word);
    }
  }
  await context.close();
});

test('the page reconnects after the server went away and follows the roster again', async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await page.goto(pageUrl);
  await page.waitForFunction(() => document.getElementById('live').textContent === '实时');
  await page.locator('li[data-class="高一1班"] .class-head').click();
  await page.locator('li[data-class="高一2班"] .class-head').click();
  await page.waitForFunction(() => document.querySelectorAll('li[data-class="高一1班"] li.missing-student').length === 2);
  if (screenshots) {
    await page.screenshot({ path: join(screenshots, 'web-progress-desktop.png'), fullPage: true });
  }

  await stop(server);
  await page.waitForFunction(() => document.getElementById('live').classList.contains('off'));
  // The same station and port again; the token stays the station's.
  server = serve(['--listen', '127.0.0.1:' + new URL(pageUrl).port]);
  await server.firstLine;
  await page.waitForFunction(() => document.getElementById('live').textContent === '实时', null, { timeout: 20000 });
  execFileSync(storePhoto, [station, '高一1班', '3']);
  await page.waitForFunction(
    () => !document.querySelector('li[data-class="高一1班"] li.missing-student[data-serial="3"]'),
    null, { timeout: 10000 });
  assert.equal(await countOf(page, '高一1班').textContent(), '2/3');
  await context.close();
});
