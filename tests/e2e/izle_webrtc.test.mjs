// WebRTC on the watch page: a guest presents from the /sun page and a screen
// shows it directly; without WebRTC, or without a source that answers, the
// screen shows the MJPEG picture instead.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  dunya, pikselRengi, gosterilenRenk, yakin, kosulBekle, girisliSayfa, WEBRTC_ARGUMANLARI,
} from './ortam.mjs';

const KIRMIZI = [208, 16, 16];
const TUVAL = [30, 200, 90], KAMERA = [150, 40, 160];
const UZUN = 30000;

const d = dunya({ tarayiciArgumanlari: WEBRTC_ARGUMANLARI });
let panelBaglam, panel, kendiId;

before(async () => {
  await d.kur();
  panel = await girisliSayfa(d.tarayici, d.program, '/panel');
  panelBaglam = panel.context();
  kendiId = (await api('GET', '/api/cihazlar')).kendi;
  assert.match(kendiId, /^[0-9a-f]{12}$/);
});

after(async () => {
  if (process.env.CIKTI) console.log(d.program?.cikti());
  await d.kapat();
});

// A call with the panel's session.
async function api(yontem, yol, govde) {
  const y = await panelBaglam.request.fetch(d.program.adres + yol, {
    method: yontem, data: govde, timeout: UZUN,
  });
  return y.json();
}

// A signed-in browser on the watch page; `hazirla` runs before the page loads.
async function ekranAc(hazirla) {
  const baglam = await d.tarayici.newContext({ locale: 'tr-TR', storageState: await panelBaglam.storageState() });
  const sayfa = await baglam.newPage();
  if (hazirla) await hazirla(sayfa);
  await sayfa.goto(d.program.adres + '/');
  const id = await sayfa.getAttribute('body', 'data-ekran');
  return { sayfa, id };
}

// One point of what the <video> shows right now.
async function videoRengi(sayfa) {
  return sayfa.evaluate(() => {
    const v = document.querySelector('#video');
    if (!v || v.hidden || v.readyState < 2 || !v.videoWidth) return null;
    const c = document.createElement('canvas');
    c.width = v.videoWidth;
    c.height = v.videoHeight;
    const g = c.getContext('2d');
    g.drawImage(v, 0, 0);
    const p = g.getImageData(Math.floor(c.width / 2), Math.floor(c.height / 2), 1, 1).data;
    return [p[0], p[1], p[2]];
  });
}

// Routes still waiting on a long poll are let go before the browser closes.
async function ekranKapat(ekran) {
  await ekran.sayfa.unrouteAll({ behavior: 'ignoreErrors' });
  await ekran.sayfa.context().close();
}

const tur = (sayfa) => sayfa.evaluate(() => window.morvantaIzle.tur());

// The shared "screen" and the "camera" are canvases of one colour each,
// painted again and again so that frames keep coming.
async function tuvalKaynaklari(sayfa, ekranHatasi = '') {
  await sayfa.addInitScript(([ekranRengi, kameraRengi, hata]) => {
    const tuval = ([r, g, b]) => {
      const c = document.createElement('canvas');
      c.width = 320;
      c.height = 180;
      const x = c.getContext('2d');
      const boya = () => { x.fillStyle = `rgb(${r},${g},${b})`; x.fillRect(0, 0, 320, 180); };
      boya();
      setInterval(boya, 50);
      return c.captureStream(20);
    };
    navigator.mediaDevices.getDisplayMedia = async () => {
      if (hata) throw new DOMException('hayir', hata);
      return tuval(ekranRengi);
    };
    navigator.mediaDevices.getUserMedia = async () => tuval(kameraRengi);
  }, [TUVAL, KAMERA, ekranHatasi]);
}

// The mirroring asks the screen first; the person there approves.
async function yansitVeOnayla(ekran, kaynak) {
  const c = await api('POST', '/api/yansit', { hedefler: [ekran.id], kaynak });
  assert.equal(c.tamam, true, JSON.stringify(c));
  await ekran.sayfa.waitForSelector('#onay-katman', { state: 'visible', timeout: UZUN });
  await ekran.sayfa.click('#onay-evet');
}

