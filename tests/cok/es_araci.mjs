// Run inside a namespace as a hostile machine on the LAN, port 8420. Says
// "hazir" once listening, then prints one JSON line per thing it did.
//   araci <B host:port> <B id>: a machine in the middle. A's panel pairs
//     with it; it answers A as if it were B, with a key of its own, and then
//     opens handshakes with B as if it were A, walking away from each one
//     whose code is not the one A shows, as long as B lets it.
//   dinleyici <A host:port>: passes every pairing step on to A unchanged and
//     prints what it saw (a listener on the wire).
//   eski: an approver of the old form, which wants a key in step one.
import http from 'node:http';
import crypto from 'node:crypto';

const BAGLAM = 'morvanta-eslesme-v2';
const SURUM = 2;
const [kip, hedef, hedefKimlik] = process.argv.slice(2);

const b64 = (b) => Buffer.from(b).toString('base64url');
const sha256 = (s) => crypto.createHash('sha256').update(s).digest();
const hmac = (k, s) => crypto.createHmac('sha256', k).update(s).digest();
const nonce = () => b64(crypto.randomBytes(16));
function cift() {
  const { publicKey, privateKey } = crypto.generateKeyPairSync('x25519');
  return { ozel: privateKey, ac: publicKey.export({ format: 'jwk' }).x };
}
function ortakSir(ozel, karsiAc) {
  const karsi = crypto.createPublicKey({ key: { kty: 'OKP', crv: 'X25519', x: karsiAc }, format: 'jwk' });
  return sha256(Buffer.concat([Buffer.from(`${BAGLAM}|`), crypto.diffieHellman({ privateKey: ozel, publicKey: karsi })]));
}
const taahhut = (id, ac, n) => b64(sha256(`${BAGLAM}|taahhut|${id}|${ac}|${n}`));
const tutanak = (t) => [BAGLAM, t.isteyen, t.onaylayan, t.isteyenAc, t.isteyenNonce, t.onaylayanAc, t.onaylayanNonce].join('|');
const kod = (sir, t) => String(hmac(sir, `kod|${tutanak(t)}`).readUInt32BE(0) % 10000).padStart(4, '0');
const yaz = (j) => process.stdout.write(`${JSON.stringify(j)}\n`);

async function gonder(adres, yol, govde) {
  const y = await fetch(`http://${adres}${yol}`, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(govde),
    signal: AbortSignal.timeout(5000),
  });
  const metin = await y.text();
  let json = null;
  try { json = JSON.parse(metin); } catch { /* not JSON */ }
  return { durum: y.status, json, metin };
}

const oku = (r) => new Promise((tamam) => {
  let v = '';
  r.on('data', (d) => (v += d));
  r.on('end', () => { try { tamam(JSON.parse(v)); } catch { tamam({}); } });
});
const cevap = (res, durum, j) => {
  res.writeHead(durum, { 'Content-Type': 'application/json' });
  res.end(JSON.stringify(j));
};

let aTarafi = null;  // araci: the handshake A opened with it

async function araci(yol, g, res) {
  if (yol === '/api/es/iste') {
    aTarafi = { cift: cift(), t: { isteyen: g.id, onaylayan: hedefKimlik, onaylayanNonce: nonce() } };
    aTarafi.t.onaylayanAc = aTarafi.cift.ac;
    return cevap(res, 200, { tamam: true, surum: SURUM, id: 'araciacilis', kimlik: hedefKimlik,
      ac: aTarafi.cift.ac, nonce: aTarafi.t.onaylayanNonce });
  }
  if (yol === '/api/es/acikla') {
    const t = aTarafi.t;
    t.isteyenAc = g.ac;
    t.isteyenNonce = g.nonce;
    const kodA = kod(ortakSir(aTarafi.cift.ozel, g.ac), t);
    const sonuc = { kodA, acilan: 0, reddedilen: 0, eslesen: 0 };
    for (let i = 0; i < 5 && !sonuc.eslesen; i++) {
      const c = cift(), n = nonce();
      const ilk = await gonder(hedef, '/api/es/iste', { surum: SURUM, id: t.isteyen, ad: 'Makine A',
        taahhut: taahhut(t.isteyen, c.ac, n) });
      if (ilk.durum !== 200 || ilk.json?.tamam !== true) { sonuc.reddedilen++; continue; }
      sonuc.acilan++;
      const tb = { isteyen: t.isteyen, onaylayan: ilk.json.kimlik, isteyenAc: c.ac, isteyenNonce: n,
        onaylayanAc: ilk.json.ac, onaylayanNonce: ilk.json.nonce };
      if (kod(ortakSir(c.ozel, tb.onaylayanAc), tb) !== kodA) continue;  // walks away unseen
      await gonder(hedef, '/api/es/acikla', { surum: SURUM, id: ilk.json.id, ac: c.ac, nonce: n });
      sonuc.eslesen++;
    }
    yaz(sonuc);
    return cevap(res, 200, { tamam: true, surum: SURUM, id: 'araciistek' });
  }
  return cevap(res, 200, { durum: 'bekliyor' });
}

async function dinleyici(yol, g, res) {
  const y = await gonder(hedef, yol, g);
  yaz({ yol, govde: g, durum: y.durum, yanit: y.json });
  res.writeHead(y.durum, { 'Content-Type': 'application/json' });
  res.end(y.metin);
}

async function eski(yol, g, res) {
  if (yol === '/api/es/iste' && !g.ac) return cevap(res, 400, { tamam: false, mesaj: 'Karşı taraftan geçersiz anahtar geldi' });
  return cevap(res, 404, {});
}

const isle = { araci, dinleyici, eski }[kip];
http.createServer(async (req, res) => {
  try {
    await isle(req.url, await oku(req), res);
  } catch (e) {
    yaz({ hata: String(e) });
    cevap(res, 500, { tamam: false });
  }
}).listen(8420, '0.0.0.0', () => process.stdout.write('hazir\n'));
// Never outlives the test that started it.
setTimeout(() => process.exit(0), 60000).unref();
