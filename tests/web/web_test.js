// The browser build against the native player: the same command lines in
// Debian's Chromium (headless, driven by playwright-core) and in the native
// program, and their shots compared byte for byte; their exit statuses and
// stderr lines too.
//
//   node tests/web/web_test.js --native build/werror/showplayer --data build/werror/showdata [--web build/web]
//
// Needs playwright-core on NODE_PATH (scripts/web.sh --test sets it).
'use strict';

const { chromium } = require('playwright-core');
const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { serve } = require('./serve.js');

function options() {
  const o = { web: 'build/web', native: null, data: null };
  const a = process.argv.slice(2);
  for (let i = 0; i + 1 < a.length; i += 2) {
    if (a[i] === '--web') o.web = a[i + 1];
    else if (a[i] === '--native') o.native = a[i + 1];
    else if (a[i] === '--data') o.data = a[i + 1];
  }
  if (!o.native || !o.data) {
    console.error('usage: node tests/web/web_test.js --native PLAYER --data SHOWDATA [--web build/web]');
    process.exit(2);
  }
  return { web: path.resolve(o.web), native: path.resolve(o.native), data: path.resolve(o.data) };
}

// A 24-bit BMP, bottom-up, of width × height from pixel(x, y) -> 0xRRGGBB.
function bmp24(width, height, pixel) {
  const row = (width * 3 + 3) & ~3;
  const b = Buffer.alloc(54 + row * height);
  b.write('BM', 0);
  b.writeUInt32LE(b.length, 2);
  b.writeUInt32LE(54, 10);
  b.writeUInt32LE(40, 14);
  b.writeInt32LE(width, 18);
  b.writeInt32LE(height, 22);
  b.writeUInt16LE(1, 26);
  b.writeUInt16LE(24, 28);
  b.writeUInt32LE(row * height, 34);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const c = pixel(x, height - 1 - y);
      const at = 54 + y * row + x * 3;
      b[at] = c & 0xff;
      b[at + 1] = (c >> 8) & 0xff;
      b[at + 2] = (c >> 16) & 0xff;
    }
  }
  return b;
}

// A 4-channel ProTracker module ("M.K."): sample 1, a square wave, at C-3
// on the first row, and a pattern break on row `rows` - 1, so the song lasts
// `rows` rows at speed 6 / 125 BPM and then ends.
function mod(rows) {
  const sampleWords = 2048;
  const b = Buffer.alloc(1084 + 1024 + 2 * sampleWords);
  b.write('sp web test', 0, 'latin1');
  b.write('square', 20, 'latin1');
  b.writeUInt16BE(sampleWords, 42);
  b[45] = 64;  // volume
  b.writeUInt16BE(1, 48);  // loop length 1: none
  for (let s = 1; s < 31; ++s) b.writeUInt16BE(1, 20 + 30 * s + 28);
  b[950] = 1;  // song length
  b[951] = 127;
  b.write('M.K.', 1080, 'latin1');
  const period = 214;
  const row0 = 1084;
  b[row0] = (1 & 0xf0) | (period >> 8);
  b[row0 + 1] = period & 0xff;
  b[row0 + 2] = (1 & 0x0f) << 4;
  const brk = 1084 + (rows - 1) * 16 + 4;
  b[brk + 2] = 0x0d;
  for (let i = 0; i < 2 * sampleWords; ++i) b[2108 + i] = Math.floor(i / 32) % 2 ? 0x60 : 0xa0;
  return b;
}