test('izleme sayfasi bu bilgisayarin ekranini H.264 ile gosterir ve ekranla birlikte degisir', async () => {
  const ekran = await ekranAc();
  // On a busy machine the first attempt may fall back; the next one comes 30 s later.
  await kosulBekle(async () => (await tur(ekran.sayfa)) === 'webrtc', { ne: 'webrtc', sure: 2 * UZUN });
  await kosulBekle(async () => yakin(await gosterilenRenk(ekran.sayfa), KIRMIZI), { ne: 'kirmizi video', sure: UZUN });
  assert.equal(await ekran.sayfa.isVisible('#ekran'), false, 'MJPEG resmi kapali');
  const codec = await ekran.sayfa.evaluate(async () => {
    const s = await window.morvantaIzle.pc().getStats();
    let kod = '';
    s.forEach((r) => { if (r.type === 'inbound-rtp' && r.kind === 'video') kod = r.codecId; });
    return kod && s.get(kod) ? s.get(kod).mimeType : '';
  });
  assert.equal(codec, 'video/H264');
  d.ekran.renk('#1040d0');
  await kosulBekle(async () => yakin(await gosterilenRenk(ekran.sayfa), [16, 64, 208]), { ne: 'mavi video', sure: UZUN });
  d.ekran.renk('#d01010');
  await kosulBekle(async () => yakin(await gosterilenRenk(ekran.sayfa), KIRMIZI), { ne: 'yine kirmizi', sure: UZUN });
  // Asking for control over the channel; the person at this machine is asked.
  await kosulBekle(async () => ekran.sayfa.evaluate(() => window.morvantaIzle.izinIste('Öğretmen')),
    { ne: 'kanal acik' });
  await kosulBekle(async () => (await ekran.sayfa.textContent('#bildirim')) === 'İzin bekleniyor; bilgisayardaki kişi onaylamalı',
    { ne: 'izin cevabi' });
  await ekranKapat(ekran);
});

