// This PC's screen as H.264 over WebRTC: a browser viewer asks through the
// mailbox, receives the offer made here and decodes frames of the screen's
// colour; the data channel "kontrol" answers; a second join from the same
// viewer replaces the first connection.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { dunya, kosulBekle, yakin } from './ortam.mjs';
import { ortaRenk } from './png.mjs';

const d = dunya();
let tarayici;
before(async () => {
  await d.kur();
  tarayici = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--allow-loopback-in-peer-connection', '--disable-features=WebRtcHideLocalIpsWithMdns'],
  });
});
after(async () => {
  if (process.env.CIKTI) console.log(d.program?.cikti());
  await tarayici?.close();
  await d.kapat();
});

// A viewer written against the mailbox alone, so that this test does not
// depend on the watch page: join, answer the offer, trickle candidates.
async function izleyici(sayfa, kimlik) {
  return sayfa.evaluate(async (kimlik) => {
    const cihazlar = await (await fetch('/api/cihazlar')).json();
    const pc = (cihazlar.cihazlar || cihazlar).find((c) => c.tip === 'pc' && c.kendi);
    const hedef = pc.id;
    const yolla = (tur, veri) => fetch('/api/sinyal', {
      method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ hedef, kimden: kimlik, tur, veri }),
    });
    const b = new RTCPeerConnection();
    window.izleme = { b, mesajlar: [], kanal: null };
    b.ontrack = (e) => {
      let v = document.getElementById('v');
      if (!v) {
        v = document.createElement('video');
        v.id = 'v'; v.muted = true; v.autoplay = true; v.playsInline = true;
        v.style.cssText = 'position:fixed;top:0;left:0;width:320px;height:180px;z-index:9';
        document.body.appendChild(v);
      }
      if (e.track.kind === 'video') { v.srcObject = new MediaStream([e.track]); v.play().catch(() => {}); }
    };
    b.ondatachannel = (e) => {
      window.izleme.kanal = e.channel;
      e.channel.onmessage = (m) => window.izleme.mesajlar.push(JSON.parse(m.data));
    };
    b.onicecandidate = (e) => {
      if (e.candidate) yolla('aday', { candidate: e.candidate.candidate, sdpMid: e.candidate.sdpMid,
        sdpMLineIndex: e.candidate.sdpMLineIndex });
    };
    let surum = 0;
    (async () => {
      for (;;) {
        const y = await (await fetch(`/api/sinyal?id=${kimlik}&surum=${surum}`)).json();
        surum = y.surum;
        for (const m of y.mesajlar) {
          if (m.tur === 'teklif') {
            await b.setRemoteDescription(m.veri);
            const cevap = await b.createAnswer();
            await b.setLocalDescription(cevap);
            yolla('yanit', { sdp: cevap.sdp, type: cevap.type });
          } else if (m.tur === 'aday') {
            await b.addIceCandidate(m.veri).catch(() => {});
          }
        }
      }
    })();
    await yolla('katil', {});
    return hedef;
  }, kimlik);
}

async function kareRengi(sayfa) {
  const hazir = await sayfa.evaluate(() => {
    const v = document.getElementById('v');
    return !!v && v.videoWidth > 0;
  });
  return hazir ? ortaRenk(sayfa, '#v') : null;
}

test('izleyici H.264 alir, renk ekranla ayni, kontrol kanali cevap verir', async () => {
  const baglam = await tarayici.newContext();
  const sayfa = await baglam.newPage();
  await sayfa.goto(`${d.program.adres}/giris`);
  const giris = await sayfa.evaluate(async (pin) => (await fetch('/api/giris', {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ pin }),
  })).status, d.program.pin);
  assert.equal(giris, 200);
  await sayfa.goto(`${d.program.adres}/yardim`);
  await izleyici(sayfa, 'deneme-izleyici');
  const renk = await kosulBekle(async () => {
    const r = await kareRengi(sayfa);
    return yakin(r, [208, 16, 16]) ? r : null;
  }, { ne: 'kirmizi WebRTC karesi', sure: 20000 });
  assert.ok(renk);
  const codec = await sayfa.evaluate(async () => {
    const s = await window.izleme.b.getStats();
    let kod = '', kare = 0;
    s.forEach((r) => { if (r.type === 'inbound-rtp' && r.kind === 'video') { kare = r.framesDecoded; kod = r.codecId; } });
    return { kare, mime: kod && s.get(kod) ? s.get(kod).mimeType : '' };
  });
  assert.equal(codec.mime, 'video/H264');
  assert.ok(codec.kare > 0);

  d.ekran.renk('#1040d0');
  await kosulBekle(async () => {
    return yakin(await kareRengi(sayfa), [16, 64, 208]);
  }, { ne: 'mavi WebRTC karesi' });

  await kosulBekle(() => sayfa.evaluate(() => window.izleme.kanal && window.izleme.kanal.readyState === 'open'),
    { ne: 'kontrol kanali' });
  await sayfa.evaluate(() => window.izleme.kanal.send(JSON.stringify({ t: 'izin-iste', ad: 'Ogretmen' })));
  const izin = await kosulBekle(() => sayfa.evaluate(() => window.izleme.mesajlar.find((m) => m.t === 'izin')),
    { ne: 'izin cevabi' });
  assert.deepEqual(izin, { t: 'izin', acik: false, mesaj: 'Bu makinede uzaktan kontrol kapalı' });
  await baglam.close();
});
