// The network scan on a LAN of namespaces: a TV that answers SSDP with a
// description, a printer that answers mDNS, a phone that only announces
// itself, and a silent host that answers TCP only. The program lists each
// as the naming rules say, the phone only through what it heard, and a
// second request within two minutes answers at once without a new scan.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { kosulBekle } from './ortam.mjs';
import { kur, kaldir, taraVeBekle, SESSIZ_IP } from './tarama_ortami.mjs';

let o;
before(async () => { o = await kur(); }, { timeout: 60000 });
after(async () => { await kaldir(o); });

test('tarama cihazlari kurallara gore listeler', { timeout: 90000 }, async () => {
  const { ag, A } = o;
  // The phone announces itself; the listener hears it before any scan.
  const ilk = await kosulBekle(async () => {
    const l = (await A.al('/api/agdakiler')).json;
    return l.cihazlar.some((c) => c.ip === ag.kopru.ip) && l;
  }, { ne: 'telefon duyuldu', sure: 15000, son: () => A.kuyruk() });
  assert.equal(ilk.zaman, 0);

  const { saniye, liste } = await taraVeBekle(A);
  const bul = (ip) => liste.cihazlar.find((c) => c.ip === ip);
  const tv = bul(ag.makineler.b.ip), yazici = bul(ag.makineler.c.ip), telefon = bul(ag.kopru.ip);
  const sessiz = bul(SESSIZ_IP);
  const ozet = JSON.stringify(liste, null, 1);
  assert.ok(tv && yazici && telefon && sessiz, ozet);
  assert.equal(tv.gorunen, 'Salon TV');
  assert.equal(tv.tur, 'tv');
  assert.equal(tv.uretici, 'Samsung Electronics');
  assert.equal(tv.model, 'UE55AU7100');
  assert.equal(tv.mac, ag.makineler.b.mac);
  assert.ok(tv.st.includes('urn:dial-multiscreen-org:service:dial:1'), ozet);
  assert.equal(yazici.gorunen, 'Ofis Yazicisi');
  assert.equal(yazici.tur, 'yazici');
  assert.deepEqual(yazici.etiketler, ['Yazıcı']);
  assert.equal(yazici.model, 'LaserJet M404');
  assert.equal(telefon.gorunen, 'Ayse-iPhone');
  assert.equal(telefon.tur, 'telefon');
  assert.equal(typeof telefon.sessizlik, 'number');
  assert.equal(sessiz.gorunen, 'Bilinmeyen cihaz');
  assert.equal(sessiz.mac, ag.makineler.c.mac);
  assert.ok(!liste.cihazlar.some((c) => c.ip === ag.makineler.a.ip), 'kendisi listede olmamali');
  assert.match(A.cikti, / {2}~ ag taramasi {7}: \d+ cihaz \(\d+\.\d sn\)/);
  console.log(`# tarama: ${saniye.toFixed(1)} s, ${liste.cihazlar.length} cihaz`);

  // Within 120 s: the answer comes at once and no scan starts.
  const t0 = Date.now();
  const ikinci = (await A.al('/api/agdakiler')).json;
  assert.ok(Date.now() - t0 < 1000);
  assert.equal(ikinci.suruyor, false);
  assert.equal(ikinci.zaman, liste.zaman);
  const y = await A.gonder('/api/tara', {});
  assert.deepEqual(y.json, { tamam: true, baslatildi: true });
  assert.deepEqual((await A.gonder('/api/tara', {})).json, { tamam: true, baslatildi: false });
});