test('misafir tuval yayinini sunar; ekran onu WebRTC ile gosterir, sunum bitince birakir', async () => {
  const misafirBaglam = await d.tarayici.newContext({ locale: 'tr-TR' });
  const misafir = await misafirBaglam.newPage();
  await tuvalKaynaklari(misafir);
  await misafir.goto(d.program.adres + '/sun');
  await misafir.fill('#ad', 'Ayşe');
  await misafir.click('#ekran-paylas');
  await misafir.waitForSelector('#sunum', { state: 'visible', timeout: UZUN });
  const misafirId = await misafir.evaluate(() => sessionStorage.getItem('morvanta.misafir'));
  assert.match(misafirId, /^misafir-[0-9a-f]{16}$/);
  // The panel's list names the guest as a source.
  const kart = await kosulBekle(async () => (await api('GET', '/api/cihazlar')).cihazlar
    .find((c) => c.id === misafirId), { ne: 'misafir listede', sure: UZUN });
  assert.equal(kart.tip, 'misafir');
  assert.equal(kart.ad, 'Ayşe');
  // The panel tells where guests go, and offers the guest as a source only.
  assert.equal(await panel.textContent('#sun-adres'), `${await panel.textContent('#izle-adres')}/sun`);
  assert.ok(await panel.isVisible('#sun-qr'));
  const panelKarti = panel.locator(`article.cihaz[data-id="${misafirId}"]`);
  await panelKarti.waitFor({ state: 'visible', timeout: UZUN });
  assert.equal(await panelKarti.locator('.tip').textContent(), 'Misafir sunumu');
  assert.equal(await panelKarti.locator('.kaynak-secenek').isVisible(), true);
  assert.equal(await panelKarti.locator('.hedef-secenek').isVisible(), false);

  const ekran = await ekranAc();
  await kosulBekle(async () => yakin(await gosterilenRenk(ekran.sayfa), KIRMIZI),
    { ne: 'once bu bilgisayar', sure: UZUN });

  await yansitVeOnayla(ekran, misafirId);
  await kosulBekle(async () => yakin(await videoRengi(ekran.sayfa), TUVAL, 30), { ne: 'tuval rengi', sure: UZUN });
  assert.equal(await tur(ekran.sayfa), 'webrtc');
  assert.equal(await ekran.sayfa.isVisible('#ekran'), false, 'MJPEG resmi kapali');
  // Frames keep being decoded.
  const kare = () => ekran.sayfa.evaluate(async () => {
    let n = 0;
    (await window.morvantaIzle.pc().getStats()).forEach((r) => {
      if (r.type === 'inbound-rtp' && r.kind === 'video') n = r.framesDecoded || 0;
    });
    return n;
  });
  const ilk = await kare();
  await kosulBekle(async () => (await kare()) > ilk + 5, { ne: 'yeni kareler' });
  await kosulBekle(async () => (await misafir.textContent('#izleyen')).trim() === '1', { ne: 'bir izleyen' });

  // Switching to the camera keeps the screen's connection and changes its picture.
  await ekran.sayfa.evaluate(() => { window.ilkPc = window.morvantaIzle.pc(); });
  await misafir.click('#kamera');
  await kosulBekle(async () => yakin(await videoRengi(ekran.sayfa), KAMERA, 30), { ne: 'kamera rengi', sure: UZUN });
  assert.equal(await ekran.sayfa.evaluate(() => window.morvantaIzle.pc() === window.ilkPc), true);

  // A reloaded screen joins again and is served by a fresh connection in place of its old one.
  await ekran.sayfa.reload();
  await kosulBekle(async () => yakin(await videoRengi(ekran.sayfa), KAMERA, 30), { ne: 'yenilenen ekran', sure: UZUN });
  await kosulBekle(async () => (await misafir.textContent('#izleyen')).trim() === '1', { ne: 'yine bir izleyen' });

  // The guest stops: the screen lets go of the connection; the guest leaves the list.
  await misafir.click('#durdur');
  await kosulBekle(async () => ekran.sayfa.evaluate(() => window.morvantaIzle.pc() === null &&
    window.morvantaIzle.tur() !== 'webrtc'), { ne: 'baglanti kapandi', sure: UZUN });
  assert.equal(await ekran.sayfa.isVisible('#video'), false);
  await kosulBekle(async () => !(await api('GET', '/api/cihazlar')).cihazlar.some((c) => c.id === misafirId),
    { ne: 'misafir listeden cikti', sure: UZUN });

  // The reloaded guest page presents its ticket and keeps its id.
  await misafir.reload();
  await misafir.click('#ekran-paylas');
  await misafir.waitForSelector('#sunum', { state: 'visible', timeout: UZUN });
  assert.equal(await misafir.evaluate(() => sessionStorage.getItem('morvanta.misafir')), misafirId);
  await misafir.click('#durdur');

  await misafirBaglam.close();
  await ekranKapat(ekran);
});

