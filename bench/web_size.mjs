// What the browser build's wasm is made of: bytes per section, and per
// function and per group of functions (by namespace or library) from the
// code section, named by the wasm's name section (link with
// --profiling-funcs to keep the names; without them functions show as
// numbers). Sizes are raw bytes; the brotli column is each group's code
// packed on its own, which overstates a little what it adds to the packed
// whole.
//
//   node bench/web_size.mjs [WASM] [--top N]
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

const args = process.argv.slice(2);
const option = (name, fallback) => (args.includes(name) ? args[args.indexOf(name) + 1] : fallback);
const file = args[0] && !args[0].startsWith('--') ? args[0] : path.join(root, 'build/web/zigzag.wasm');
const TOP = Number(option('--top', 30));
const bytes = readFileSync(file);

function leb(buf, at) {
  let value = 0, shift = 0, b;
  do {
    b = buf[at++];
    value += (b & 0x7f) * 2 ** shift;
    shift += 7;
  } while (b & 0x80);
  return [value, at];
}
const text = (buf, at) => {
  const [n, p] = leb(buf, at);
  return [buf.toString('utf8', p, p + n), p + n];
};

const SECTION = ['custom', 'type', 'import', 'function', 'table', 'memory', 'global', 'export', 'start', 'element', 'code',
                 'data', 'datacount', 'tag'];
const sections = [];
let importedFunctions = 0;
let code = null;
const names = new Map();
for (let at = 8; at < bytes.length;) {
  const id = bytes[at];
  const [size, body] = leb(bytes, at + 1);
  let name = SECTION[id] || `#${id}`;
  if (id === 0) {
    const [custom, p] = text(bytes, body);
    name = `custom "${custom}"`;
    if (custom === 'name') {
      for (let q = p; q < body + size;) {
        const sub = bytes[q];
        const [len, s] = leb(bytes, q + 1);
        if (sub === 1) {
          let [count, r] = leb(bytes, s);
          for (; count > 0; --count) {
            let index, n;
            [index, r] = leb(bytes, r);
            [n, r] = text(bytes, r);
            names.set(index, n);
          }
        }
        q = s + len;
      }
    }
  } else if (id === 2) {
    let [count, p] = leb(bytes, body);
    for (; count > 0; --count) {
      let kind;
      [, p] = text(bytes, p);
      [, p] = text(bytes, p);
      kind = bytes[p++];
      if (kind === 0) [, p] = leb(bytes, p), ++importedFunctions;
      else if (kind === 1) p += 1, p = bytes[p] & 1 ? leb(bytes, leb(bytes, p + 1)[1])[1] : leb(bytes, p + 1)[1];
      else if (kind === 2) p = bytes[p] & 1 ? leb(bytes, leb(bytes, p + 1)[1])[1] : leb(bytes, p + 1)[1];
      else if (kind === 3) p += 2;
      else if (kind === 4) p += 1, [, p] = leb(bytes, p);
    }
  } else if (id === 10) {
    code = { body, size };
  }
  sections.push({ name, size: body + size - at });
  at = body + size;
}

const functions = [];
if (code) {
  let [count, p] = leb(bytes, code.body);
  for (let i = 0; i < count; ++i) {
    const [size, start] = leb(bytes, p);
    const index = importedFunctions + i;
    functions.push({ name: names.get(index) || `function ${index}`, start, size: start + size - p });
    p = start + size;
  }
}

// Readable C++ names, and the group each function counts in.
const mangled = [...new Set(functions.map((f) => f.name).filter((n) => n.startsWith('_Z')))];
const readable = new Map();
if (mangled.length) {
  try {
    const out = execFileSync('c++filt', { input: mangled.join('\n'), encoding: 'utf8', maxBuffer: 1 << 28 }).split('\n');
    mangled.forEach((n, i) => readable.set(n, out[i] || n));
  } catch { /* names stay mangled */ }
}
function group(name) {
  if (/nlohmann/.test(name)) return 'nlohmann::json';
  if (/^std::|^void std::|std::__2::/.test(name) && !/engine::|replay::|online::/.test(name)) return 'C++ library';
  const m = /^(?:[\w:<>, *&]+ )?((?:\(anonymous namespace\)|\w+))::/.exec(name.replace(/^(?:virtual thunk to|non-virtual thunk to) /, ''));
  if (m) return m[1];
  if (/^stbi|^stb_|vorbis|^get_bits|^codebook/.test(name)) return 'stb';
  if (/^function \d+$/.test(name)) return 'unnamed';
  return 'C and other';
}
const groups = new Map();
for (const f of functions) {
  f.shown = readable.get(f.name) || f.name;
  const g = group(f.shown);
  const entry = groups.get(g) || { size: 0, count: 0, parts: [] };
  entry.size += f.size;
  entry.count += 1;
  entry.parts.push(bytes.subarray(f.start, f.start + f.size));
  groups.set(g, entry);
}

const kB = (n) => (n / 1000).toFixed(1).padStart(9);
const br = (buf) => zlib.brotliCompressSync(buf, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
console.log(`${file}: ${kB(bytes.length)} kB, brotli ${kB(br(bytes))} kB`);
console.log('\nsection                  kB');
for (const s of sections) console.log(`${s.name.padEnd(20)} ${kB(s.size)}`);
console.log(`\ngroup (${functions.length} functions)                     kB  brotli kB  functions`);
for (const [name, g] of [...groups].sort((a, b) => b[1].size - a[1].size).slice(0, TOP))
  console.log(`${name.slice(0, 36).padEnd(36)} ${kB(g.size)}  ${kB(br(Buffer.concat(g.parts)))}  ${String(g.count).padStart(9)}`);
console.log(`\nlargest functions                                                               kB`);
for (const f of [...functions].sort((a, b) => b.size - a.size).slice(0, TOP))
  console.log(`${f.shown.slice(0, 78).padEnd(78)} ${kB(f.size)}`);
