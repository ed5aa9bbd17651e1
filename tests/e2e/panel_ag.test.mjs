// The panel's view of the whole installation: machines with what is attached
// to them, pairing, waking, the paired-machine list and the enrolment code.
// The program serves the real panel; the answers about other machines come
// from a stand-in installation, so every state a machine can be in is shown
// without a room full of computers. The last two tests run a second real
// program: one pairs by comparing the code, the other joins with an enrolment code.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { dunya, kosulBekle, bosPort, programBaslat, veriKlasoru, girisliSayfa } from './ortam.mjs';

const d = dunya();
let panel;

const KENDI = 'aaaa00000001';
const B = 'bbbb00000002';

// The stand-in installation: this machine with a screen; a paired machine B
// with a screen whose name carries markup and a guest; a machine that is
// off and can be woken, one that cannot; a machine seen on the network and
// one whose pairing lapsed.
function kurulum() {
  const ortak = { ekran: '', kaynak: null, kaynak_ad: '', kendi: false, cevrimdisi: false };
  return [
    { ...ortak, id: KENDI, ad: 'Öğretmen PC', tip: 'pc', ip: '192.168.1.5', port: 8420, ekran: '1280x720',
      onizleme: '/anlik.jpg', sahip: `127.0.0.1:${d.port}`, kendi: true, elle: false, bekleyen: null },
    { ...ortak, id: 'tv-salon', ad: 'Salon TV', tip: 'ekran', ip: '10.0.0.21', sahip: `127.0.0.1:${d.port}`,
      uzerinde: 'Öğretmen PC', bekleyen: null },
    { ...ortak, id: B, ad: 'Sınıf PC 2', tip: 'pc', ip: '192.168.1.20', port: 8420,
      onizleme: 'http://127.0.0.1:1/anlik.jpg', sahip: '127.0.0.2:8420', elle: true, bekleyen: null },
    { ...ortak, id: 'm-b', ad: 'Ayşe', tip: 'misafir', ip: '10.0.1.40', sahip: '127.0.0.2:8420', uzerinde: 'Sınıf PC 2' },
    { ...ortak, id: 'tv-b', ad: '<b>Koridor</b> TV', tip: 'ekran', ip: '10.0.1.21', sahip: '127.0.0.2:8420',
      kaynak: B, kaynak_ad: 'Sınıf PC 2', uzerinde: 'Sınıf PC 2', bekleyen: null },
    { ...ortak, id: 'yok:192.168.1.30:8420', es_id: 'cccc00000003', ad: 'Depo PC', tip: 'pc', ip: '192.168.1.30',
      port: 0, sahip: '192.168.1.30:8420', cevrimdisi: true, uyandirilabilir: true, elle: false },
    { ...ortak, id: 'yok:192.168.1.31:8420', es_id: 'dddd00000004', ad: 'Eski PC', tip: 'pc', ip: '192.168.1.31',
      port: 0, sahip: '192.168.1.31:8420', cevrimdisi: true, uyandirilabilir: false, elle: false },
    { ...ortak, id: 'es:192.168.1.40:8420', ad: 'Yeni PC', tip: 'eslesmemis', ip: '192.168.1.40', port: 8420,
      adres: '192.168.1.40:8420', sahip: '192.168.1.40:8420', elle: false, dusen: false },
    { ...ortak, id: 'es:192.168.1.41:8420', ad: 'Kopuk PC', tip: 'eslesmemis', ip: '192.168.1.41', port: 8420,
      adres: '192.168.1.41:8420', sahip: '192.168.1.41:8420', elle: false, dusen: true },
  ];
}

// The answers of the stand-in: one handler per route, every call recorded.
let cihazListesi = kurulum();
const cagrilar = [];
const yanitlar = {};
function cagrilari(yol) { return cagrilar.filter((c) => c.yol === yol).map((c) => c.govde); }

