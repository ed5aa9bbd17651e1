// Three machines A, B and C on one LAN (namespaces of scripts/ag_ortami):
// they find each other, A pairs with B by approval and with C by an
// enrolment code, a screen of B shows up in A's list and A mirrors onto it,
// A and B pair again (a fresh secret: old tickets lapse), B drops the
// pairing, C goes off and is woken, A and B stop cleanly. The steps build
// on each other; a step whose ground is missing is skipped and says why.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  yerlesim, makine, veriKlasoru, klasorSil, kosulBekle, nsBetik, PORT,
} from './ortam.mjs';

const ag = yerlesim();
const A = makine('A', ag.makineler.a, veriKlasoru('a'));
const B = makine('B', ag.makineler.b, veriKlasoru('b'));
const C = makine('C', ag.makineler.c, veriKlasoru('c'));
const hepsi = [A, B, C];
const EKRAN = 'ekran-cok-b1';
const ADIM_SURESI = 60000;  // no step may hang the run

// What the steps have established, for the steps that build on it.
const durum = {};
let dinleyici = null;

before(async () => {
  await Promise.all(hepsi.map((m) => m.baslat()));
  durum.basladi = Date.now();
  for (const m of hepsi) {
    assert.match(m.cikti, /\n {2}Kesif {4}: acik \(UDP 8421\)\n/, `${m.ad}: kesif acik olmali:\n${m.cikti}`);
    await m.giris();
    const c = await m.cihazlar();
    m.id = c.kendi;
    assert.match(m.id, /^[0-9a-f]{12}$/, `${m.ad}: cihaz kimligi`);
  }
}, { timeout: ADIM_SURESI });

after(async () => {
  if (dinleyici) dinleyici.cocuk.kill('SIGKILL');
  await Promise.all(hepsi.map((m) => m.durdur()));
  for (const m of hepsi) klasorSil(m.veri);
});

// A step: skipped when what it needs did not happen; on failure the message
// carries the end of every console.
function adim(ad, gerekenler, govde) {
  test(ad, { timeout: ADIM_SURESI }, async (t) => {
    const eksik = gerekenler.filter((g) => !durum[g]);
    if (eksik.length) return t.skip(`once olmasi gereken adim olmadi: ${eksik.join(', ')}`);
    try {
      await govde(t);
    } catch (e) {
      e.message += `\n  konsollar:\n${hepsi.map((m) => m.kuyruk()).join('\n')}`;
      throw e;
    }
  });
}

const kartlar = async (m) => (await m.cihazlar()).cihazlar;
const ozet = (liste) => JSON.stringify(liste.map((k) => ({
  id: k.id, tip: k.tip, ad: k.ad, dusen: k.dusen, cevrimdisi: k.cevrimdisi, uyandirilabilir: k.uyandirilabilir,
})));

// Waits until `m`'s device list satisfies `kosul`; the failure shows the list.
async function listeBekle(m, ne, kosul, sure = 10000) {
  let son = [];
  return kosulBekle(async () => {
    son = await kartlar(m);
    return kosul(son);
  }, { ne: `${m.ad} listesinde ${ne}`, sure, son: () => ozet(son) });
}

const eslesmemisKart = (liste, m) => liste.find((k) => k.id === `es:${m.ip}:${PORT}`);

adim('kesif: her makine digerlerini 3 s icinde eslesmemis olarak gorur', [], async (t) => {
  const kalan = Math.max(500, 3000 - (Date.now() - durum.basladi));
  await Promise.all(hepsi.map((m) => listeBekle(m, 'diger iki makine eslesmemis (dusen false)', (l) => {
    const digerleri = hepsi.filter((o) => o !== m);
    return digerleri.every((o) => {
      const k = eslesmemisKart(l, o);
      return k && k.tip === 'eslesmemis' && k.dusen === false && k.ip === o.ip && k.port === PORT &&
        k.ad === o.makineAdi && k.adres === `${o.ip}:${PORT}`;
    });
  }, kalan)));
  t.diagnostic(`son baslangictan ${Date.now() - durum.basladi} ms sonra hepsi birbirini goruyor`);
  for (const m of hepsi) {
    const l = await kartlar(m);
    assert.ok(!eslesmemisKart(l, m), `${m.ad} kendini eslesmemis olarak listelememeli: ${ozet(l)}`);
    const kendi = l.find((k) => k.kendi === true);
    assert.equal(kendi?.id, m.id, `${m.ad} kendi kartinin kimligi`);
  }
  durum.kesif = true;
});

