// The panel's list of network devices: one row per device with an icon of
// its kind, the name the scan chose and what else is known; while a scan
// runs the list asks again by itself, and "scan again" starts one. The
// program serves the real panel; the scan's answers come from the test, so
// no network is ever scanned.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { dunya, kosulBekle } from './ortam.mjs';

const d = dunya();
let panel;
const cagrilar = [];
let durum = { cihazlar: [], zaman: 0, suruyor: true, bayat: false };

const cihaz = (ip, tur, gorunen, ek = {}) => ({
  ip, mac: '', ad: '', model: '', uretici: '', hizmetler: [], st: [], tur, etiketler: [], gorunen, ...ek,
});
const BULUNAN = [
  cihaz('192.168.1.9', 'yazici', 'Ofis Yazıcısı', { model: 'LaserJet M404', etiketler: ['Yazıcı'] }),
  cihaz('192.168.1.23', 'tv', 'Salon TV', { uretici: 'Samsung Electronics', etiketler: ['Chromecast'] }),
  cihaz('192.168.1.45', 'telefon', '<b>Ayşe</b>-iPhone', { sessizlik: 12 }),
  cihaz('192.168.1.100', 'bilinmiyor', 'Bilinmeyen cihaz'),
  cihaz('192.168.1.1', 'yonlendirici', 'Zyxel modem', { uretici: 'Zyxel' }),
];

before(async () => {
  await d.kur();
  const baglam = await d.tarayici.newContext({ locale: 'tr-TR', viewport: { width: 1280, height: 900 } });
  panel = await baglam.newPage();
  await panel.route((url) => ['/api/agdakiler', '/api/tara'].includes(new URL(url).pathname), async (route) => {
    const yol = new URL(route.request().url()).pathname;
    cagrilar.push({ yol, zaman: Date.now() });
    if (yol === '/api/tara') {
      durum = { ...durum, suruyor: true };
      return route.fulfill({ json: { tamam: true, baslatildi: true } });
    }
    return route.fulfill({ json: durum });
  });
  await panel.goto(d.program.adres + '/panel');
  await panel.waitForURL(/\/giris\?sonra=/);
  await panel.fill('#pin', d.program.pin);
  await panel.click('#giris');
  await panel.waitForURL(d.program.adres + '/panel');
});

after(() => d.kapat());

const satirlar = () => panel.evaluate(() => Array.from(document.querySelectorAll('#ag-liste > li')).map((li) => ({
  tur: li.getAttribute('data-tur'),
  simge: li.querySelector('.ag-simge').textContent,
  ad: li.querySelector('b').textContent,
  alt: li.querySelector('.soluk').textContent,
})));
const sorgular = () => cagrilar.filter((c) => c.yol === '/api/agdakiler').length;

test('tarama surerken liste kendini yeniler, bitince cihazlar turlerinin simgesiyle listelenir', async () => {
  await kosulBekle(async () => (await panel.textContent('#ag-durum')).includes('Taranıyor'), { ne: 'taraniyor' });
  assert.equal(await panel.isHidden('#ag-yok'), true, 'tarama surerken "cihaz yok" denmez');
  const once = sorgular();
  await kosulBekle(async () => sorgular() >= once + 2, { ne: 'tarama surerken yeniden sorulur' });

  durum = { cihazlar: BULUNAN, zaman: 1765756800, suruyor: false, bayat: false };
  await kosulBekle(async () => (await satirlar()).length === 5, { ne: 'bes cihaz' });
  const l = await satirlar();
  assert.deepEqual(l.map((s) => s.ad), BULUNAN.map((c) => c.gorunen), 'sunucunun sirasi, ad metin olarak');
  assert.deepEqual(l.map((s) => s.tur), ['yazici', 'tv', 'telefon', 'bilinmiyor', 'yonlendirici']);
  const simgeler = l.map((s) => s.simge);
  assert.equal(new Set(simgeler).size, 5, `her turun kendi simgesi: ${simgeler.join(' ')}`);
  assert.equal(l[1].alt, 'Televizyon · Samsung Electronics · 192.168.1.23 · Chromecast');
  assert.equal(l[0].alt, 'Yazıcı · LaserJet M404 · 192.168.1.9 · Yazıcı');
  assert.equal(await panel.locator('#ag-liste b', { hasText: '<b>Ayşe</b>-iPhone' }).count(), 1);
  assert.match(await panel.textContent('#ag-durum'), /^Son tarama: /);

  // Finished: no more asking every 2 s.
  const bitince = sorgular();
  await new Promise((r) => setTimeout(r, 3000));
  assert.equal(sorgular(), bitince);
});

test('yeniden tara bir tarama baslatir ve liste yeniden izlenir', async () => {
  await panel.click('#ag-tara');
  await kosulBekle(async () => cagrilar.some((c) => c.yol === '/api/tara'), { ne: 'POST /api/tara' });
  await kosulBekle(async () => (await panel.textContent('#ag-durum')).includes('Taranıyor'), { ne: 'taraniyor' });
  assert.equal((await satirlar()).length, 5, 'eski liste tarama surerken kalir');
  durum = { ...durum, suruyor: false, zaman: 1765756900 };
  await kosulBekle(async () => (await panel.textContent('#ag-durum')).startsWith('Son tarama'), { ne: 'bitti' });
});