async function sahteKur(sayfa) {
  const yollar = ['/api/cihazlar', '/api/esler', '/api/es/baslat', '/api/es/bekle', '/api/es/kaldir',
    '/api/istasyon/uyandir', '/api/katilim'];
  await sayfa.route((url) => yollar.includes(new URL(url).pathname), async (route) => {
    const istek = route.request();
    const yol = new URL(istek.url()).pathname;
    const govde = istek.method() === 'POST' ? JSON.parse(istek.postData() || 'null') : undefined;
    cagrilar.push({ yol, govde });
    const y = yol === '/api/cihazlar'
      ? { json: { kendi: KENDI, cihazlar: cihazListesi, kontrol: { acik: false } } }
      : await yanitlar[yol](govde);
    await route.fulfill({ status: y.durum || 200, json: y.json });
  });
}

before(async () => {
  await d.kur();
  yanitlar['/api/esler'] = () => ({ json: { makineler: [] } });
  yanitlar['/api/katilim'] = () => ({ json: { acik: false } });
  const baglam = await d.tarayici.newContext({ locale: 'tr-TR', viewport: { width: 1280, height: 900 } });
  panel = await baglam.newPage();
  await sahteKur(panel);
  await panel.goto(d.program.adres + '/panel');
  await panel.waitForURL(/\/giris\?sonra=/);
  await panel.fill('#pin', d.program.pin);
  await panel.click('#giris');
  await panel.waitForURL(d.program.adres + '/panel');
  await panel.waitForSelector(`article.cihaz[data-id="${B}"]`);
});

after(() => d.kapat());

// With PANEL_GORUNTU naming a folder, the tests leave screenshots there to look at.
async function goruntu(sayfa, ad) {
  if (process.env.PANEL_GORUNTU) await sayfa.screenshot({ path: `${process.env.PANEL_GORUNTU}/${ad}.png`, fullPage: true });
}

const kart = (id) => panel.locator(`article.cihaz[data-id="${id}"]`);
const metin = async (yer) => ((await yer.textContent()) || '').trim();

async function metinBekle(yer, beklenen, ne) {
  await kosulBekle(async () => (await yer.count()) && (await metin(yer)) === beklenen,
    { ne: `${ne}: "${beklenen}"` });
}

// Each machine group lists its machine first, then what is attached to it.
function gruplar() {
  return panel.evaluate(() => Array.from(document.querySelectorAll('#cihaz-liste > .makine')).map((g) =>
    Array.from(g.querySelectorAll('article.cihaz')).map((k) => k.getAttribute('data-id'))));
}

test('her makine kendi ekranlari, misafirleri ve durumuyla birlikte gosterilir', async () => {
  assert.deepEqual(await gruplar(), [
    [KENDI, 'tv-salon'],
    [B, 'm-b', 'tv-b'],
    ['yok:192.168.1.30:8420'],
    ['yok:192.168.1.31:8420'],
    ['es:192.168.1.40:8420'],
    ['es:192.168.1.41:8420'],
  ]);

  const durumlar = [
    // card, badge (empty: none), wake, pair button text (empty: none), can be a source, can be a target
    [KENDI, '', false, '', true, false],
    [B, 'Eşleşmiş, ulaşılabilir', false, '', false, true],
    ['m-b', '', false, '', true, false],
    ['tv-b', '', false, '', false, true],
    ['yok:192.168.1.30:8420', 'Çevrim dışı', true, '', false, false],
    ['yok:192.168.1.31:8420', 'Çevrim dışı', false, '', false, false],
    ['es:192.168.1.40:8420', 'Eşleşmemiş', false, 'Eşleş', false, false],
    ['es:192.168.1.41:8420', 'Eşleşme düştü', false, 'Yeniden eşleş', false, false],
  ];
  for (const [id, rozet, uyandir, esles, kaynak, hedef] of durumlar) {
    const k = kart(id);
    assert.equal(await k.locator('.rozet').isVisible() ? await metin(k.locator('.rozet')) : '', rozet, id);
    assert.equal(await k.locator('button.uyandir').isVisible(), uyandir, `${id} uyandir`);
    assert.equal(await k.locator('button.eslestir').isVisible() ? await metin(k.locator('button.eslestir')) : '',
      esles, `${id} eslestir`);
    assert.equal(await k.locator('.kaynak-secenek').isVisible(), kaynak, `${id} kaynak`);
    assert.equal(await k.locator('.hedef-secenek').isVisible(), hedef, `${id} hedef`);
  }
  // Only the manually added machine offers to leave the manual list.
  assert.ok(await kart(B).locator('button.elle-sil').isVisible());
  assert.equal(await kart('yok:192.168.1.30:8420').locator('button.elle-sil').isVisible(), false);

  // This machine's picture shows; a machine whose picture cannot be had shows no empty frame.
  await kart(KENDI).locator('.onizleme img').waitFor();
  assert.ok(await kart(KENDI).locator('.onizleme').isVisible());
  assert.ok(await kart(B).locator('.onizleme').isHidden());

  // A name from another machine is text, never markup.
  assert.equal(await metin(kart('tv-b').locator('.ad')), '<b>Koridor</b> TV');
  assert.equal(await kart('tv-b').locator('.ad b').count(), 0);
  assert.equal(await metin(kart('tv-b').locator('.gosterilen .deger')), 'Sınıf PC 2');
});