// The panel of `m` pairs with `o`; the person at `o` approves the request
// that shows the same comparison code.
async function eslestir(m, o) {
  const bas = await m.gonder('/api/es/baslat', { adres: `${o.ip}:${PORT}` });
  assert.equal(bas.durum, 200, `${m.ad} /api/es/baslat: ${bas.metin}`);
  assert.equal(bas.json.tamam, true, `${m.ad} /api/es/baslat: ${bas.metin}`);
  assert.match(bas.json.kod, /^\d{4}$/, `karsilastirma kodu: ${bas.metin}`);
  assert.equal(bas.json.adres, `${o.ip}:${PORT}`);

  // m waits for the decision while o's person looks at the request.
  const beklenen = m.gonder('/api/es/bekle', { id: bas.json.id }, { sure: 40000 });
  const istek = await kosulBekle(async () => {
    const y = await o.al('/api/eslesme');
    return (y.json?.bekleyen || []).find((i) => i.id === bas.json.id);
  }, { ne: `${o.ad} onay listesinde ${bas.json.id}` });
  assert.equal(istek.tur, 'makine', `${o.ad}'deki istegin turu: ${JSON.stringify(istek)}`);
  assert.equal(istek.kod, bas.json.kod, 'iki tarafta ayni kod');
  assert.equal(istek.ip, m.ip, `istek ${m.ad} adresinden`);
  assert.equal(istek.ad, m.makineAdi, `istekte ${m.ad} adi`);

  const karar = await o.gonder('/api/eslesme/karar', { id: istek.id, onay: true });
  assert.equal(karar.durum, 200, `${o.ad} karar: ${karar.metin}`);
  assert.deepEqual([karar.json.tamam, karar.json.onay, karar.json.tur], [true, true, 'makine'], karar.metin);

  const sonuc = await beklenen;
  assert.equal(sonuc.durum, 200, `${m.ad} /api/es/bekle: ${sonuc.metin}`);
  assert.deepEqual([sonuc.json.durum, sonuc.json.ad], ['onaylandi', o.makineAdi], `${m.ad} /api/es/bekle: ${sonuc.metin}`);

  for (const [x, y] of [[m, o], [o, m]]) {
    const c = await x.al('/api/esler');
    const kayit = (c.json?.makineler || []).find((k) => k.id === y.id);
    assert.ok(kayit, `${x.ad} /api/esler ${y.ad} (${y.id}) icermeli: ${c.metin}`);
    assert.deepEqual([kayit.ip, kayit.port, kayit.ad], [y.ip, PORT, y.makineAdi], `${x.ad} defterinde ${y.ad}`);
    assert.ok(!('gizli' in kayit), `${x.ad} /api/esler gizli vermemeli`);
  }
}

adim('eslesme: A panelden B ile eslesir, B onaylar', [], async () => {
  await eslestir(A, B);
  durum.ab = true;
});

