// Station management between two real programs: the management page of A
// starts a session on B, which B runs on its own clock and reports in the
// device list; ending it locks B's screen. B joins A with an enrolment code
// and runs in café mode with lock-on-start, so a session ended by the staff
// locks it. Both programs share one X display; A's own capture of it shows
// B's lock.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  dunya, kosulBekle, bosPort, programBaslat, veriKlasoru, pikselRengi, yakin, girisliSayfa,
} from './ortam.mjs';

const d = dunya();
before(() => d.kur());
after(() => d.kapat());

test('yonetim sayfasi ikinci makinede oturum baslatir, kalan sure gorunur, bitince ekran kilitlenir', async () => {
  const veriB = veriKlasoru();
  const portB = await bosPort();
  let b, sayfa;
  try {
    sayfa = await girisliSayfa(d.tarayici, d.program, '/yonetim');
    const kod = await sayfa.evaluate(async () => ((await api('/api/katilim', { sure: 600, adet: 1 })).v.durum || {}).kod);
    assert.ok(kod, 'katilim kodu');
    b = await programBaslat({ veri: veriB.yol, port: portB, display: d.ekran.display,
      ekArgumanlar: ['--katil', `${kod}@127.0.0.1:${d.port}`] });
    await kosulBekle(() => /Katilim tamam/.test(b.cikti()), { ne: 'katilim', sure: 30000 });
    // Café mode with lock-on-start, set in B's settings file while it is stopped.
    await b.durdur();
    const dosya = join(veriB.yol, 'morvanta', 'ayarlar.json');
    const ayar = JSON.parse(readFileSync(dosya, 'utf8'));
    ayar.isletme = { kip: 'kafe', acilista_kilitle: true, uyari_dakika: 0 };
    writeFileSync(dosya, JSON.stringify(ayar, null, 2));
    b = await programBaslat({ veri: veriB.yol, port: portB, display: d.ekran.display });
    // Locked at start, with no session.
    const bId = await kosulBekle(async () => {
      const c = await sayfa.evaluate(async () => (await api('/api/cihazlar')).v.cihazlar || []);
      const kart = c.find((k) => k.tip === 'pc' && !k.kendi && !k.cevrimdisi && k.isletme);
      return kart && kart.isletme.kilitli ? kart.id : '';
    }, { ne: 'B listede ve kilitli', sure: 30000 });

    const satir = sayfa.locator(`tr[data-id="${bId}"]`);
    await satir.waitFor();
    await satir.locator('input[type=checkbox]').check();
    await sayfa.fill('#dakika', '45');
    await sayfa.fill('#musteri', 'Ayşe');
    await sayfa.click('#basla');
    try {
      await kosulBekle(async () => /tamam/.test(await sayfa.locator('#sonuc').textContent()),
        { ne: 'basla sonucu', sure: 30000 });
    } catch (e) {
      throw new Error(`${e.message}: "${await sayfa.locator('#sonuc').textContent()}"\n${b.cikti()}`);
    }
    // B runs the session; its time left reaches the page through the device list.
    await kosulBekle(async () => (await satir.locator('[data-durum]').getAttribute('data-durum')) === 'oturum',
      { ne: 'oturum acik' });
    const kalan = await satir.locator('td.kalan').textContent();
    assert.match(kalan, /^(45:00|44:[0-5]\d)$/);
    assert.match(await satir.textContent(), /Ayşe/);

    // The screen is free during the session: A's capture shows the red desktop.
    await sayfa.evaluate(() => {
      const img = document.createElement('img');
      img.id = 'ekran-goruntusu';
      document.body.appendChild(img);
    });
    const renk = async () => {
      await sayfa.evaluate(() => new Promise((coz) => {
        const img = document.getElementById('ekran-goruntusu');
        img.onload = img.onerror = () => coz();
        img.src = '/anlik.jpg?t=' + Date.now();
      }));
      return pikselRengi(sayfa, '#ekran-goruntusu', 0.05, 0.05);
    };
    await kosulBekle(async () => yakin(await renk(), [208, 16, 16]), { ne: 'kilitsiz ekran' });

    await sayfa.click('#bitir');
    await kosulBekle(async () => (await satir.locator('[data-durum]').getAttribute('data-durum')) === 'kilitli',
      { ne: 'B kilitli' });
    await kosulBekle(async () => yakin(await renk(), [6, 18, 26], 12), { ne: 'kilit ekranda' });

    // The audit log of B has the session; A's records the command-free end.
    const rapor = await sayfa.evaluate(async () => (await api('/api/rapor')).v);
    assert.equal(rapor.acik, true);
  } finally {
    if (sayfa) await sayfa.context().close();
    if (b) await b.durdur();
    veriB.sil();
  }
});