test('misafir sayfasi: izin verilmeyen paylasim ve dolu misafir listesi acik bir mesajla biter', async () => {
  const dene = async (hata, beklenen) => {
    const baglam = await d.tarayici.newContext({ locale: 'tr-TR' });
    const sayfa = await baglam.newPage();
    await tuvalKaynaklari(sayfa, hata);
    await sayfa.goto(d.program.adres + '/sun');
    await sayfa.click('#ekran-paylas');
    await kosulBekle(async () => (await sayfa.textContent('#mesaj')) === beklenen, { ne: beklenen, sure: UZUN });
    assert.equal(await sayfa.isVisible('#sunum'), false);
    assert.equal(await sayfa.isDisabled('#ekran-paylas'), false, 'yeniden denenebilir');
    await baglam.close();
  };
  // Over plain HTTP on the network the browser hides sharing: the page points to its HTTPS address.
  const guvensiz = await (await d.tarayici.newContext()).newPage();
  await guvensiz.addInitScript(() => {
    Object.defineProperty(window, 'isSecureContext', { value: false });
    Object.defineProperty(navigator, 'mediaDevices', { value: undefined });
  });
  await guvensiz.goto(d.program.adres + '/sun');
  assert.equal(await guvensiz.getAttribute('#guvenli-adres', 'href'), `https://127.0.0.1:${d.port + 23}/sun`);
  assert.equal(await guvensiz.isVisible('#ekran-paylas') || await guvensiz.isVisible('#kamera'), false);
  assert.equal(await guvensiz.isVisible('#desteklenmiyor'), false);
  await guvensiz.context().close();

  await dene('NotAllowedError', 'Paylaşım izni verilmedi.');
  await dene('NotReadableError', 'Görüntü alınamadı.');
  // The registry holds 32 guests; the 33rd is told so.
  const dolgu = Array.from({ length: 32 }, (_, i) => `dolgu-${i}`);
  for (const id of dolgu) assert.ok((await api('POST', '/api/misafir', { id, ad: id })).bilet);
  try {
    await dene('', 'Misafir sınırı doldu');
  } finally {
    for (const id of dolgu) await api('POST', '/api/misafir/ayril', { id });
  }
});

// This machine's assignment says "webrtc" when its broadcaster runs; the
// answers that carry the assignment say so here in any case, so that these
// tests do not depend on the machine's WebRTC stack.
async function webrtcDiye(sayfa) {
  for (const yol of ['**/api/atama?*', '**/api/kayit']) {
    await sayfa.route(yol, async (rota) => {
      const y = await rota.fetch({ timeout: 60000 });
      let v;
      try { v = await y.json(); } catch { return rota.fulfill({ response: y }); }
      if (v && v.kaynak != null && v.url) v.kaynak_tur = 'webrtc';
      await rota.fulfill({ response: y, json: v });
    });
  }
}

test('WebRTC olmayan tarayici MJPEG resmini hemen gosterir', async () => {
  const ekran = await ekranAc(async (sayfa) => {
    await webrtcDiye(sayfa);
    await sayfa.addInitScript(() => { delete window.RTCPeerConnection; window.RTCPeerConnection = undefined; });
  });
  await kosulBekle(async () => yakin(await pikselRengi(ekran.sayfa, '#ekran'), KIRMIZI),
    { ne: 'MJPEG resmi', sure: 5000 });
  assert.equal(await tur(ekran.sayfa), 'mjpeg');
  assert.equal(await ekran.sayfa.evaluate(() => window.morvantaIzle.pc()), null);
  await ekranKapat(ekran);
});

// What the screen posts to this machine's broadcaster is noted and, while
// `gecsin()` says no, never delivered: no offer comes.
async function yayinciyaGiden(sayfa, gecsin) {
  const turler = [];
  await sayfa.route('**/api/sinyal*', async (rota) => {
    const g = rota.request().method() === 'POST' ? rota.request().postDataJSON() : null;
    if (!g || g.hedef !== kendiId) return rota.continue();
    turler.push(g.tur);
    if (gecsin()) return rota.continue();
    return rota.fulfill({ json: { tamam: true } });
  });
  return turler;
}

test('teklif gelmeyince birkac saniye sonra MJPEG resmi gelir; kaynaga katil ve ayril gider', async () => {
  const bas = Date.now();
  let turler;
  const ekran = await ekranAc(async (sayfa) => {
    await webrtcDiye(sayfa);
    turler = await yayinciyaGiden(sayfa, () => false);
  });
  await kosulBekle(async () => yakin(await pikselRengi(ekran.sayfa, '#ekran'), KIRMIZI),
    { ne: 'yedek MJPEG resmi', sure: UZUN });
  const gecen = Date.now() - bas;
  assert.ok(gecen >= 4000, `WebRTC once denendi (${gecen} ms)`);
  assert.equal(await tur(ekran.sayfa), 'mjpeg');
  assert.equal(await ekran.sayfa.isVisible('#video'), false);

  // What the screen sent towards the broadcaster: one join and, on giving up, the leave.
  await kosulBekle(async () => turler.join(',') === 'katil,ayril', { ne: 'katil ve ayril', sure: 5000 })
    .catch((e) => { throw new Error(`${e.message}: ${turler.join(',')}`); });
  await ekranKapat(ekran);
});