adim('katilim: C, A\'nin verdigi kodla onaysiz eslesir', [], async () => {
  const kod = await A.gonder('/api/katilim', { sure: 600, adet: 3 });
  assert.equal(kod.durum, 200, `A /api/katilim: ${kod.metin}`);
  assert.equal(kod.json.durum?.acik, true, `A /api/katilim: ${kod.metin}`);
  const metin = kod.json.durum.kod;
  assert.match(metin, /^[A-HJ-NP-Z2-9]{4}(-[A-HJ-NP-Z2-9]{4}){4}$/, 'kodun bicimi');

  const esMi = async (m, o) => ((await m.al('/api/esler')).json?.makineler || []).some((k) => k.id === o.id);

  // A code that is not A's: refused, C starts all the same, nothing is paired or spent.
  const yanlis = metin === 'AAAA-AAAA-AAAA-AAAA-AAAA' ? 'BBBB-BBBB-BBBB-BBBB-BBBB' : 'AAAA-AAAA-AAAA-AAAA-AAAA';
  await C.durdur();
  await C.baslat(['--katil', `${yanlis}@${A.ip}:${PORT}`]);
  assert.match(C.cikti, / {2}! Katilim basarisiz \(.*403.*\)/, `C konsolunda ret satiri:\n${C.cikti}`);
  assert.ok(!(await esMi(A, C)) && !(await esMi(C, A)), 'yanlis kodla eslesme olmamali');
  assert.equal((await A.al('/api/katilim')).json?.kalan, 3, 'yanlis kod kullanim harcamamali');

  await C.durdur();
  await C.baslat(['--katil', `${metin}@${A.ip}:${PORT}`]);
  durum.katildi = Date.now();
  assert.match(C.cikti, / {2}\+ Katilim tamam: Makine A ile eslesildi\n/, `C konsolunda katilim satiri:\n${C.cikti}`);
  for (const [m, o] of [[A, C], [C, A]])
    await kosulBekle(() => esMi(m, o), { ne: `${m.ad} /api/esler icinde ${o.ad}` });
  // Nobody at A was asked.
  const bekleyen = await A.al('/api/eslesme');
  assert.deepEqual(bekleyen.json?.bekleyen, [], `A onay listesi bos olmali: ${bekleyen.metin}`);
  const kalan = await A.al('/api/katilim');
  assert.equal(kalan.json?.kalan, 2, `bir kullanim harcanmali: ${kalan.metin}`);
  durum.ac = true;
});

adim('ekran: B\'ye kayitli ekran A\'nin listesinde gorunur', ['ab'], async () => {
  const kayit = await B.gonder('/api/kayit', { id: EKRAN, ad: 'Toplanti TV', ev: true });
  assert.equal(kayit.durum, 200, `B /api/kayit: ${kayit.metin}`);
  assert.equal(kayit.json.id, EKRAN);
  assert.equal(kayit.json.makine?.id, B.id, 'kaydi B yanitlar');
  durum.ekranSurum = kayit.json.surum;
  // The answer hands the screen a ticket for every machine paired with B.
  durum.biletA = (kayit.json.esler || []).find((e) => e.id === A.id)?.bilet;
  assert.ok(durum.biletA, `kayit yaniti A icin bilet tasimali: ${kayit.metin}`);

  const kart = await listeBekle(A, `${EKRAN} ekran karti`, (l) => l.find((k) => k.id === EKRAN));
  assert.equal(kart.tip, 'ekran');
  assert.equal(kart.ad, 'Toplanti TV');
  assert.equal(kart.sahip, `${B.ip}:${PORT}`, 'ekranin sahibi B');
  durum.ekran = true;
});