test('liste yenilenince kartlar yerinde guncellenir; odak ve secimler kalir', async () => {
  await kart('tv-b').locator('input.hedef').check();
  await panel.evaluate(() => {
    document.querySelector('article.cihaz[data-id="tv-b"]').isaret = 'ayni';
    document.querySelector('article.cihaz[data-id="tv-b"]').closest('.makine').isaret = 'ayni';
  });
  const uyandir = kart('yok:192.168.1.30:8420').locator('button.uyandir');
  await uyandir.focus();

  const yeni = kurulum().filter((c) => c.id !== 'yok:192.168.1.31:8420');
  yeni.find((c) => c.id === 'tv-b').kaynak_ad = 'Ayşe';
  yeni.splice(2, 0, { id: 'tv-ikinci', ad: 'Projeksiyon', tip: 'ekran', ip: '10.0.0.22', ekran: '', kaynak: null,
    kaynak_ad: '', sahip: `127.0.0.1:${d.port}`, kendi: false, cevrimdisi: false, bekleyen: null });
  cihazListesi = yeni;
  await kart('tv-ikinci').waitFor();

  assert.deepEqual(await gruplar(), [
    [KENDI, 'tv-salon', 'tv-ikinci'],
    [B, 'm-b', 'tv-b'],
    ['yok:192.168.1.30:8420'],
    ['es:192.168.1.40:8420'],
    ['es:192.168.1.41:8420'],
  ]);
  assert.equal(await metin(kart('tv-b').locator('.gosterilen .deger')), 'Ayşe');
  assert.deepEqual(await panel.evaluate(() => {
    const k = document.querySelector('article.cihaz[data-id="tv-b"]');
    return [k.isaret, k.closest('.makine').isaret, document.activeElement.className];
  }), ['ayni', 'ayni', 'uyandir']);
  assert.ok(await kart('tv-b').locator('input.hedef').isChecked());
  await kart('tv-b').locator('input.hedef').uncheck();
  cihazListesi = kurulum();
  await kart('yok:192.168.1.31:8420').waitFor();
});

test('kapali makine uyandirilir; cevap karttaki mesajda gorunur', async () => {
  const durumlar = [
    [{ json: { tamam: true, mesaj: 'Uyandırma paketi gönderildi; açılması birkaç saniye sürebilir', sonuclar: [] } },
      'Uyandırma paketi gönderildi; açılması birkaç saniye sürebilir', 'iyi'],
    [{ json: { tamam: false, mesaj: 'Bu makinenin MAC adresi bilinmiyor', sonuclar: [] } },
      'Bu makinenin MAC adresi bilinmiyor', 'hata'],
    [{ durum: 401, json: { hata: 'yetki yok' } }, 'Uyandırmak için PIN ile giriş yapın.', 'hata'],
  ];
  const k = kart('yok:192.168.1.30:8420');
  for (const [yanit, beklenen, tur] of durumlar) {
    const once = cagrilari('/api/istasyon/uyandir').length;
    yanitlar['/api/istasyon/uyandir'] = () => yanit;
    await k.locator('button.uyandir').click();
    await metinBekle(k.locator('.sonuc'), beklenen, 'uyandirma');
    assert.match(await k.locator('.sonuc').getAttribute('class'), new RegExp(`\\b${tur}\\b`));
    assert.deepEqual(cagrilari('/api/istasyon/uyandir').slice(once), [{ hedef: 'cccc00000003' }]);
  }
});

