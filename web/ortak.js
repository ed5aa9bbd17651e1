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

// One request to this server with a callback, for pages that must run on old
// browsers too: `bitti(status, parsed JSON or null)`, status 0 when no answer
// came within `sure` ms. `ek`: {ham: send the body as it is, basliklar: extra
// headers, ilerleme: upload progress handler}.
function jsonIste(yontem, yol, govde, sure, bitti, ek) {
  var x = new XMLHttpRequest();
  x.open(yontem, yol, true);
  x.timeout = sure;
  var ham = ek && ek.ham;
  if (govde && !ham) x.setRequestHeader('Content-Type', 'application/json');
  if (ek && ek.basliklar) for (var ad in ek.basliklar) x.setRequestHeader(ad, ek.basliklar[ad]);
  if (ek && ek.ilerleme && x.upload) x.upload.onprogress = ek.ilerleme;
  x.onload = function () {
    var v = null;
    try { v = JSON.parse(x.responseText); } catch (e) { /* not JSON */ }
    bitti(x.status, v);
  };
  x.onerror = x.ontimeout = function () { bitti(0, null); };
  x.send(govde ? (ham ? govde : JSON.stringify(govde)) : null);
}

// The ICE servers of the page's configuration as RTCPeerConnection takes them;
// malformed entries are left out.
function buzSunuculari(liste) {
  var l = Array.isArray(liste) ? liste : [], s = [];
  for (var i = 0; i < l.length; i++) {
    var b = l[i];
    if (!b || !b.urls) continue;
    var k = { urls: b.urls };
    if (b.username) k.username = String(b.username);
    if (b.credential) k.credential = String(b.credential);
    s.push(k);
  }
  return s;
}

// Long-polls a signalling mailbox: each answer's messages go to `k.mesaj` in
// order and the next read asks for what came after the answer's version (lower
// once the server forgot the box: counting starts again).
//   k.surum      the version to read from, kept up to date here
//   k.yol(surum) the mailbox address for that version
//   k.basla()    optional; false: no read now
//   k.surer(s,v) false: the answer is dropped and the loop ends
//   k.hata()     after a read without an answer; backs off and goes on, or not
function kutuDinle(k) {
  if (k.basla && !k.basla()) return;
  jsonIste('GET', k.yol(k.surum), null, 40000, function (s, v) {
    if (!k.surer(s, v)) return;
    if (s === 200 && v && typeof v.surum === 'number') {
      k.surum = v.surum;
      var m = Array.isArray(v.mesajlar) ? v.mesajlar : [];
      for (var i = 0; i < m.length; i++) k.mesaj(m[i]);
      kutuDinle(k);
      return;
    }
    k.hata();
  });
}

// This tab's own storage: `oturumDepo(ad)` reads, `oturumDepo(ad, deger)`
// writes. With storage switched off it remembers nothing past this page load.
function oturumDepo(ad, deger) {
  try {
    if (deger === undefined) return window.sessionStorage.getItem(ad);
    window.sessionStorage.setItem(ad, deger);
  } catch (e) { /* storage off: this page load only */ }
  return null;
}

// Signalling envelopes out in order, one at a time, so that an offer always
// goes before its candidates; at most 500 wait, the oldest dropped. `adres()`
// gives the mailbox address and `kimden()` the sender at the time of each.
// Returns `yolla(hedef, tur, veri)`.
function sinyalGonderici(adres, kimden) {
  var gidenler = [], gonderiliyor = false;
  function siradaki() {
    var g = gidenler.shift();
    gonderiliyor = !!g;
    if (!g) return;
    jsonIste('POST', adres(), g, 10000, function () { siradaki(); });
  }
  return function (hedef, tur, veri) {
    gidenler.push({ hedef: hedef, kimden: kimden(), tur: tur, veri: veri });
    if (gidenler.length > 500) gidenler.shift();
    if (!gonderiliyor) siradaki();
  };
}