// A source written in the test, registered as a guest: it opens the
// "kontrol" channel as this machine's broadcaster does, before its track.
async function sahteKaynak(sayfa, id) {
  await sayfa.goto(d.program.adres + '/sun');
  await sayfa.evaluate(async (id) => {
    const kayit = await (await fetch('/api/misafir', { method: 'POST', body: JSON.stringify({ id, ad: 'Sahte' }) })).json();
    const bilet = encodeURIComponent(kayit.bilet);
    const yolla = (hedef, tur, veri) => fetch(`/api/sinyal?bilet=${bilet}`,
      { method: 'POST', body: JSON.stringify({ hedef, kimden: id, tur, veri }) });
    const c = document.createElement('canvas');
    c.width = 160;
    c.height = 90;
    const x = c.getContext('2d');
    setInterval(() => { x.fillStyle = '#2040c0'; x.fillRect(0, 0, 160, 90); }, 50);
    const akim = c.captureStream(20);
    window.gelen = [];
    let pc = null, sira = Promise.resolve(), surum = 0;
    const isle = async (m) => {
      if (m.tur === 'katil') {
        if (pc) pc.close();
        pc = new RTCPeerConnection();
        const p = pc;
        window.kanal = p.createDataChannel('kontrol', { ordered: true });
        window.kanal.onmessage = (e) => window.gelen.push(JSON.parse(e.data));
        akim.getTracks().forEach((t) => p.addTrack(t, akim));
        const adaylar = [];
        let gitti = false;
        p.onicecandidate = (e) => {
          if (!e.candidate) return;
          const a = { candidate: e.candidate.candidate, sdpMid: e.candidate.sdpMid, sdpMLineIndex: e.candidate.sdpMLineIndex };
          if (gitti) yolla(m.kimden, 'aday', a); else adaylar.push(a);
        };
        await p.setLocalDescription(await p.createOffer());
        await yolla(m.kimden, 'teklif', { sdp: p.localDescription.sdp, type: p.localDescription.type });
        gitti = true;
        for (const a of adaylar) await yolla(m.kimden, 'aday', a);
      } else if (m.tur === 'yanit' && pc) {
        await pc.setRemoteDescription({ type: 'answer', sdp: m.veri.sdp });
      } else if (m.tur === 'aday' && pc) {
        await pc.addIceCandidate(m.veri).catch(() => {});
      }
    };
    (async () => {
      for (;;) {
        const y = await (await fetch(`/api/sinyal?id=${id}&surum=${surum}&bilet=${bilet}`)).json();
        surum = y.surum;
        for (const m of y.mesajlar) sira = sira.then(() => isle(m)).catch(() => {});
      }
    })();
  }, id);
}

