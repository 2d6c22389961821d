#!/usr/bin/env python3
"""Serves the browser build's folder on the loopback address until stopped.

    tools/web_server.py --dir build/web [--port 8080]

Every file goes out with its proper content type (application/wasm for the
game, application/manifest+json for the manifest ...), gzip-compressed when
the browser accepts it (pictures are compressed already and go out as they
are), and marked for revalidation so that a new build is seen at the next
visit; the service worker keeps the offline copy. Only files inside the
folder are served, never a listing.
"""
import argparse
import gzip
import http.server
import os
import sys
import threading

TYPES = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.wasm': 'application/wasm',
    '.data': 'application/octet-stream',
    '.webmanifest': 'application/manifest+json',
    '.json': 'application/json',
    '.png': 'image/png',
    '.css': 'text/css; charset=utf-8',
}
COMPRESSED = {'.png'}


class Handler(http.server.BaseHTTPRequestHandler):
    root = '.'
    cache = {}  # (path, mtime, size) -> gzip bytes
    lock = threading.Lock()
    protocol_version = 'HTTP/1.1'

    def log_message(self, fmt, *args):
        if os.environ.get('ZIGZAG_WEB_SERVER_LOG'):
            super().log_message(fmt, *args)

    def resolve(self):
        path = self.path.split('?', 1)[0].split('#', 1)[0]
        if path.endswith('/'):
            path += 'index.html'
        parts = [p for p in path.split('/') if p]
        if any(p in ('.', '..') or '\\' in p or '\0' in p for p in parts):
            return None
        full = os.path.realpath(os.path.join(self.root, *parts))
        if not full.startswith(self.root + os.sep) or not os.path.isfile(full):
            return None
        return full

    def gzipped(self, full, raw):
        stat = os.stat(full)
        key = (full, stat.st_mtime_ns, stat.st_size)
        with self.lock:
            body = self.cache.get(key)
            if body is None:
                body = gzip.compress(raw, compresslevel=9, mtime=0)
                self.cache[key] = body
        return body

    def do_GET(self):
        self.respond(send_body=True)

    def do_HEAD(self):
        self.respond(send_body=False)

    def respond(self, send_body):
        full = self.resolve()
        if full is None:
            self.send_error(404, 'not found')
            return
        ext = os.path.splitext(full)[1].lower()
        with open(full, 'rb') as f:
            body = f.read()
        encoding = None
        accepts = self.headers.get('Accept-Encoding', '')
        if ext not in COMPRESSED and 'gzip' in [a.split(';')[0].strip() for a in accepts.split(',')]:
            body = self.gzipped(full, body)
            encoding = 'gzip'
        self.send_response(200)
        self.send_header('Content-Type', TYPES.get(ext, 'application/octet-stream'))
        self.send_header('Content-Length', str(len(body)))
        self.send_header('Cache-Control', 'no-cache')
        self.send_header('Vary', 'Accept-Encoding')
        self.send_header('X-Content-Type-Options', 'nosniff')
        if encoding:
            self.send_header('Content-Encoding', encoding)
        self.end_headers()
        if send_body:
            self.wfile.write(body)


def main():
    parser = argparse.ArgumentParser(description='Serve the browser build on 127.0.0.1.')
    parser.add_argument('--dir', required=True, help='folder to serve (build/web)')
    parser.add_argument('--port', type=int, default=8080, help='port on 127.0.0.1 (0: any free port)')
    args = parser.parse_args()
    if not os.path.isdir(args.dir):
        print(f'web_server: {args.dir}: no such folder (build it with tools/web.sh --build-only)', file=sys.stderr)
        return 2
    Handler.root = os.path.realpath(args.dir)
    server = http.server.ThreadingHTTPServer(('127.0.0.1', args.port), Handler)
    server.daemon_threads = True
    print(f'serving {args.dir} on http://127.0.0.1:{server.server_address[1]}/', flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == '__main__':
    sys.exit(main())