adim('yansitma: A kendi ekranini B\'deki ekrana yansitir, ekran onaylar ve MJPEG alir; durdurma sorulmaz', ['ekran'], async () => {
  const y = await A.gonder('/api/yansit', { hedefler: [EKRAN], kaynak: A.id });
  assert.equal(y.durum, 200, `A /api/yansit: ${y.metin}`);
  assert.equal(y.json.tamam, true, `A /api/yansit: ${y.metin}`);
  assert.equal(y.json.mesaj, 'Onay bekleniyor', `A /api/yansit: ${y.metin}`);

  // The screen's long poll hands it the request, then the assignment.
  const atama = async (surum) => {
    const r = await B.al(`/api/atama?id=${EKRAN}&surum=${surum}`, { sure: 30000 });
    assert.equal(r.durum, 200, `B /api/atama: ${r.metin}`);
    return r.json;
  };
  const istekli = await atama(durum.ekranSurum);
  assert.ok(istekli.istek, `ekranin bekleyen istegi olmali: ${JSON.stringify(istekli)}`);
  assert.equal(istekli.istek.kaynak, A.id);

  const karar = await B.gonder('/api/yayin/karar', { hedef: EKRAN, id: istekli.istek.id, onay: true });
  assert.equal(karar.durum, 200, `B /api/yayin/karar: ${karar.metin}`);
  assert.deepEqual([karar.json.tamam, karar.json.onay], [true, true], karar.metin);

  const atanan = await atama(istekli.surum);
  assert.equal(atanan.kaynak, A.id, `ekran A'yi gostermeli: ${JSON.stringify(atanan)}`);
  assert.equal(atanan.istek, null);
  const akis = new URL(atanan.url);
  assert.equal(`${akis.host}${akis.pathname}`, `${A.ip}:${PORT}/stream.mjpg`, `akis adresi: ${atanan.url}`);
  assert.ok(akis.searchParams.get('bilet'), 'akis adresi bilet tasimali');

  // The screen lives in B's namespace and fetches A's stream from there.
  const oku = await nsBetik(B.ns, 'akis_oku.mjs', [atanan.url]).sonuc;
  const s = JSON.parse(oku.cikti.trim() || '{}');
  assert.equal(s.durum, 200, `B'den akis: ${oku.cikti}${oku.hata}`);
  assert.match(s.tur, /^multipart\/x-mixed-replace;\s*boundary=/, `akis turu: ${oku.cikti}`);
  assert.equal(s.parca_tur, 'image/jpeg', `ilk parca: ${oku.cikti}`);
  assert.equal(s.bas, 'ffd8', `JPEG FF D8 ile baslamali: ${oku.cikti}`);
  assert.equal(s.son, 'ffd9', `JPEG FF D9 ile bitmeli: ${oku.cikti}`);
  durum.yansitma = true;

  // A stop is applied at once, without asking the screen.
  const dur = await A.gonder('/api/yansit', { hedefler: [EKRAN] });
  assert.deepEqual([dur.durum, dur.json?.tamam, dur.json?.mesaj], [200, true, 'Durduruldu'], `A durdurma: ${dur.metin}`);
  const bos = await atama(atanan.surum);
  assert.deepEqual([bos.kaynak, bos.url, bos.istek], [null, '', null], `ekran bos kalmali: ${JSON.stringify(bos)}`);
});

// A screen of B registers at A too, as the watch page does, with the ticket
// that B's registration answer carried for A (no cookie of A's). The ticket
// names that screen and A: it registers no other screen at A, hands out no
// tickets of its own, and opens nothing at C.
const BILETLI = 'ekran-cok-bilet';
async function biletAl() {
  const k = await B.gonder('/api/kayit', { id: BILETLI, ad: 'Biletli TV' });
  assert.equal(k.durum, 200, `B /api/kayit: ${k.metin}`);
  const bilet = (k.json.esler || []).find((e) => e.id === A.id)?.bilet;
  assert.ok(bilet, `kayit yaniti A icin bilet tasimali: ${k.metin}`);
  return bilet;
}
async function biletleKaydol(m, bilet, id = BILETLI) {
  return m.istek('POST', `/api/kayit?bilet=${encodeURIComponent(bilet)}`, { id, ad: 'Biletli TV' }, { cerezsiz: true });
}

adim('yeniden eslesme: A ile B yine eslesince yeni bir sir gelir; eski biletler gecmez, yenileri gecer', ['ekran'], async () => {
  const bilet = await biletAl();
  const once = await biletleKaydol(A, bilet);
  assert.equal(once.durum, 200, `B'nin verdigi biletle A'ya kayit: ${once.metin}`);
  assert.deepEqual(once.json.esler, [], `biletle kayit bilet almamali: ${once.metin}`);
  const baska = await biletleKaydol(A, bilet, 'ekran-cok-baska');
  assert.equal(baska.durum, 403, `bilet baska ekrani kaydetmemeli: ${baska.metin}`);
  const cde = await biletleKaydol(C, bilet);
  assert.equal(cde.durum, 401, `A icin bilet C'de gecmemeli: ${cde.metin}`);
  await eslestir(A, B);
  // A repeat pairing never hands out the secret already in the book.
  const sonra = await biletleKaydol(A, bilet);
  assert.equal(sonra.durum, 401, `eski sirla imzali bilet reddedilmeli: ${sonra.metin}`);
  const yeni = await biletleKaydol(A, await biletAl());
  assert.equal(yeni.durum, 200, `yeni sirla imzali biletle A'ya kayit: ${yeni.metin}`);
});

