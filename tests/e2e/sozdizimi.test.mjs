// Pages run on old TVs and set-top boxes too: every script of every page must
// parse as ES2017. Inline scripts are cut out of the page files; the
// configuration placeholder stands for an object literal, as it does when
// the server fills it in.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parse } from 'acorn';

const WEB = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'web');

// Every script of a file as [name, text]: the file itself for .js, each inline
// <script> of an .html (external ones have no text and are not allowed anyway).
function betikler(ad, metin) {
  if (ad.endsWith('.js')) return [[ad, metin]];
  const sonuc = [];
  const kalip = /<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi;
  let m, n = 0;
  while ((m = kalip.exec(metin))) {
    n++;
    const tur = /\btype\s*=\s*["']?([^"'\s>]*)/i.exec(m[1]);
    if (tur && !/^(text\/javascript|application\/javascript)$/i.test(tur[1])) continue;  // data blocks
    const satir = metin.slice(0, m.index).split('\n').length;
    sonuc.push([`${ad} betik ${n} (satir ${satir})`, m[2]]);
  }
  return sonuc;
}

function es2017Hatasi(metin) {
  try {
    parse(metin.replaceAll('__AYAR__', '{}'), { ecmaVersion: 2017, sourceType: 'script' });
    return null;
  } catch (e) {
    return e.message;
  }
}

test('ayiklayici: satir ici betikler bulunur, veri bloklari atlanir', () => {
  const sayfa = '<p>x</p><script>var a = 1;</script>\n<script type="application/json">{"a":1}</script>' +
    '<script type="text/javascript">var c;</script><SCRIPT>\nvar b = __AYAR__;\n</SCRIPT>';
  const b = betikler('s.html', sayfa);
  assert.deepEqual(b.map((x) => x[1]), ['var a = 1;', 'var c;', '\nvar b = __AYAR__;\n']);
  assert.equal(es2017Hatasi(b[2][1]), null);
});

test('denetim daha yeni sozdizimini yakalar', () => {
  const yeni = [
    'var a = b?.c;',
    'var a = b ?? 1;',
    'var a = { ...b };',
    'try { f(); } catch { }',
    'async function f() { for await (const x of y) {} }',
    'class A { x = 1; }',
    'var n = 1_000;',
    'var n = 10n;',
    'a ||= 1;',
  ];
  for (const k of yeni) assert.notEqual(es2017Hatasi(k), null, k);
  const eski = ['async function f() { await g(); }', 'var f = (a, b) => a ** b;', 'class A { m() {} }',
    'var s = `x${1}`;', 'const { a, b } = c;', 'var o = Object.assign({}, b);'];
  for (const k of eski) assert.equal(es2017Hatasi(k), null, k);
});

test('her sayfanin her betigi ES2017 ile okunur', () => {
  const dosyalar = readdirSync(WEB).filter((a) => a.endsWith('.html') || a.endsWith('.js')).sort();
  assert.ok(dosyalar.includes('izle.html') && dosyalar.includes('ceviri.js'), 'sayfa klasoru bulundu');
  const hatalar = [];
  let sayi = 0;
  for (const ad of dosyalar) {
    for (const [yer, metin] of betikler(ad, readFileSync(join(WEB, ad), 'utf8'))) {
      sayi++;
      const h = es2017Hatasi(metin);
      if (h) hatalar.push(`${yer}: ${h}`);
    }
  }
  assert.ok(sayi > 0, 'en az bir betik');
  assert.deepEqual(hatalar, []);
});
