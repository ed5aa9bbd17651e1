// Remote control from the watch page: a viewer asks, the approval page
// approves, and the viewer's pointer, keyboard and clipboard reach this X
// display; when the viewer leaves nothing stays pressed. The display has two
// monitors and the program shares the second one.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  ekranBaslat, programBaslat, veriKlasoru, bosPort, tarayiciAc, kosulBekle, girisliSayfa, WEBRTC_ARGUMANLARI, bitti,
} from './ortam.mjs';
import { webrtcIzleyici } from './webrtc_izleyici.mjs';

const UZUN = 30000;
const METIN = 'ğüşıöç İstanbul';
let ekran, veri, program, tarayici, panelBaglam, panel, klasor;
const cocuklar = [];

function x(komut, argumanlar, girdi) {
  return execFileSync(komut, argumanlar, { env: { ...process.env, DISPLAY: ekran.display }, input: girdi }).toString();
}
function baslat(komut, argumanlar, env = {}) {
  const c = spawn(komut, argumanlar, { env: { ...process.env, DISPLAY: ekran.display, ...env }, stdio: 'ignore' });
  cocuklar.push(c);
  return c;
}
const imlec = () => {
  const m = /x:(\d+) y:(\d+)/.exec(x('xdotool', ['getmouselocation']));
  return [Number(m[1]), Number(m[2])];
};
// Keys and buttons the X server holds down for the injected devices.
const basililar = () => x('xinput', ['query-state', 'Virtual core XTEST keyboard']).split('\n')
  .concat(x('xinput', ['query-state', 'Virtual core XTEST pointer']).split('\n'))
  .filter((s) => /=down/.test(s)).map((s) => s.trim());

