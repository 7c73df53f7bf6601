// bench_show in Debian's Chromium (headless) beside the native bench_show,
// in one run: one and two threads at 640 x 480 and 960 x 720. Prints one
// table; the stretch hashes of each pair must agree (the same pixels).
//
//   node tests/web/bench.js --native-bench build/bench/bench_show --data build/showdata [--web build/web]
'use strict';

const { chromium } = require('playwright-core');
const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { serve } = require('./serve.js');

function options() {
  const o = { web: 'build/web' };
  const a = process.argv.slice(2);
  for (let i = 0; i + 1 < a.length; i += 2) o[a[i].replace(/^--/, '').replace('-b', 'B')] = a[i + 1];
  if (!o.nativeBench || !o.data) {
    console.error('usage: node tests/web/bench.js --native-bench BENCH --data SHOWDATA [--web build/web]');
    process.exit(2);
  }
  return o;
}

// The summary lines and the stretch hashes of bench_show's output.
function parse(lines) {
  const field = name => {
    const l = lines.find(x => x.startsWith(name));
    return l ? parseFloat(l.slice(name.length)) : NaN;
  };
  const hashes = lines.filter(l => /^\d+,/.test(l)).map(l => l.split(',').pop());
  return {
    fps: field('frames per second'),
    ms: field('ms per frame'),
    p99: field('p99 frame ms'),
    load: field('load ms'),
    hashes,
  };
}

async function main() {
  const o = options();
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'showplayer-chromium-'));
  const { server, url } = await serve([path.resolve(o.web)]);
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  const rows = [];
  let same = true;
  try {
    for (const size of ['640x480', '960x720']) {
      for (const threads of [1, 2]) {
        const args = `--size ${size} --threads ${threads} --csv`;
        const n = spawnSync(o.nativeBench, ['--data', o.data, ...args.split(' ')], { encoding: 'utf8' });
        const native = parse(n.stdout.split('\n'));
        const page = await context.newPage();
        await page.goto(url + 'index.html?program=bench_show&args=' + encodeURIComponent(args));
        await page.waitForFunction(() => window.showplayer && window.showplayer.exitStatus !== null, null,
          { timeout: 1800000, polling: 1000 });
        const out = await page.evaluate(() => ({ status: window.showplayer.exitStatus, stdout: window.showplayer.stdout }));
        await page.close();
        const web = parse(out.stdout);
        const equal = n.status === 0 && out.status === 0 && native.hashes.length > 0 &&
          native.hashes.join() === web.hashes.join();
        same = same && equal;
        rows.push({ size, threads, native, web, equal });
      }
    }
  } finally {
    await context.close();
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  console.log('| size | threads | native fps | native ms/frame | web fps | web ms/frame | web p99 ms | web load ms | native load ms | same pixels |');
  console.log('|---|---|---|---|---|---|---|---|---|---|');
  for (const r of rows) {
    console.log(`| ${r.size} | ${r.threads} | ${r.native.fps.toFixed(1)} | ${r.native.ms.toFixed(2)} | ` +
      `${r.web.fps.toFixed(1)} | ${r.web.ms.toFixed(2)} | ${r.web.p99.toFixed(2)} | ${r.web.load.toFixed(0)} | ` +
      `${r.native.load.toFixed(0)} | ${r.equal ? 'yes' : 'NO'} |`);
  }
  process.exit(same ? 0 : 1);
}

main().catch(e => {
  console.error(e);
  process.exit(1);
});