// The working folder both players run in: the show's data as data/, and
// the fixture files of the cases below.
function makeFixture(showData) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'showplayer-web-'));
  fs.mkdirSync(path.join(dir, 'data'));
  for (const f of fs.readdirSync(path.join(showData, 'data'))) {
    fs.symlinkSync(path.join(showData, 'data', f), path.join(dir, 'data', f));
  }
  // A font picture of two 16 x 16 glyphs (a cross and a frame), and its map.
  fs.writeFileSync(path.join(dir, 'data', 'webfont.bmp'), bmp24(32, 16, (x, y) => {
    const gx = x % 16;
    const on = x < 16 ? gx === y || gx === 15 - y : gx === 0 || gx === 15 || y === 0 || y === 15;
    return on ? 0xffffff : 0x000000;
  }));
  fs.writeFileSync(path.join(dir, 'data', 'webfont.map'), 'w 32 h 16 g 16\nX 0 0 16\nO 16 0 16\n');
  // Two scenes cross-faded, a picture layer and a text over them.
  fs.writeFileSync(path.join(dir, 'layers.txt'), [
    'loadscene\tt1\tdata\\t1.lws',
    'loadscene\tt2\tdata\\t2.lws',
    'loadpic\tviri01\tdata\\viri01.jpg',
    'loadpic\twebfont\tdata\\webfont.bmp',
    'loadkeymap\twebfont\tdata\\webfont.map',
    'setfont\twebfont\twebfont',
    'playscene\tt1\t0\t1.0\t0',
    'crossfade\tt2\t20\t60\t1.0\t0',
    'addpic\tviri01\t0\t100\t0.5 0.5 1 1 0.4',
    'showtext\t"XOXO"\twebfont\t10\t100\t0.1 0.6 0.1 0.8',
    'fadefrom\t0x000000\t0\t10',
    'exit\t100',
    ''].join('\r\n'));
  // Music: a module, and a module that switches to the show's MP3.
  fs.writeFileSync(path.join(dir, 'data', 'song.mod'), mod(48));
  fs.writeFileSync(path.join(dir, 'module.txt'), 'loadmod\tdata\\song.mod\r\nplaymusic\t0\r\nexit\t100\r\n');
  fs.writeFileSync(path.join(dir, 'switch.txt'),
    'loadmod\tdata\\song.mod\r\nplaymusic\t0\r\nswitchmusic\t40\tdata\\show.mp3\r\nexit\t100\r\n');
  // Author's keys: one second on at the third frame.
  fs.writeFileSync(path.join(dir, 'keys.txt'), '2 Right\n');
  // A script whose second file is missing.
  fs.writeFileSync(path.join(dir, 'missing.txt'),
    'loadpic\tviri01\tdata\\viri01.jpg\r\nloadpic\tgone\tdata\\not-there.jpg\r\n');
  return dir;
}

function runNative(player, dir, args) {
  const r = spawnSync(player, args.split(/\s+/), { cwd: dir, encoding: 'utf8', timeout: 600000 });
  return { status: r.status, stderr: r.stderr.split('\n').filter(l => l.length > 0) };
}

// Runs the page with `args` (files fetched into its working folder) and
// returns its status, stderr lines and the named output files' bytes.
async function runWeb(context, base, args, outputs, files = []) {
  const page = await context.newPage();
  try {
    const q = new URLSearchParams();
    q.set('args', args);
    for (const f of files) q.append('file', f);
    await page.goto(base + 'index.html?' + q.toString());
    await page.waitForFunction(() => window.showplayer && window.showplayer.exitStatus !== null, null,
      { timeout: 600000, polling: 250 });
    const r = await page.evaluate(names => {
      const base64 = bytes => {
        let s = '';
        for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
        return btoa(s);
      };
      const files = {};
      for (const n of names) {
        const b = window.showplayer.readFile(n);
        files[n] = b ? base64(b) : null;
      }
      return { status: window.showplayer.exitStatus, stderr: window.showplayer.stderr.slice(), files };
    }, outputs);
    for (const n of outputs) r.files[n] = r.files[n] === null ? null : Buffer.from(r.files[n], 'base64');
    return r;
  } finally {
    await page.close();
  }
}

let passed = 0;
let failed = 0;
function check(name, ok, detail) {
  if (ok) {
    ++passed;
    console.log(`ok    ${name}`);
  } else {
    ++failed;
    console.log(`FAIL  ${name}${detail ? ': ' + detail : ''}`);
  }
}

