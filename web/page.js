// The page around the player.
//
// Opened as it is (index.html), it is the page a person watches: it loads
// the built-in show, or the one named by ?script=URL (its files fetched
// from ?data=URL, the show's folder, by default the script's own), showing
// the bytes fetched and then the show's own progress frames; asks for a
// click or key (browsers let sound start only then); plays at the largest
// 4:3 size that fits; goes full screen on F or a double click; and ends on
// Escape with a closing frame. ?author turns on author's mode, where R
// fetches the script and its files again before the show is rebuilt, and a
// frame saved with F12 is offered as a download.
//
// With ?args=... it runs that command line as the desktop player would
// (for example ?args=640 480 32 window 300 --headless --fixed-step 50
// --frames 3 --shot 300:a.png), fetching each ?file=PATH (relative to the
// page) into the same path of its working folder first; ?program=bench_show
// runs the benchmark instead.
//
// Either way the run shows itself to the page's scripts as window.showplayer:
//   exitStatus  null while the show runs, then the player's exit status
//   stderr      the lines written to stderr so far (stdout: the same)
//   state       'loading', 'ready' (waiting for a click), 'playing', 'ended'
//   readFile(path)  a Uint8Array of a file the run wrote, or null
//   audio()     {state, played} of the sound output: the audio context's
//               state and the frames it has played, or null
// The page runs the program built with WebAssembly threads when it is
// cross-origin isolated, else the one-thread program (and says so once).
'use strict';

