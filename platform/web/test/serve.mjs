// The page's folder served on 127.0.0.1 for the page's test and figures.
import { readFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';

const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.zip': 'application/zip', '.mp3': 'audio/mpeg' };

// overrides: path -> body served instead of the file; served: every path
// asked for is pushed there; cache: let the browser keep the files.
export async function servePage(pageDir, { overrides = new Map(), served = [], cache = false } = {}) {
  const server = http.createServer((request, response) => {
    let name = decodeURIComponent(new URL(request.url, 'http://page').pathname);
    if (name.endsWith('/')) name += 'index.html';
    served.push(name);
    let body = overrides.get(name);
    if (!body) {
      const file = path.join(pageDir, path.normalize(name));
      try {
        if (file.startsWith(pageDir + path.sep)) body = readFileSync(file);
      } catch { /* not there */ }
    }
    if (!body) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[path.extname(name)] || 'application/octet-stream', 'Content-Length': body.length,
      ...(cache ? { 'Cache-Control': 'max-age=3600' } : {}) });
    response.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { origin: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}
