// Helpers the pages share; the server puts this at the end of each page's head.

function $(id) { return document.getElementById(id); }

// A text in the visitor's language, once the translation script has loaded.
function T(s) { return window.cevir ? window.cevir(s) : s; }

function oge(etiket, sinif, metin) {
  var e = document.createElement(etiket);
  if (sinif) e.className = sinif;
  if (metin !== undefined) e.textContent = metin;
  return e;
}

// A JSON call to this server; a lost session goes to the sign-in page.
async function api(yol, govde) {
  var s = { credentials: 'same-origin', cache: 'no-store' };
  if (govde !== undefined) {
    s.method = 'POST';
    s.headers = { 'Content-Type': 'application/json' };
    s.body = JSON.stringify(govde);
  }
  var r = await fetch(yol, s);
  var v = {};
  try { v = await r.json(); } catch (e) { /* not JSON */ }
  if (r.status === 401 && v.hata === 'giris gerekli') {
    location.href = '/giris?sonra=' + encodeURIComponent(location.pathname + location.search);
    throw new Error('giris');
  }
  return { durum: r.status, v: v };
}