test('kontrol kanali: izin istegi kaynaga gider, kaynagin bildirimleri ekranda gorunur', async () => {
  const kaynak = await (await d.tarayici.newContext()).newPage();
  const kaynakId = 'sahte-kaynak-1';
  await sahteKaynak(kaynak, kaynakId);
  // A browser that refuses sound until somebody touches the page.
  const ekran = await ekranAc((sayfa) => sayfa.addInitScript(() => {
    const oynat = HTMLMediaElement.prototype.play;
    HTMLMediaElement.prototype.play = function () {
      if (!this.muted && !window.dokunuldu) return Promise.reject(new DOMException('ses yok', 'NotAllowedError'));
      return oynat.call(this);
    };
  }));
  await kosulBekle(async () => (await api('GET', '/api/cihazlar')).cihazlar.some((c) => c.id === kaynakId),
    { ne: 'kaynak listede', sure: UZUN });
  await yansitVeOnayla(ekran, kaynakId);
  await kosulBekle(async () => (await tur(ekran.sayfa)) === 'webrtc', { ne: 'webrtc', sure: UZUN });
  // The picture plays muted, with a button that turns the sound on (once the
  // browser has refused the sound, which may come after the connection is up).
  await ekran.sayfa.waitForSelector('#ses-ac', { state: 'visible', timeout: UZUN });
  assert.equal(await ekran.sayfa.evaluate(() => document.querySelector('#video').muted), true);
  await ekran.sayfa.evaluate(() => { window.dokunuldu = true; });
  await ekran.sayfa.click('#ses-ac');
  await ekran.sayfa.waitForSelector('#ses-ac', { state: 'hidden' });
  assert.equal(await ekran.sayfa.evaluate(() => document.querySelector('#video').muted), false);
  assert.equal(await tur(ekran.sayfa), 'webrtc');

  // The channel may have opened before the page saw it; asking works either way.
  await kosulBekle(async () => ekran.sayfa.evaluate(() => window.morvantaIzle.izinIste('Ali\u0007 Veli')),
    { ne: 'izin istegi gitti' });
  // The page also asks the source's clock ("saat"), for its delay figure.
  const istekler = () => kaynak.evaluate(() => window.gelen.filter((m) => m.t !== 'saat'));
  await kosulBekle(async () => (await istekler()).length > 0, { ne: 'istek kaynakta' });
  assert.deepEqual(await istekler(), [{ t: 'izin-iste', ad: 'Ali  Veli' }]);

  // Notices from the source; a control character never reaches the screen.
  await ekran.sayfa.evaluate(() => {
    window.olaylar = [];
    window.addEventListener('morvanta-kanal', (e) => window.olaylar.push(e.detail.t));
  });
  const bildirim = async (m, beklenen) => {
    await kaynak.evaluate((m) => window.kanal.send(JSON.stringify(m)), m);
    await kosulBekle(async () => (await ekran.sayfa.textContent('#bildirim')) === beklenen &&
      await ekran.sayfa.isVisible('#bildirim'), { ne: beklenen });
  };
  await bildirim({ t: 'izin-bekliyor' }, 'İzin bekleniyor; bilgisayardaki kişi onaylamalı');
  await bildirim({ t: 'izin', acik: false, mesaj: 'Reddedildi\u001b[31m' }, 'Reddedildi [31m');
  await bildirim({ t: 'uyari', mesaj: 'Girdi engellendi' }, 'Girdi engellendi');
  await kaynak.evaluate(() => { window.kanal.send('{bozuk'); window.kanal.send(JSON.stringify([1, 2])); });
  await bildirim({ t: 'izin', acik: true }, 'Kontrol izni verildi');
  assert.deepEqual(await ekran.sayfa.evaluate(() => window.olaylar), ['izin-bekliyor', 'izin', 'uyari', 'izin']);

  await ekranKapat(ekran);
  await kaynak.context().close();
});

