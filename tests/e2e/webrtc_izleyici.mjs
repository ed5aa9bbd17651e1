// A WebRTC viewer of this PC written against the mailbox alone, so that the
// broadcaster's tests and benchmarks do not depend on the watch page: it
// joins, answers the offer, trickles candidates and shows the video in a
// small fixed <video id="v-<kimlik>">. State: window.izlemeler[kimlik].
// Chromium comes from here too, for the benchmarks outside this folder.
export { chromium } from 'playwright-core';

export async function webrtcIzleyici(sayfa, kimlik) {
  return sayfa.evaluate(async (kimlik) => {
    const cihazlar = await (await fetch('/api/cihazlar')).json();
    const hedef = (cihazlar.cihazlar || cihazlar).find((c) => c.tip === 'pc' && c.kendi).id;
    const yolla = (tur, veri) => fetch('/api/sinyal', {
      method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ hedef, kimden: kimlik, tur, veri }),
    });
    const b = new RTCPeerConnection();
    const v = document.createElement('video');
    v.id = `v-${kimlik}`; v.muted = true; v.autoplay = true; v.playsInline = true;
    const sira = Object.keys(window.izlemeler || {}).length;
    v.style.cssText = `position:fixed;top:${(sira % 4) * 90}px;left:${Math.floor(sira / 4) * 160}px;` +
      'width:160px;height:90px;z-index:9';
    document.body.appendChild(v);
    const iz = { b, v, mesajlar: [], kanal: null, katilma: performance.now(), ilkKare: 0, bitti: false };
    window.izlemeler = window.izlemeler || {};
    window.izlemeler[kimlik] = iz;
    b.ontrack = (e) => {
      if (!v.srcObject) v.srcObject = new MediaStream();
      v.srcObject.addTrack(e.track);
      v.play().catch(() => {});
    };
    if (v.requestVideoFrameCallback) {
      v.requestVideoFrameCallback(() => { iz.ilkKare = performance.now(); });
    }
    b.ondatachannel = (e) => {
      iz.kanal = e.channel;
      e.channel.onmessage = (m) => iz.mesajlar.push(JSON.parse(m.data));
    };
    b.onicecandidate = (e) => {
      if (e.candidate) yolla('aday', { candidate: e.candidate.candidate, sdpMid: e.candidate.sdpMid,
        sdpMLineIndex: e.candidate.sdpMLineIndex });
    };
    let surum = 0;
    (async () => {
      while (!iz.bitti) {
        const y = await (await fetch(`/api/sinyal?id=${kimlik}&surum=${surum}`)).json();
        surum = y.surum;
        for (const m of y.mesajlar) {
          if (m.kimden !== hedef) continue;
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
    iz.katilma = performance.now();
    await yolla('katil', {});
    iz.ayril = () => { iz.bitti = true; b.close(); return yolla('ayril', {}); };
    return hedef;
  }, kimlik);
}

// Decoded video frames of one viewer so far, and its codec.
export async function webrtcIstatistik(sayfa, kimlik) {
  return sayfa.evaluate(async (kimlik) => {
    const iz = window.izlemeler[kimlik];
    const s = await iz.b.getStats();
    const sonuc = { kare: 0, mime: '', ses: 0, sesSeviyesi: 0 };
    s.forEach((r) => {
      if (r.type === 'inbound-rtp' && r.kind === 'video') {
        sonuc.kare = r.framesDecoded || 0;
        if (r.codecId && s.get(r.codecId)) sonuc.mime = s.get(r.codecId).mimeType;
      }
      if (r.type === 'inbound-rtp' && r.kind === 'audio') {
        sonuc.ses = r.packetsReceived || 0;
        sonuc.sesSeviyesi = r.totalAudioEnergy || 0;
      }
    });
    return sonuc;
  }, kimlik);
}

export const WEBRTC_ARGUMANLARI = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--allow-loopback-in-peer-connection', '--disable-features=WebRtcHideLocalIpsWithMdns',
  '--autoplay-policy=no-user-gesture-required'];