// The shots of one command line, compared file by file.
function compareShots(name, dir, shots, native, web) {
  check(`${name}: exit status`, native.status === 0 && web.status === 0,
    `native ${native.status}, page ${web.status}; page stderr: ${web.stderr.join(' | ')}`);
  for (const s of shots) {
    const want = fs.existsSync(path.join(dir, s)) ? fs.readFileSync(path.join(dir, s)) : null;
    const got = web.files[s];
    check(`${name}: ${s} byte-equal`, want !== null && got !== null && want.equals(got),
      want === null ? 'no native shot' : got === null ? 'no shot from the page' :
        `${got.length} bytes against ${want.length}`);
  }
}

async function main() {
  const o = options();
  const dir = makeFixture(o.data);
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'showplayer-chromium-'));
  const isolated = await serve([o.web, dir]);
  const open = await serve([o.web, dir], { isolation: false });
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  try {
    // Across the built-in show, ten ticks a frame: the opening fade over the
    // first scene and the grain, a second scene under the film gate, the
    // wide frame over a third, and the fade into the fourth.
    const ticks = [30, 500, 1210, 2540];
    for (const threads of [1, 2]) {
      const shots = ticks.map(t => `builtin-${threads}-${t}.png`);
      const args = `640 480 32 window 0 --headless --fixed-step 500 --frames 255 --threads ${threads} ` +
        ticks.map((t, i) => `--shot ${t}:${shots[i]}`).join(' ');
      const native = runNative(o.native, dir, args);
      const web = await runWeb(context, isolated.url, args, shots);
      compareShots(`built-in show, ${threads} thread(s)`, dir, shots, native, web);
    }

    // A cross-fade half way, with a picture layer and a text over it.
    {
      const shots = ['layers-40.png', 'layers-80.png'];
      const args = '640 480 32 window --headless --fixed-step 50 --frames 81 --threads 2 --script layers.txt ' +
        '--shot 40:layers-40.png --shot 80:layers-80.png';
      const native = runNative(o.native, dir, args);
      const web = await runWeb(context, isolated.url, args, shots, ['layers.txt', 'data/webfont.bmp', 'data/webfont.map']);
      compareShots('cross-fade and text', dir, shots, native, web);
    }

    // Not cross-origin isolated: one thread, said once, the same pixels.
    {
      const shots = ['single-500.png'];
      const args = '640 480 32 window 500 --headless --fixed-step 50 --frames 1 --threads 2 --shot 500:single-500.png';
      const native = runNative(o.native, dir, args);
      const web = await runWeb(context, open.url, args, shots);
      compareShots('page without isolation', dir, shots, native, web);
      check('page without isolation: one notice', web.stderr.filter(l => l.includes('one thread')).length === 1,
        web.stderr.join(' | '));
    }

    // The music, sample for sample: a module, the built-in show's MP3, and a
    // module that switches to it (the MP3's seek lands on its tick). Both
    // players decode MP3 with libmpg123 built from the same source with the
    // same flags (scripts/debian-source.sh).
    for (const [name, script] of [['module', 'module.txt'], ['built-in show', null], ['switchmusic', 'switch.txt']]) {
      const wav = (script ? script.replace('.txt', '') : 'builtin') + '.wav';
      const args = '160 120 32 window 0 --headless --fixed-step 50 --frames 100 --threads 2 ' +
        (script ? `--script ${script} ` : '') + `--audio-out ${wav}`;
      const native = runNative(o.native, dir, args);
      const web = await runWeb(context, isolated.url, args, [wav], script ? [script, 'data/song.mod'] : []);
      compareShots(`${name}: --audio-out`, dir, [wav], native, web);
    }

    // A scripted seek in author's mode: the frame of a fresh start at the
    // tick it lands on.
    {
      const args = '320 240 32 window 500 --author --headless --fixed-step 50 --frames 4 --threads 2 ' +
        '--input keys.txt --shot 510:seek.png';
      const fresh = runNative(o.native, dir, '320 240 32 window 522 --headless --fixed-step 50 --frames 1 --shot 522:seek.png');
      const web = await runWeb(context, isolated.url, args, ['seek.png'], ['keys.txt']);
      compareShots('author\'s seek against a fresh start', dir, ['seek.png'], fresh, web);
    }

    // A missing file: status 1 and the native player's line.
    {
      const args = '640 480 32 window --headless --frames 1 --script missing.txt';
      const native = runNative(o.native, dir, args);
      const web = await runWeb(context, isolated.url, args, [], ['missing.txt']);
      check('missing file: status 1', native.status === 1 && web.status === 1, `native ${native.status}, page ${web.status}`);
      check('missing file: the same stderr line', native.stderr.length > 0 &&
        web.stderr.join('\n') === native.stderr.join('\n'), `native: ${native.stderr.join(' | ')}; page: ${web.stderr.join(' | ')}`);
    }

    // The page a person opens: a click starts the show and its sound; the
    // keys pressed in the browser pause and seek (seen in the names of the
    // frames F12 saves); Escape ends it.
    {
      const page = await context.newPage();
      try {
        await page.goto(isolated.url + 'index.html?author');
        await page.waitForFunction(() => window.showplayer.state === 'ready', null, { timeout: 600000, polling: 250 });
        await page.mouse.click(100, 100);
        await page.waitForFunction(() => window.showplayer.state === 'playing', null, { timeout: 30000 });
        check('page: playing after a click', true);
        const heard = await page.waitForFunction(() => {
          const a = window.showplayer.audio();
          return a && a.state === 'running' && a.played > 44100 / 2 ? a.played : false;
        }, null, { timeout: 60000, polling: 100 }).then(h => h.jsonValue(), () => 0);
        check('page: the audio clock advances', heard > 0, JSON.stringify(await page.evaluate(() => window.showplayer.audio())));
        const saved = () => page.evaluate(() => Module.FS.readdir('/').filter(n => /^frame-\d+\.png$/.test(n)).sort());
        const press = async key => {
          await page.keyboard.press(key);
          await page.waitForTimeout(300);
        };
        await press('Space');  // pause
        await press('F12');
        await page.waitForTimeout(600);
        await press('F12');
        const paused = await saved();
        await press('ArrowRight');  // one second on, still paused
        await press('F12');
        const after = await saved();
        const tick = n => parseInt(n.replace(/\D/g, ''), 10);
        check('page keys: Space pauses', paused.length === 1, paused.join(' '));
        check('page keys: Right seeks a second on', after.length === 2 && tick(after[1]) - tick(after[0]) === 20, after.join(' '));
        await page.keyboard.press('Escape');
        await page.waitForFunction(() => window.showplayer.exitStatus !== null, null, { timeout: 30000 });
        check('page: Escape ends the show', await page.evaluate(() => window.showplayer.exitStatus === 0 &&
          window.showplayer.state === 'ended'));
      } finally {
        await page.close();
      }
    }

    // A show by URL whose data file is missing: its error on the page and
    // on stderr, status 1.
    {
      const page = await context.newPage();
      try {
        await page.goto(isolated.url + 'index.html?script=missing.txt');
        await page.waitForFunction(() => window.showplayer.exitStatus !== null, null, { timeout: 600000, polling: 250 });
        const r = await page.evaluate(() => ({
          status: window.showplayer.exitStatus, stderr: window.showplayer.stderr.join('\n'),
          shown: document.getElementById('status').textContent,
        }));
        check('page: a missing data file ends with status 1', r.status === 1, JSON.stringify(r));
        check('page: the missing file is named on the page and on stderr',
          r.stderr.includes('not-there.jpg') && r.shown.includes('not-there.jpg'), JSON.stringify(r));
      } finally {
        await page.close();
      }
    }
  } finally {
    await context.close();
    isolated.server.close();
    open.server.close();
    fs.rmSync(dir, { recursive: true, force: true });
    fs.rmSync(profile, { recursive: true, force: true });
  }
  console.log(`web: ${passed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}

main().catch(e => {
  console.error(e);
  process.exit(1);
});