before(async () => {
  klasor = mkdtempSync(join(tmpdir(), 'morvanta-kontrol-'));
  ekran = await ekranBaslat({ en: 3840, boy: 1080 });
  x('xrandr', ['--setmonitor', 'SOL', '1920/508x1080/286+0+0', 'screen']);
  x('xrandr', ['--setmonitor', 'SAG', '1920/508x1080/286+1920+0', 'none']);
  ekran.renk('#204060');
  baslat('openbox', ['--sm-disable']);
  // A window mapped before the window manager runs may stay unmanaged.
  await kosulBekle(() => { try { return /window id/.test(x('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'])); } catch { return false; } },
    { ne: 'openbox' });
  // A terminal on the second monitor that writes what is typed into a file.
  baslat('xterm', ['-u8', '-T', 'kontrol-xterm', '-geometry', '80x20+2100+100', '-e', 'sh', '-c',
    `stty -echo; cat > ${join(klasor, 'yazilan')}`], { LC_ALL: 'C.UTF-8' });
  await kosulBekle(() => { try { return /window id # 0x/.test(x('xprop', ['-root', '_NET_CLIENT_LIST_STACKING'])); } catch { return false; } },
    { ne: 'xterm' });
  veri = veriKlasoru();
  const port = await bosPort();
  program = await programBaslat({ veri: veri.yol, port, display: ekran.display, ekArgumanlar: ['--monitor', '2'] });
  tarayici = await tarayiciAc(WEBRTC_ARGUMANLARI);
  panel = await girisliSayfa(tarayici, program, '/onay');
  panelBaglam = panel.context();
});

after(async () => {
  if (process.env.CIKTI) console.log(program?.cikti());
  await tarayici?.close();
  await program?.durdur();
  for (const c of cocuklar) if (!bitti(c)) c.kill('SIGTERM');
  await ekran?.kapat();
  veri?.sil();
  if (klasor) rmSync(klasor, { recursive: true, force: true });
});

async function api(yontem, yol, govde) {
  const y = await panelBaglam.request.fetch(program.adres + yol, { method: yontem, data: govde, timeout: UZUN });
  return y.json();
}

// The approval page shows the control request; the person decides there.
async function onayla(evet) {
  await panel.reload();
  const oge = panel.locator('li[data-tur="kontrol"]').first();
  await oge.waitFor({ timeout: UZUN });
  await oge.locator(evet ? 'button.onayla' : 'button.reddet').click();
}

async function izlemeAc() {
  const baglam = await tarayici.newContext({ locale: 'tr-TR', storageState: await panelBaglam.storageState() });
  const sayfa = await baglam.newPage();
  await sayfa.goto(program.adres + '/');
  await kosulBekle(async () => (await sayfa.evaluate(() => window.morvantaIzle.tur())) === 'webrtc',
    { ne: 'webrtc', sure: 2 * UZUN });
  await sayfa.waitForSelector('#kontrol-kutu', { state: 'visible', timeout: UZUN });
  return sayfa;
}

// A viewer with the panel's session whose data channel is open: `yolla` sends
// on the channel, `mesajlar` is what came back, frames left out; `baska`
// sends on a second channel of the viewer's own making, with the same label.
async function kanalliIzleyici(kimlik) {
  const baglam = await tarayici.newContext({ storageState: await panelBaglam.storageState() });
  const sayfa = await baglam.newPage();
  await sayfa.goto(program.adres + '/yardim');
  await webrtcIzleyici(sayfa, kimlik);
  await kosulBekle(() => sayfa.evaluate((id) => { const k = window.izlemeler[id].kanal; return k && k.readyState === 'open'; }, kimlik),
    { ne: 'kanal', sure: UZUN });
  const yolla = (m) => sayfa.evaluate(([id, m]) => window.izlemeler[id].kanal.send(JSON.stringify(m)), [kimlik, m]);
  const mesajlar = () => sayfa.evaluate((id) => window.izlemeler[id].mesajlar.filter((m) => m.t !== 'kare'), kimlik);
  const baska = (m) => sayfa.evaluate(async ([id, m]) => {
    const iz = window.izlemeler[id];
    if (!iz.baska) {
      iz.baska = iz.b.createDataChannel('kontrol');
      await new Promise((tamam, hata) => {
        iz.baska.onopen = tamam;
        setTimeout(() => hata(new Error('ikinci kanal acilmadi')), 10000);
      });
    }
    iz.baska.send(JSON.stringify(m));
  }, [kimlik, m]);
  return { baglam, yolla, mesajlar, baska };
}

// A key as a keyboard with that character on it sends it (a Turkish one).
async function karakterBas(cdp, k) {
  await cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', key: k, text: k, unmodifiedText: k, code: 'KeyQ' });
  await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', key: k, code: 'KeyQ' });
}

test('izleme sayfasindan kontrol: onay, imlec, Turkce yazi, pano ve birakinca basili tus kalmaz', async () => {
  const sayfa = await izlemeAc();
  assert.equal(await sayfa.textContent('#kontrol-durum'), 'Kontrol kapalı');
  await sayfa.click('#kontrol-dugme');
  await kosulBekle(async () => (await sayfa.textContent('#kontrol-durum')) === 'İzin bekleniyor', { ne: 'bekliyor' });
  await onayla(true);
  await kosulBekle(async () => (await sayfa.evaluate(() => window.morvantaKontrol.durum())) === 'acik',
    { ne: 'kontrol acik', sure: UZUN });
  assert.equal((await api('GET', '/api/cihazlar')).kontrol.acik, true);

  // The second monitor is shared: the middle of the picture is its middle.
  const kutu = await sayfa.locator('#video').boundingBox();
  const orta = async (ox, oy) => {
    const o = await sayfa.evaluate(() => {
      const v = document.querySelector('#video'), r = v.getBoundingClientRect();
      const olcek = Math.min(r.width / v.videoWidth, r.height / v.videoHeight);
      return { en: v.videoWidth * olcek, boy: v.videoHeight * olcek, sol: r.left, ust: r.top, w: r.width, h: r.height };
    });
    return [o.sol + (o.w - o.en) / 2 + ox * o.en, o.ust + (o.h - o.boy) / 2 + oy * o.boy];
  };
  assert.ok(kutu.width > 0);
  let [px, py] = await orta(0.5, 0.5);
  await sayfa.mouse.move(px, py);
  await kosulBekle(() => { const [ix, iy] = imlec(); return Math.abs(ix - 2880) <= 3 && Math.abs(iy - 540) <= 3; },
    { ne: `imlec ikinci ekranin ortasinda (${imlec()})` });

  // The terminal on that monitor: its middle in the picture is its middle here.
  const geo = x('xdotool', ['search', '--name', 'kontrol-xterm', 'getwindowgeometry', '--shell']);
  const g = Object.fromEntries(geo.trim().split('\n').map((s) => s.split('=')));
  const merkez = [Number(g.X) + Math.floor(Number(g.WIDTH) / 2), Number(g.Y) + Math.floor(Number(g.HEIGHT) / 2)];
  [px, py] = await orta((merkez[0] - 1920 + 0.5) / 1920, (merkez[1] + 0.5) / 1080);
  await sayfa.mouse.move(px, py);
  await kosulBekle(() => { const [ix, iy] = imlec(); return Math.abs(ix - merkez[0]) <= 3 && Math.abs(iy - merkez[1]) <= 3; },
    { ne: `imlec terminalin ortasinda ${merkez} (${imlec()})` });
  await sayfa.mouse.click(px, py);  // focus to the terminal

  // Turkish text from the viewer's keyboard, typed on a US layout here.
  const cdp = await sayfa.context().newCDPSession(sayfa);
  for (const k of METIN) await karakterBas(cdp, k);
  await sayfa.keyboard.press('Enter');
  const dosya = join(klasor, 'yazilan');
  await kosulBekle(() => existsSync(dosya) && readFileSync(dosya, 'utf8').includes('\n'), { ne: 'yazi geldi', sure: UZUN });
  assert.equal(readFileSync(dosya, 'utf8'), METIN + '\n');

  // Clipboard: sent to this PC, and fetched from it.
  await sayfa.evaluate(() => window.morvantaKontrol.panoYolla('Pano: çay ☕'));
  await kosulBekle(() => { try { return x('xclip', ['-o', '-selection', 'clipboard']) === 'Pano: çay ☕'; } catch { return false; } },
    { ne: 'pano bilgisayarda' });
  // xclip stays in the background as the owner: its output must not hold our pipe.
  x('sh', ['-c', 'printf %s "Masadan: ığü" | xclip -selection clipboard -i >/dev/null 2>&1']);
  await sayfa.click('#pano-al');
  await kosulBekle(async () => (await sayfa.evaluate(() => window.morvantaKontrol.sonPano())) === 'Masadan: ığü',
    { ne: 'pano izleyicide' });

  // Held down when the viewer leaves: released by the PC. (Not Ctrl: with
  // it a click opens xterm's menu, which grabs the pointer.)
  await sayfa.keyboard.down('Shift');
  await sayfa.mouse.move(px, py);  // the clipboard button took the mouse away
  await sayfa.mouse.down();
  await kosulBekle(() => basililar().length >= 2, { ne: `basili (${basililar()})` });
  await sayfa.context().close();
  await kosulBekle(() => basililar().length === 0, { ne: `hepsi birakildi (${basililar()})`, sure: UZUN });
  await kosulBekle(async () => (await api('GET', '/api/cihazlar')).kontrol.acik === false, { ne: 'kontrol bitti' });
});

test('kontrolu olmayan izleyici hicbir sey yapamaz; reddedilen istek ve panelden kesme izleyiciye soylenir', async () => {
  const { baglam, yolla, mesajlar, baska } = await kanalliIzleyici('yabanci-1');

  x('xdotool', ['mousemove', '100', '100']);
  await yolla({ t: 'fare', x: 0.9, y: 0.9 });
  await yolla({ t: 'tus', k: 'ControlLeft', b: true });
  await yolla({ t: 'pano-iste' });
  await new Promise((r) => setTimeout(r, 500));
  assert.deepEqual(imlec(), [100, 100]);
  assert.deepEqual(basililar(), []);
  assert.deepEqual(await mesajlar(), []);

  // A screen of that id, registered with a session (no screen's ticket):
  // the card shows neither its name nor the one the viewer sends, only the
  // address the viewer joined from.
  await api('POST', '/api/kayit', { id: 'yabanci-1', ad: 'Öğretmen TV' });
  await yolla({ t: 'izin-iste', ad: 'Yabancı' });
  await kosulBekle(async () => (await mesajlar()).some((m) => m.t === 'izin-bekliyor'), { ne: 'bekliyor' });
  await panel.reload();
  const kart = panel.locator('li[data-tur="kontrol"]').first();
  await kart.waitFor({ timeout: UZUN });
  assert.equal(await kart.locator('.ad').textContent(), 'Uzak kullanıcı');
  assert.equal(await kart.locator('.ip').textContent(), '127.0.0.1');
  await onayla(false);
  await kosulBekle(async () => (await mesajlar()).some((m) => m.t === 'izin' && m.mesaj === 'İstek reddedildi'),
    { ne: 'reddedildi' });
  await yolla({ t: 'fare', x: 0.9, y: 0.9 });
  await new Promise((r) => setTimeout(r, 300));
  assert.deepEqual(imlec(), [100, 100]);

  // Asked again (the refused request no longer counts), approved, cut from the panel.
  await yolla({ t: 'izin-iste', ad: 'Yabancı' });
  await onayla(true);
  await kosulBekle(async () => (await mesajlar()).some((m) => m.t === 'izin' && m.acik === true), { ne: 'izin' });
  // Control is on, but only on the channel this PC opened.
  await baska({ t: 'fare', x: 0.9, y: 0.9 });
  await new Promise((r) => setTimeout(r, 300));
  assert.deepEqual(imlec(), [100, 100]);
  await yolla({ t: 'fare', x: 0.9, y: 0.9 });
  await kosulBekle(() => imlec()[0] !== 100, { ne: 'imlec kanaldan oynadi' });
  assert.equal((await api('POST', '/api/kontrol/kes')).tamam, true);
  await kosulBekle(async () => (await mesajlar()).some((m) => m.t === 'izin' && m.mesaj === 'Kontrol sonlandırıldı'),
    { ne: 'sonlandirildi' });
  assert.equal((await api('POST', '/api/kontrol/kes')).tamam, false);
  await baglam.close();
});

// One window shared: a position in the picture is that position in the
// window, also after the window moves, and in the monitor again once the
// whole screen is shared back.
test('tek pencere paylasilirken imlec pencerenin icine duser; tasininca ve tum ekrana donunce de', async () => {
  const { baglam, yolla, mesajlar } = await kanalliIzleyici('pencere-1');
  await yolla({ t: 'izin-iste', ad: 'Pencere' });
  await onayla(true);
  await kosulBekle(async () => (await mesajlar()).some((m) => m.t === 'izin' && m.acik === true), { ne: 'izin' });

  const p = (await api('GET', '/api/pencereler')).pencereler.find((p) => p.ad === 'kontrol-xterm');
  assert.ok(p, 'terminal listede');
  // The window with the window manager's frame, in root pixels: what the picture shows.
  const cerceve = () => {
    const w = x('xwininfo', ['-id', p.id]);
    const sayi = (ad) => Number(new RegExp(`${ad}:\\s+(-?\\d+)`).exec(w)[1]);
    const e = /= (\d+), (\d+), (\d+), (\d+)/.exec(x('xprop', ['-id', p.id, '_NET_FRAME_EXTENTS']));
    const [sol, sag, ust, alt] = e ? e.slice(1).map(Number) : [0, 0, 0, 0];
    return [sayi('Absolute upper-left X') - sol, sayi('Absolute upper-left Y') - ust,
      sayi('Width') + sol + sag, sayi('Height') + ust + alt];
  };
  // Sent again at each look: the shared area follows the window within a quarter second.
  const duser = async (alan, ox, oy, ne) => {
    const h = [alan[0] + Math.floor(ox * alan[2]), alan[1] + Math.floor(oy * alan[3])];
    await kosulBekle(async () => {
      await yolla({ t: 'fare', x: ox, y: oy });
      await new Promise((r) => setTimeout(r, 50));
      const [ix, iy] = imlec();
      return Math.abs(ix - h[0]) <= 1 && Math.abs(iy - h[1]) <= 1;
    }, { ne: `${ne}: ${h} (${imlec()})` });
  };
  try {
    const secim = await api('POST', '/api/pencereler', { id: p.id, ad: p.ad });
    assert.equal(secim.tamam, true, JSON.stringify(secim));
    assert.equal(secim.secili.id, p.id);
    let alan = cerceve();
    for (const [ox, oy] of [[0.5, 0.5], [0.1, 0.9], [0.95, 0.05]]) await duser(alan, ox, oy, `pencerede ${ox},${oy}`);

    x('xdotool', ['windowmove', p.id, '2600', '500']);
    await kosulBekle(() => cerceve()[0] !== alan[0], { ne: 'pencere tasindi' });
    alan = cerceve();
    await duser(alan, 0.5, 0.5, 'tasinan pencerede');
    await duser(alan, 0.25, 0.75, 'tasinan pencerede');
    // Dragged onto the first monitor: the picture and the pointer follow it there.
    x('xdotool', ['windowmove', p.id, '300', '300']);
    await kosulBekle(() => cerceve()[0] < 1920, { ne: 'pencere birinci ekranda' });
    alan = cerceve();
    await duser(alan, 0.5, 0.5, 'birinci ekrandaki pencerede');

    assert.equal((await api('POST', '/api/pencereler', { id: null })).tamam, true);
    await duser([1920, 0, 1920, 1080], 0.5, 0.5, 'tum ekranda');
    await duser([1920, 0, 1920, 1080], 0.1, 0.2, 'tum ekranda');
  } finally {
    await api('POST', '/api/pencereler', { id: null });
    x('xdotool', ['windowmove', p.id, '2100', '100']);
    await baglam.close();
  }
});