// The approver's decision is held back until the test has seen the code.
function eslesmeSahnesi(baslat, sonlar) {
  let birak;
  const serbest = new Promise((r) => (birak = r));
  const bekleYanitlari = [...sonlar];
  yanitlar['/api/es/baslat'] = () => baslat;
  yanitlar['/api/es/bekle'] = async () => {
    await serbest;
    return bekleYanitlari.length > 1 ? bekleYanitlari.shift() : bekleYanitlari[0];
  };
  return birak;
}

test('eslesme: kod buyuk gosterilir, karar gelene kadar beklenir, son durum yazilir', async () => {
  const basladi = { json: { tamam: true, id: 'r-1', kod: '4821 0937', adres: '192.168.1.40:8420' } };
  const bekliyor = { json: { tamam: true, durum: 'bekliyor', ad: '' } };
  const durumlar = [
    ['onaylandi', basladi, [bekliyor, { json: { tamam: true, durum: 'onaylandi', ad: 'Yeni PC' } }],
      'Yeni PC ile eşleşildi', 'iyi'],
    ['reddedildi', basladi, [{ json: { tamam: true, durum: 'reddedildi', ad: '' } }],
      'Öteki bilgisayar eşleşmeyi reddetti.', 'hata'],
    ['dustu', basladi, [{ json: { tamam: true, durum: 'dustu', ad: '' } }],
      'Eşleşme isteğinin süresi doldu. Yeniden deneyin.', 'hata'],
    ['bekle 502', basladi, [{ durum: 502, json: { tamam: false, mesaj: 'Öteki bilgisayar yanıt vermedi' } }],
      'Öteki bilgisayar yanıt vermedi', 'hata'],
  ];
  const k = kart('es:192.168.1.41:8420');
  for (const [ne, baslat, sonlar, beklenen, tur] of durumlar) {
    const bekleOnce = cagrilari('/api/es/bekle').length;
    const baslatOnce = cagrilari('/api/es/baslat').length;
    const birak = eslesmeSahnesi(baslat, sonlar);
    await k.locator('button.eslestir').click();
    await k.locator('.eslesme').waitFor({ state: 'visible' });
    assert.equal(await metin(k.locator('.eslesme-kod')), '4821 0937', ne);
    assert.match(await metin(k.locator('.eslesme-not')), /Öteki bilgisayarda aynı kod görünür/);
    const boy = await k.locator('.eslesme-kod').evaluate((e) => parseFloat(getComputedStyle(e).fontSize));
    assert.ok(boy >= 32, `${ne}: kod buyuk (${boy}px)`);
    assert.ok(await k.locator('button.eslestir').isDisabled(), `${ne}: ikinci eslesme baslamaz`);
    birak();
    await metinBekle(panel.locator('#cihaz-mesaj'), beklenen, ne);
    assert.match(await panel.locator('#cihaz-mesaj').getAttribute('class'), new RegExp(`\\b${tur}\\b`));
    await k.locator('.eslesme').waitFor({ state: 'hidden' });
    assert.deepEqual(cagrilari('/api/es/baslat').slice(baslatOnce), [{ adres: '192.168.1.41:8420' }], ne);
    const bekleler = cagrilari('/api/es/bekle').slice(bekleOnce);
    assert.equal(bekleler.length, sonlar.length, `${ne}: bekliyor oldukca yeniden sorulur`);
    assert.ok(bekleler.every((g) => g.id === 'r-1'), ne);
    await kosulBekle(async () => !(await k.locator('button.eslestir').isDisabled()), { ne: `${ne}: dugme` });
  }

  // A handshake that cannot start shows why and no code.
  const bekleOnce = cagrilari('/api/es/bekle').length;
  yanitlar['/api/es/baslat'] = () => ({ durum: 502, json: { tamam: false, mesaj: 'Bağlantı kurulamadı' } });
  await kart('es:192.168.1.40:8420').locator('button.eslestir').click();
  await metinBekle(kart('es:192.168.1.40:8420').locator('.sonuc'), 'Bağlantı kurulamadı', 'baslat 502');
  assert.ok(await kart('es:192.168.1.40:8420').locator('.eslesme').isHidden());
  assert.equal(cagrilari('/api/es/bekle').length, bekleOnce);
});

