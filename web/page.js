// The page around the player: takes the command line from the address
// (?args=640 480 32 window 300 --headless ...), runs the player built for
// one thread or, when the page is cross-origin isolated, the one with
// WebAssembly threads, and shows the run to the page's own scripts as
// window.showplayer:
//   exitStatus  null while the show runs, then the player's exit status
//   stderr      the lines written to stderr so far
//   stdout      the same for stdout (--timeline prints into the page too)
//   readFile(path)  a Uint8Array of a file the run wrote (relative paths are
//               in the working folder), or null
// The show's data is in the working folder (/), as data/. ?file=PATH
// (repeatable) fetches PATH, relative to the page, into the same relative
// path of the working folder before the run (a script, a show's own files);
// ?program=bench_show runs the benchmark instead of the player.
'use strict';

(function () {
  const query = new URLSearchParams(location.search);
  const args = (query.get('args') || '').split(/\s+/).filter(s => s.length > 0);
  const program = query.get('program') === 'bench_show' ? 'bench_show' : 'showplayer';
  const out = document.getElementById('out');
  const threads = self.crossOriginIsolated === true;

  const run = {
    exitStatus: null,
    stderr: [],
    stdout: [],
    readFile(path) {
      try {
        return Module.FS.readFile(path);
      } catch (e) {
        return null;
      }
    },
  };
  window.showplayer = run;

  const printInPage = line => { out.textContent += line + '\n'; };

  // Without shared memory there are no threads: the run takes one, and says so.
  if (!threads) {
    const notice = program + ': this page is not cross-origin isolated, so it runs on one thread';
    run.stderr.push(notice);
    console.warn(notice);
    const at = args.indexOf('--threads');
    if (at >= 0 && at + 1 < args.length) args[at + 1] = '1';
    else if (at < 0) args.push('--threads', '1');
  }

  // Workers started before the run: the device's threads and the picture
  // loader's two.
  let poolSize = (navigator.hardwareConcurrency || 1) + 2;
  for (let i = 0; i + 1 < args.length; ++i) {
    if (args[i] === '--threads') poolSize = Math.max(1, parseInt(args[i + 1], 10) || 1) + 2;
  }

  const fetched = query.getAll('file').map(path => {
    if (path.startsWith('/') || path.split('/').includes('..') || /^[a-z]+:/i.test(path)) {
      return Promise.reject(new Error(path + ': a file is given by a path below the page\'s folder'));
    }
    return fetch(path).then(r => {
      if (!r.ok) throw new Error(path + ': ' + r.status + ' ' + r.statusText);
      return r.arrayBuffer().then(b => ({ path, bytes: new Uint8Array(b) }));
    });
  });

  window.Module = {
    arguments: program === 'bench_show' ? ['--data', '/'].concat(args) : args,
    canvas: document.getElementById('canvas'),
    threadPoolSize: poolSize,
    print(line) {
      run.stdout.push(line);
      printInPage(line);
    },
    printErr(line) {
      run.stderr.push(line);
      console.error(line);
    },
    preRun: [],
    onExit(status) {
      run.exitStatus = status;
    },
    onAbort(what) {
      run.stderr.push(program + ': aborted: ' + what);
      run.exitStatus = 134;
    },
  };

  const load = src => new Promise((resolve, reject) => {
    const s = document.createElement('script');
    s.src = src;
    s.onload = resolve;
    s.onerror = () => reject(new Error('cannot load ' + src));
    document.body.appendChild(s);
  });

  Promise.all(fetched).then(files => {
    Module.preRun.push(() => {
      for (const f of files) {
        const parts = f.path.split('/');
        for (let i = 1; i < parts.length; ++i) {
          const dir = parts.slice(0, i).join('/');
          if (!Module.FS.analyzePath(dir).exists) Module.FS.mkdir(dir);
        }
        Module.FS.writeFile(f.path, f.bytes);
      }
    });
    return load('show-data.js');
  }).then(() => load(program + (threads ? '-mt' : '') + '.js')).catch(e => {
    run.stderr.push(program + ': ' + e.message);
    run.exitStatus = 1;
  });
})();