test('WebRTC dusunce MJPEG gelir; sonraki deneme resmi kirpmadan WebRTC ye gecer', async () => {
  let cevapVer = false, turler;
  const ekran = await ekranAc(async (sayfa) => {
    await webrtcDiye(sayfa);
    turler = await yayinciyaGiden(sayfa, () => cevapVer);
    await sayfa.clock.install();
    // Every change of what is shown, one entry per batch of changes.
    await sayfa.addInitScript(() => {
      window.degisimler = [];
      document.addEventListener('DOMContentLoaded', () => {
        new MutationObserver((l) => window.degisimler.push(l.map((m) => [m.target.id, m.target.hidden])))
          .observe(document.body, { subtree: true, attributeFilter: ['hidden'] });
      });
    });
  });

  // First attempt: no offer comes; after its seconds MJPEG stands in.
  await kosulBekle(async () => turler.join(',') === 'katil', { ne: 'ilk katil', sure: UZUN });
  await ekran.sayfa.clock.runFor(7000);
  await kosulBekle(async () => yakin(await pikselRengi(ekran.sayfa, '#ekran'), KIRMIZI), { ne: 'MJPEG', sure: UZUN });
  await kosulBekle(async () => turler.join(',') === 'katil,ayril', { ne: 'ayril', sure: 10000 })
    .catch((e) => { throw new Error(`${e.message}: ${turler.join(',')}`); });
  assert.equal(await tur(ekran.sayfa), 'mjpeg');

  // Later the broadcaster gets the join: the next attempt replaces the
  // picture once its video plays.
  cevapVer = true;
  await ekran.sayfa.clock.fastForward(31000);
  await kosulBekle(async () => (await tur(ekran.sayfa)) === 'webrtc', { ne: 'webrtc', sure: UZUN });
  await kosulBekle(async () => yakin(await gosterilenRenk(ekran.sayfa), KIRMIZI), { ne: 'video', sure: UZUN });
  const { degisimler, mjpegGizli } = await ekran.sayfa.evaluate(() => ({
    degisimler: window.degisimler, mjpegGizli: document.querySelector('#ekran').hidden,
  }));
  assert.equal(mjpegGizli, true);
  // Once the MJPEG picture was up, it was hidden only together with the video appearing.
  const ilk = degisimler.findIndex((b) => b.some(([id, gizli]) => id === 'ekran' && !gizli));
  assert.ok(ilk >= 0, JSON.stringify(degisimler));
  for (const b of degisimler.slice(ilk)) {
    if (b.some(([id, gizli]) => (id === 'ekran' && gizli) || (id === 'bos' && !gizli))) {
      assert.ok(b.some(([id, gizli]) => id === 'video' && !gizli), JSON.stringify(degisimler));
    }
  }
  await ekranKapat(ekran);
});

// The screen-to-picture delay: each picture's capture time against the
// server's clock, learnt from round trips; shown on the screen on request
// and listed in the panel through the screen's registration.
test('ekran gecikmesini olcer, istenince gosterir ve panele bildirir', async () => {
  for (const [ad, hazirla] of [
    ['WebRTC', null],
    ['MJPEG', async (sayfa) => {
      await sayfa.addInitScript(() => { delete window.RTCPeerConnection; window.RTCPeerConnection = undefined; });
    }],
  ]) {
    const ekran = await ekranAc(hazirla);
    await kosulBekle(async () => (await tur(ekran.sayfa)) === ad.toLowerCase(), { ne: `${ad} oynuyor`, sure: UZUN });
    // Only a changing screen tells a delay.
    let renk = 0;
    const degistir = setInterval(() => d.ekran.renk(++renk % 2 ? '#2050c0' : '#d01010'), 300);
    try {
      const ms = await kosulBekle(() => ekran.sayfa.evaluate(() => window.morvantaIzle.gecikme()),
        { ne: `${ad} gecikmesi`, sure: UZUN });
      assert.ok(ms >= 0 && ms < 3000, `${ad}: ${ms} ms`);
      assert.equal(await ekran.sayfa.isVisible('#gecikme'), false);
      await ekran.sayfa.keyboard.press('g');
      await kosulBekle(async () => new RegExp(`^Gecikme: \\d+ ms \\(${ad}\\)$`).test(
        (await ekran.sayfa.textContent('#gecikme')) || ''), { ne: `${ad} gecikme kutusu` });
      assert.equal(await ekran.sayfa.isVisible('#gecikme'), true);
      // Screens register every 20 s; the figure goes with it.
      const kart = await kosulBekle(async () => (await api('GET', '/api/cihazlar')).cihazlar
        .find((c) => c.id === ekran.id && typeof c.gecikme === 'number'), { ne: `${ad} panel karti`, sure: 45000 });
      assert.ok(kart.gecikme >= 0 && kart.gecikme < 3000);
    } finally {
      clearInterval(degistir);
      d.ekran.renk('#d01010');
    }
    await ekranKapat(ekran);
  }
});