test('adresle eslesme ve eslesmis makineler listesi: adlar metin, kaldirma once sorar', async () => {
  let makineler = [
    { id: B, ad: 'Sınıf PC 2', ip: '192.168.1.20', port: 8420, zaman: 1765000000, mac: 'aa:bb:cc:dd:ee:ff' },
    { id: 'eeee00000005', ad: '<img src=x onerror="window.kotu=1">', ip: '192.168.1.21', port: 8420, zaman: 1765000100, mac: '' },
  ];
  yanitlar['/api/esler'] = () => ({ json: { makineler } });

  const birak = eslesmeSahnesi({ json: { tamam: true, id: 'r-2', kod: '1111 2222', adres: '192.168.1.50:8420' } },
    [{ json: { tamam: true, durum: 'onaylandi', ad: 'Uzak PC' } }]);
  await panel.fill('#es-adres', ' 192.168.1.50 ');
  await panel.click('#es-eslestir');
  await panel.locator('#es-form-eslesme').waitFor({ state: 'visible' });
  assert.equal(await metin(panel.locator('#es-form-eslesme .eslesme-kod')), '1111 2222');
  birak();
  await metinBekle(panel.locator('#es-form-mesaj'), 'Uzak PC ile eşleşildi', 'adresle eslesme');
  assert.deepEqual(cagrilari('/api/es/baslat').at(-1), { adres: '192.168.1.50' });

  // The list is asked again after a pairing.
  const satir = (id) => panel.locator(`#es-liste li.es[data-id="${id}"]`);
  await satir('eeee00000005').waitFor();
  assert.equal(await metin(satir(B).locator('.ad')), 'Sınıf PC 2');
  assert.equal(await metin(satir(B).locator('.es-adr .deger')), '192.168.1.20:8420');
  assert.equal(await metin(satir(B).locator('.es-mac .deger')), 'aa:bb:cc:dd:ee:ff');
  assert.ok(await satir(B).locator('.es-zaman').isVisible());
  assert.equal(await metin(satir('eeee00000005').locator('.ad')), '<img src=x onerror="window.kotu=1">');
  assert.ok(await satir('eeee00000005').locator('.es-mac').isHidden(), 'bilinmeyen MAC gosterilmez');
  assert.equal(await panel.evaluate(() => window.kotu), undefined);

  yanitlar['/api/es/kaldir'] = () => {
    makineler = makineler.filter((m) => m.id !== B);
    return { json: { tamam: true, mesaj: 'Eşleşme kaldırıldı' } };
  };
  const sorular = [];
  let kabul = false;
  const pencere = (dialog) => { sorular.push(dialog.message()); return kabul ? dialog.accept() : dialog.dismiss(); };
  panel.on('dialog', pencere);
  try {
    await satir(B).locator('button.kaldir').click();
    await kosulBekle(() => sorular.length === 1, { ne: 'soru' });
    assert.match(sorular[0], /“Sınıf PC 2” ile eşleşme kaldırılsın mı\?/);
    assert.equal(cagrilari('/api/es/kaldir').length, 0, 'vazgecince bir sey gonderilmez');
    kabul = true;
    await satir(B).locator('button.kaldir').click();
    await metinBekle(panel.locator('#es-mesaj'), 'Eşleşme kaldırıldı', 'kaldirma');
    assert.deepEqual(cagrilari('/api/es/kaldir'), [{ id: B }]);
    await satir(B).waitFor({ state: 'detached' });
  } finally {
    panel.off('dialog', pencere);
  }
});

