// A static file server for the browser build, on 127.0.0.1 only.
//
//   node tests/web/serve.js [--port N] [--no-isolation] ROOT...
//
// Files are looked up in each ROOT in turn. Every answer carries the two
// headers that make the page cross-origin isolated (so it may use
// WebAssembly threads) unless --no-isolation is given. Prints the address
// it listens on as its first line.
'use strict';

const http = require('http');
const fs = require('fs');
const path = require('path');

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
  '.png': 'image/png',
  '.txt': 'text/plain; charset=utf-8',
};

// Starts a server; resolves to { server, url }.
function serve(roots, { port = 0, isolation = true } = {}) {
  const server = http.createServer((req, res) => {
    const headers = { 'Cache-Control': 'no-store' };
    if (isolation) {
      headers['Cross-Origin-Opener-Policy'] = 'same-origin';
      headers['Cross-Origin-Embedder-Policy'] = 'require-corp';
    }
    let name;
    try {
      name = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    } catch (e) {
      res.writeHead(400, headers).end();
      return;
    }
    if (name.endsWith('/')) name += 'index.html';
    const relative = path.normalize(name).replace(/^([/\\])+/, '');
    if (relative.split(/[/\\]/).includes('..')) {
      res.writeHead(403, headers).end();
      return;
    }
    for (const root of roots) {
      const file = path.join(root, relative);
      let stat;
      try {
        stat = fs.statSync(file);
      } catch (e) {
        continue;
      }
      if (!stat.isFile()) continue;
      headers['Content-Type'] = types[path.extname(file)] || 'application/octet-stream';
      headers['Content-Length'] = stat.size;
      res.writeHead(200, headers);
      if (req.method === 'HEAD') res.end();
      else fs.createReadStream(file).pipe(res);
      return;
    }
    res.writeHead(404, headers).end();
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve({ server, url: `http://127.0.0.1:${server.address().port}/` }));
  });
}

module.exports = { serve };

if (require.main === module) {
  const args = process.argv.slice(2);
  let port = 8080;
  let isolation = true;
  const roots = [];
  for (let i = 0; i < args.length; ++i) {
    if (args[i] === '--port') port = parseInt(args[++i], 10);
    else if (args[i] === '--no-isolation') isolation = false;
    else roots.push(path.resolve(args[i]));
  }
  if (roots.length === 0) {
    console.error('usage: node tests/web/serve.js [--port N] [--no-isolation] ROOT...');
    process.exit(2);
  }
  serve(roots, { port, isolation }).then(({ url }) => console.log(url), e => {
    console.error(`serve.js: ${e.message}`);
    process.exit(1);
  });
}