(function () {
  const query = new URLSearchParams(location.search);
  const given = query.get('args');
  const viewer = given === null;
  const author = query.has('author');
  const program = query.get('program') === 'bench_show' ? 'bench_show' : 'showplayer';
  const canvas = document.getElementById('canvas');
  const out = document.getElementById('out');
  const status = document.getElementById('status');
  const threads = self.crossOriginIsolated === true;

  const run = {
    exitStatus: null,
    stderr: [],
    stdout: [],
    state: 'loading',
    readFile(path) {
      try {
        return Module.FS.readFile(path);
      } catch (e) {
        return null;
      }
    },
    audio() {
      const s = Module.showplayerAudio;
      if (!s || !s.context) return null;
      return { state: s.context.state, played: s.playing ? s.consumed - s.base : 0, currentTime: s.context.currentTime };
    },
  };
  window.showplayer = run;

  // exit() unwinds by throwing; after a wait for the browser nothing is
  // left to catch it, and the page need not hear of it.
  const quiet = e => {
    if (e && e.name === 'ExitStatus') return true;
    return false;
  };
  window.addEventListener('error', e => { if (quiet(e.error)) e.preventDefault(); });
  window.addEventListener('unhandledrejection', e => { if (quiet(e.reason)) e.preventDefault(); });

  const say = text => {
    status.textContent = text;
    status.hidden = text === '';
  };
  const megabytes = n => (n / 1048576).toFixed(1);

  // ---- The command line -----------------------------------------------------
  let args;
  const script = query.get('script');
  if (viewer) {
    // The largest 4:3 picture the page holds, in the screen's own pixels.
    const ratio = window.devicePixelRatio || 1;
    const unit = Math.max(1, Math.floor(Math.min(innerWidth * ratio / 4, innerHeight * ratio / 3)));
    args = [String(4 * unit), String(3 * unit), '32', 'window', '0'];
    if (author) args.push('--author');
    if (script) args.push('--script', 'show/script.txt', '--data', 'show');
  } else {
    args = given.split(/\s+/).filter(s => s.length > 0);
  }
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

  // ---- Files ------------------------------------------------------------------
  // Paths inside the page's working folder: relative, never above it.
  const safePath = path => !path.startsWith('/') && !path.split('/').includes('..') && !/^[a-z]+:/i.test(path);
  const sameOrigin = url => new URL(url, location.href).origin === location.origin;
  let fetchedBytes = 0;
  const fetchBytes = url => fetch(url, { cache: 'no-store' }).then(r => {
    if (!r.ok) return null;
    return r.arrayBuffer().then(b => {
      fetchedBytes += b.byteLength;
      say('Loading the show: ' + megabytes(fetchedBytes) + ' MB');
      return new Uint8Array(b);
    });
  });

  // The files a show names: data paths in its script and scenes, and the
  // pictures an object's surfaces name, found as text in any of them.
  const named = /[A-Za-z0-9_\-./\\]+\.(jpe?g|png|bmp|tga|lws|lwo|mp3|ogg|wav|flac|mod|xm|s3m|it|mptm|map|txt)\b/gi;
  const namesIn = bytes => {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    const names = new Set();
    for (const m of text.matchAll(named)) {
      const path = m[0].replace(/\\/g, '/').replace(/^(\.\/)+/, '');
      if (safePath(path)) names.add(path);
    }
    return names;
  };

  // Fetches the script and, from the show's folder, every file it names and
  // the files those name, into show/ of the working folder.
  const fetchShow = () => {
    if (!sameOrigin(script)) return Promise.reject(new Error(script + ': a show is fetched from this page\'s own site'));
    const folder = query.get('data') || new URL('.', new URL(script, location.href)).href;
    if (!sameOrigin(folder)) return Promise.reject(new Error(folder + ': data is fetched from this page\'s own site'));
    const base = new URL(folder.endsWith('/') ? folder : folder + '/', location.href);
    const files = [];
    const seen = new Set();
    // Scripts, scenes, objects and font maps name further files; sounds and
    // pictures do not.
    const follow = bytes => Promise.all([...namesIn(bytes)].filter(name => {
      const key = name.toLowerCase();
      if (seen.has(key)) return false;
      seen.add(key);
      return true;
    }).map(name => fetchBytes(new URL(name, base).href).then(b => {
      if (!b) return null;  // the player names what is missing
      files.push({ path: 'show/' + name, bytes: b });
      return /\.(txt|lws|lwo|map)$/i.test(name) ? follow(b) : null;
    })));
    return fetchBytes(script).then(bytes => {
      if (!bytes) throw new Error(script + ': the show\'s script could not be fetched');
      files.push({ path: 'show/script.txt', bytes });
      return follow(bytes);
    }).then(() => files);
  };

  const writeFiles = files => {
    for (const f of files) {
      const parts = f.path.split('/');
      for (let i = 1; i < parts.length; ++i) {
        const dir = parts.slice(0, i).join('/');
        if (!Module.FS.analyzePath(dir).exists) Module.FS.mkdir(dir);
      }
      Module.FS.writeFile(f.path, f.bytes);
    }
  };

  let fetched;
  if (viewer && script) {
    fetched = fetchShow();
  } else {
    fetched = Promise.all(query.getAll('file').map(path => {
      if (!safePath(path)) return Promise.reject(new Error(path + ': a file is given by a path below the page\'s folder'));
      return fetch(path).then(r => {
        if (!r.ok) throw new Error(path + ': ' + r.status + ' ' + r.statusText);
        return r.arrayBuffer().then(b => ({ path, bytes: new Uint8Array(b) }));
      });
    }));
  }

  // ---- The viewer's page ---------------------------------------------------------
  if (viewer) {
    const fullScreen = () => {
      if (!document.fullscreenElement) document.documentElement.requestFullscreen().catch(() => {});
    };
    canvas.addEventListener('dblclick', fullScreen);
    window.addEventListener('keydown', e => {
      if ((e.key === 'f' || e.key === 'F') && !e.ctrlKey && !e.altKey && run.state === 'playing') fullScreen();
    }, true);

    if (author) {
      // R: the files are fetched again, then the key goes on to the player.
      window.addEventListener('keydown', e => {
        if ((e.key !== 'r' && e.key !== 'R') || e.showplayerFetched || run.state !== 'playing' || !script) return;
        e.stopImmediatePropagation();
        e.preventDefault();
        const key = { key: e.key, code: e.code, shiftKey: e.shiftKey, ctrlKey: e.ctrlKey, altKey: e.altKey };
        fetchShow().then(writeFiles).catch(err => run.stderr.push('showplayer: ' + err.message)).then(() => {
          const again = new KeyboardEvent('keydown', key);
          again.showplayerFetched = true;
          document.dispatchEvent(again);
          say('');
        });
      }, true);
      // F12 saves frame-TICK.png in the working folder: offered as a download.
      const offered = new Set();
      setInterval(() => {
        if (!Module.FS || run.state !== 'playing') return;
        for (const name of Module.FS.readdir('/')) {
          if (!/^frame-\d+\.png$/.test(name) || offered.has(name)) continue;
          offered.add(name);
          const link = document.createElement('a');
          link.href = URL.createObjectURL(new Blob([Module.FS.readFile(name)], { type: 'image/png' }));
          link.download = name;
          link.click();
        }
      }, 500);
    }
  }

  const ended = code => {
    run.state = 'ended';
    if (!viewer) return;
    if (code === 0) {
      // The closing frame.
      const c = canvas.getContext('2d');
      c.fillStyle = '#000';
      c.fillRect(0, 0, canvas.width, canvas.height);
      c.fillStyle = '#ccc';
      c.textAlign = 'center';
      c.font = Math.max(12, Math.round(canvas.height / 24)) + 'px sans-serif';
      c.fillText('The show has ended.', canvas.width / 2, canvas.height / 2 - canvas.height / 30);
      c.fillText('Click or press a key to play it again.', canvas.width / 2, canvas.height / 2 + canvas.height / 30);
      const again = () => location.reload();
      setTimeout(() => {
        document.addEventListener('click', again, { once: true });
        document.addEventListener('keydown', again, { once: true });
      }, 300);
    } else {
      say(run.stderr.filter(l => !l.includes('cross-origin isolated')).join('\n') || 'The show stopped (status ' + code + ').');
    }
  };

  window.Module = {
    arguments: program === 'bench_show' ? ['--data', '/'].concat(args) : args,
    canvas,
    threadPoolSize: poolSize,
    print(line) {
      run.stdout.push(line);
      out.textContent += line + '\n';
    },
    printErr(line) {
      // The threads' runtime warns when the main thread waits on a lock;
      // that is the runtime's remark, not the player's output.
      if (line.startsWith('Blocking on the main thread is very dangerous')) {
        console.warn(line);
        return;
      }
      run.stderr.push(line);
      console.error(line);
    },
    setStatus(text) {
      // The data package's own progress: "Downloading data... (loaded/total)".
      const m = /\((\d+)\/(\d+)\)/.exec(text || '');
      if (m) say('Loading the show: ' + megabytes(+m[1]) + ' of ' + megabytes(+m[2]) + ' MB');
    },
    preRun: [],
    onExit(code) {
      run.exitStatus = code;
      ended(code);
    },
    onAbort(what) {
      run.stderr.push(program + ': aborted: ' + what);
      run.exitStatus = 134;
      ended(134);
    },
    onPlaying() {
      run.state = 'playing';
    },
  };
  if (viewer) {
    // The show has loaded (its progress frames were drawn): one click or key
    // starts it, and lets its sound play.
    Module.startGate = () => new Promise(resolve => {
      run.state = 'ready';
      say('Click or press a key to start the show' + (author ? ' (author\'s mode)' : '') + '.');
      const start = e => {
        if (e.type === 'keydown' && (e.key === 'Escape' || e.repeat)) return;
        document.removeEventListener('click', start, true);
        document.removeEventListener('keydown', start, true);
        try {
          if (!Module.audioContext) Module.audioContext = new AudioContext({ sampleRate: 44100, latencyHint: 'interactive' });
          Module.audioContext.resume().catch(() => {});
        } catch (err) {
          // No sound: the show plays on the page's clock.
        }
        say('');
        resolve();
      };
      document.addEventListener('click', start, true);
      document.addEventListener('keydown', start, true);
    });
  }

  const load = src => new Promise((resolve, reject) => {
    const s = document.createElement('script');
    s.src = src;
    s.onload = resolve;
    s.onerror = () => reject(new Error('cannot load ' + src));
    document.body.appendChild(s);
  });

  say(viewer ? 'Loading the show…' : '');
  fetched.then(files => {
    Module.preRun.push(() => writeFiles(files));
    return load('show-data.js');
  }).then(() => load(program + (threads ? '-mt' : '') + '.js')).catch(e => {
    run.stderr.push(program + ': ' + e.message);
    run.exitStatus = 1;
    ended(1);
  });
})();