adim('ayrilma: B eslesmeyi kaldirinca A, B\'yi dusen eslesmemis olarak gorur', ['ab'], async () => {
  const y = await B.gonder('/api/es/kaldir', { id: A.id });
  assert.equal(y.durum, 200, `B /api/es/kaldir: ${y.metin}`);
  assert.deepEqual([y.json.tamam, y.json.mesaj], [true, 'Eşleşme kaldırıldı'], y.metin);
  const yine = await B.gonder('/api/es/kaldir', { id: A.id });
  assert.deepEqual([yine.json?.tamam, yine.json?.mesaj], [false, 'Bu makine listede yok'], yine.metin);

  const kart = await listeBekle(A, 'B dusen eslesmemis', (l) => {
    const k = eslesmemisKart(l, B);
    return k && k.dusen === true ? k : null;
  });
  assert.equal(kart.tip, 'eslesmemis');
  assert.equal(kart.ad, B.makineAdi, 'dusen kartin adi defterden');
  assert.ok(!(await kartlar(A)).some((k) => k.id === EKRAN), 'B\'nin ekrani A\'nin listesinden cikmali');
  // Unpairing is one-sided: to B, A is now only a machine heard on the network.
  await listeBekle(B, 'A eslesmemis (dusen false)', (l) => eslesmemisKart(l, A)?.dusen === false);
});

adim('uyandirma: kapanan C, A\'da cevrimdisi ve uyandirilabilir; paket C\'nin agina ulasir', ['ac'], async (t) => {
  const mac = C.mac.toUpperCase();
  // A learns C's hardware address while C is on.
  let esler = '';
  await kosulBekle(async () => {
    const y = await A.al('/api/esler');
    esler = y.metin;
    return (y.json?.makineler || []).find((k) => k.id === C.id)?.mac === mac;
  }, { ne: `A defterinde C'nin MAC adresi ${mac}`, sure: 15000, son: () => `A /api/esler: ${esler}` });
  t.diagnostic(`C katildiktan ${Date.now() - durum.katildi} ms sonra A, C'nin MAC adresini biliyor`);

  await C.oldur();
  const kart = await listeBekle(A, 'C cevrimdisi', (l) => l.find((k) => k.id === `yok:${C.ip}:${PORT}`));
  assert.deepEqual(
    [kart.tip, kart.cevrimdisi, kart.es_id, kart.uyandirilabilir, kart.ad, kart.ip, kart.port],
    ['pc', true, C.id, true, C.makineAdi, C.ip, 0], `C'nin karti: ${JSON.stringify(kart)}`);

  dinleyici = nsBetik(C.ns, 'wol_dinle.mjs', ['9'], { sure: 30000 });
  await kosulBekle(() => dinleyici.cikti().startsWith('hazir\n'), { ne: 'C agindaki UDP 9 dinleyicisi' });
  const y = await A.gonder('/api/istasyon/uyandir', { hedef: C.id });
  assert.equal(y.durum, 200, `A /api/istasyon/uyandir: ${y.metin}`);
  assert.deepEqual([y.json.tamam, y.json.mesaj], [true, 'Uyandırma paketi gönderildi; açılması birkaç saniye sürebilir'],
    `A /api/istasyon/uyandir: ${y.metin}`);

  const beklenen = 'ff'.repeat(6) + C.mac.replaceAll(':', '').toLowerCase().repeat(16);
  // Besides magic packets, A may send C's port 9 the one zero byte with which
  // it provokes an address lookup; that one is not a wake-up.
  const paket = await kosulBekle(() => dinleyici.cikti().split('\n').slice(1).filter(Boolean)
    .map((s) => JSON.parse(s)).find((p) => p.kimden === A.ip && p.hex !== '00'),
  { ne: 'A\'dan sihirli paket', sure: 5000, son: () => dinleyici.cikti() });
  assert.equal(paket.boy, 102, 'sihirli paket 102 bayt');
  assert.equal(paket.hex, beklenen, 'sihirli paket: 6 x FF ve C\'nin MAC adresi 16 kez');
});

adim('kapanis: A ve B, Ctrl+C ile 10 s icinde 0 koduyla kapanir', [], async () => {
  for (const m of [A, B]) {
    const s = await m.durdur();
    assert.deepEqual(s, { kod: 0, sinyal: null, zorla: false }, `${m.ad} kapanisi:\n${m.kuyruk()}`);
  }
});