test('elle eklenen adres: program adresi ayiklar, karttaki dugme listeden cikarir', async () => {
  const mesaj = panel.locator('#es-form-mesaj');
  await panel.fill('#es-adres', 'bozuk adres!');
  await panel.click('#es-ekle');
  await metinBekle(mesaj, 'Geçerli bir IP adresi yazın', 'gecersiz adres');
  assert.match(await mesaj.getAttribute('class'), /\bhata\b/);
  assert.equal(await panel.inputValue('#es-adres'), 'bozuk adres!', 'yazilan kalir');

  await panel.fill('#es-adres', 'http://127.0.0.2:8420/');
  await panel.click('#es-ekle');
  await metinBekle(mesaj, '127.0.0.2:8420 eklendi', 'eklendi');
  assert.equal(await panel.inputValue('#es-adres'), '');

  const sonuc = kart(B).locator('.sonuc');
  await kart(B).locator('button.elle-sil').click();
  await metinBekle(sonuc, 'Listeden çıkarıldı', 'cikarildi');
  await kart(B).locator('button.elle-sil').click();
  await metinBekle(sonuc, 'Bu adres listede yok', 'ikinci kez');
});

test('katilim kodu: yonetici kodu, kalani ve komutu gorur; uretir ve iptal eder', async () => {
  yanitlar['/api/katilim'] = (govde) => {
    if (!govde) return { json: { acik: true, kod: 'ABCD-EFGH-JKLM-NPQR-STUV', kalan: 12, kalan_sure: 3599 } };
    if (govde.iptal) return { json: { tamam: true, durum: { acik: false } } };
    return { json: { tamam: true, durum: { acik: true, kod: 'WXYZ-2345-6789-ABCD-EFGH', kalan: govde.adet, kalan_sure: govde.sure } } };
  };
  await panel.reload();
  await panel.locator('#katilim').waitFor({ state: 'visible' });
  await metinBekle(panel.locator('#katilim-kod'), 'ABCD-EFGH-JKLM-NPQR-STUV', 'kod');
  assert.equal(await metin(panel.locator('#katilim-kalan')), '12');
  assert.match(await metin(panel.locator('#katilim-sure')), /^59 dk \d\d sn$/);
  const konak = (await metin(panel.locator('#izle-adres'))).replace(/^http:\/\//, '');
  assert.equal(await metin(panel.locator('#katilim-komut')), `morvanta --katil ABCD-EFGH-JKLM-NPQR-STUV@${konak}`);
  const boy = await panel.locator('#katilim-kod').evaluate((e) => parseFloat(getComputedStyle(e).fontSize));
  assert.ok(boy >= 32, `kod buyuk (${boy}px)`);

  // Values a person mistypes are refused here, without a request.
  const once = cagrilari('/api/katilim').filter(Boolean).length;
  for (const [dakika, adet, beklenen] of [
    ['0', '5', 'Geçerlilik 1 ile 1440 dakika arasında olmalı.'],
    ['10', '501', 'Bilgisayar sayısı 1 ile 500 arasında olmalı.'],
  ]) {
    await panel.fill('#katilim-dakika', dakika);
    await panel.fill('#katilim-adet', adet);
    await panel.click('#katilim-uret');
    await metinBekle(panel.locator('#katilim-mesaj'), beklenen, 'gecersiz deger');
  }
  assert.equal(cagrilari('/api/katilim').filter(Boolean).length, once);

  await panel.fill('#katilim-dakika', '10');
  await panel.fill('#katilim-adet', '5');
  await panel.click('#katilim-uret');
  await metinBekle(panel.locator('#katilim-kod'), 'WXYZ-2345-6789-ABCD-EFGH', 'yeni kod');
  assert.deepEqual(cagrilari('/api/katilim').filter(Boolean).at(-1), { sure: 600, adet: 5 });
  assert.equal(await metin(panel.locator('#katilim-kalan')), '5');
  assert.match(await metin(panel.locator('#katilim-sure')), /^(10 dk 00|9 dk \d\d) sn$/);

  const kabul = (dialog) => dialog.accept();
  panel.on('dialog', kabul);
  try {
    await panel.click('#katilim-iptal');
    await metinBekle(panel.locator('#katilim-mesaj'), 'Katılım kodu iptal edildi.', 'iptal');
  } finally {
    panel.off('dialog', kabul);
  }
  assert.deepEqual(cagrilari('/api/katilim').filter(Boolean).at(-1), { iptal: true });
  assert.ok(await panel.locator('#katilim-acik').isHidden());
  assert.ok(await panel.locator('#katilim-kapali').isVisible());

  await goruntu(panel, 'katilim');
});

test('yonetici olmayan oturumda katilim bolumu gizlenir', async () => {
  for (const yanit of [{ durum: 401, json: { hata: 'yetki yok' } }, { durum: 403, json: { hata: 'capraz site istegi' } }]) {
    yanitlar['/api/katilim'] = () => yanit;
    const once = cagrilar.length;
    await panel.reload();
    // The answer has been read once the next refresh of the device list has gone out.
    const katilimSirasi = await kosulBekle(() => {
      const i = cagrilar.findIndex((c, n) => n >= once && c.yol === '/api/katilim');
      return i >= 0 ? i + 1 : 0;
    }, { ne: 'katilim sorusu' });
    await kosulBekle(() => cagrilar.some((c, n) => n >= katilimSirasi && c.yol === '/api/cihazlar'),
      { ne: 'sonraki liste' });
    assert.equal(await panel.locator('#katilim').isHidden(), true, `katilim gizli (${yanit.durum})`);
    assert.equal(panel.url(), d.program.adres + '/panel', 'giris sayfasina gidilmez');
  }
});

test('iki gercek makine: panel adresle eslesir, oteki makinede ayni kod onaylanir, sonra eslesme kaldirilir', async () => {
  const veriB = veriKlasoru();
  const portB = await bosPort();
  let b, sayfalar = [];
  try {
    b = await programBaslat({ veri: veriB.yol, port: portB, display: d.ekran.display });
    const panelB = await girisliSayfa(d.tarayici, b, '/panel');
    const onayB = await panelB.context().newPage();
    await onayB.goto(b.adres + '/onay');
    await onayB.waitForSelector('#bos', { state: 'visible' });
    const adB = (await panelB.inputValue('#ad')).trim();
    assert.ok(adB, 'B makinesinin adi');
    const panelA = await girisliSayfa(d.tarayici, d.program, '/panel');
    sayfalar = [panelA, panelB];

    await panelA.fill('#es-adres', `127.0.0.1:${portB}`);
    await panelA.click('#es-eslestir');
    await panelA.locator('#es-form-eslesme').waitFor({ state: 'visible', timeout: 20000 });
    const kod = await metin(panelA.locator('#es-form-eslesme .eslesme-kod'));
    assert.ok(kod, 'panelde karsilastirma kodu');

    // The person at B sees the same code and approves.
    const satir = onayB.locator(`li.istek[data-kod="${kod}"]`);
    await satir.waitFor({ state: 'visible', timeout: 20000 });
    assert.match(await satir.textContent(), /Makine eşleşmesi/);
    await satir.locator('button.onayla').click();

    await metinBekle(panelA.locator('#es-form-mesaj'), `${adB} ile eşleşildi`, 'onay');
    assert.ok(await panelA.locator('#es-form-eslesme').isHidden());
    const es = panelA.locator('#es-liste li.es', { hasText: adB });
    await es.waitFor();
    assert.equal(await metin(es.locator('.es-adr .deger')), `127.0.0.1:${portB}`);

    // B now appears as a paired, reachable machine heading its own group.
    const bKarti = panelA.locator('#cihaz-liste article.cihaz[data-tip="pc"]', { hasText: adB })
      .filter({ has: panelA.locator('.rozet.bagli') });
    await bKarti.waitFor({ timeout: 20000 });
    assert.equal(await metin(bKarti.locator('.rozet')), 'Eşleşmiş, ulaşılabilir');
    // B's picture reaches A's panel and stays on through the refreshes, whose
    // tickets change the address every time.
    const resimVar = (k) => {
      const kutu = k.querySelector('.onizleme'), im = kutu && kutu.querySelector('img');
      return !!im && im.naturalWidth > 0 && !kutu.hidden;
    };
    await kosulBekle(() => bKarti.evaluate(resimVar), { ne: 'B onizlemesi', sure: 20000 });
    const adresler = new Set();
    for (let i = 0; i < 16; i++) {
      assert.ok(await bKarti.evaluate(resimVar), 'onizleme bos kalmaz');
      adresler.add(await bKarti.locator('.onizleme img').getAttribute('src'));
      await panelA.waitForTimeout(500);
    }
    assert.ok(adresler.size > 1, 'onizleme yenilenir');
    await goruntu(panelA, 'iki-makine');

    const kabul = (dialog) => dialog.accept();
    panelA.on('dialog', kabul);
    await es.locator('button.kaldir').click();
    await metinBekle(panelA.locator('#es-mesaj'), 'Eşleşme kaldırıldı', 'kaldirma');
    await es.waitFor({ state: 'detached' });
  } finally {
    for (const s of sayfalar) await s.context().close();
    if (b) await b.durdur();
    veriB.sil();
  }
});

test('gercek katilim kodu: panel kodu uretir, komutla baslayan makine onaysiz eslesir, kod iptal edilir', async () => {
  const veriB = veriKlasoru();
  const portB = await bosPort();
  let b, panelA;
  try {
    panelA = await girisliSayfa(d.tarayici, d.program, '/panel');
    await panelA.locator('#katilim').waitFor({ state: 'visible' });
    await panelA.locator('#katilim-kapali').waitFor({ state: 'visible' });
    const eslerOnce = await panelA.locator('#es-liste li.es').count();

    await panelA.fill('#katilim-dakika', '10');
    await panelA.fill('#katilim-adet', '2');
    await panelA.click('#katilim-uret');
    await metinBekle(panelA.locator('#katilim-mesaj'), 'Katılım kodu üretildi.', 'uretim');
    assert.equal(await metin(panelA.locator('#katilim-kalan')), '2');
    assert.match(await metin(panelA.locator('#katilim-sure')), /^(10 dk 00|9 dk \d\d) sn$/);
    const kod = await metin(panelA.locator('#katilim-kod'));
    assert.match(kod, /^[A-HJ-NP-Z2-9]{4}(-[A-HJ-NP-Z2-9]{4}){4}$/);
    const konak = (await metin(panelA.locator('#izle-adres'))).replace(/^http:\/\//, '');
    assert.equal(await metin(panelA.locator('#katilim-komut')), `morvanta --katil ${kod}@${konak}`);

    // The command as shown, aimed at this machine over loopback.
    b = await programBaslat({ veri: veriB.yol, port: portB, display: d.ekran.display,
      ekArgumanlar: ['--katil', `${kod}@127.0.0.1:${d.port}`] });
    await kosulBekle(() => /Katilim tamam/.test(b.cikti()), { ne: 'katilim', sure: 30000 });

    await panelA.reload();
    await metinBekle(panelA.locator('#katilim-kalan'), '1', 'kalan');
    await kosulBekle(async () => (await panelA.locator('#es-liste li.es').count()) === eslerOnce + 1,
      { ne: 'yeni eslesme listede' });

    const kabul = (dialog) => dialog.accept();
    panelA.on('dialog', kabul);
    await panelA.click('#katilim-iptal');
    await metinBekle(panelA.locator('#katilim-mesaj'), 'Katılım kodu iptal edildi.', 'iptal');
    assert.ok(await panelA.locator('#katilim-kapali').isVisible());
    assert.ok(await panelA.locator('#katilim-acik').isHidden());
  } finally {
    if (panelA) await panelA.context().close();
    if (b) await b.durdur();
    veriB.sil();
  }
});
