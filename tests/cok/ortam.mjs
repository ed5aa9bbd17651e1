// What a several-machine run needs: the namespaces that scripts/ag_ortami
// made (this process runs in the bridge's), the real program started inside
// one of them with a data directory of its own, and plain HTTP with a cookie.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

export const KOK = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const PROGRAM = process.env.MORVANTA_PROGRAM || join(KOK, 'build', 'morvanta');
export const PORT = 8420;

export const bekle = (ms) => new Promise((r) => setTimeout(r, ms));

export function yerlesim() {
  const metin = process.env.MV_AG;
  if (!metin) throw new Error('MV_AG yok: bu dosya scripts/ag_ortami calistir ile calisir');
  return JSON.parse(metin);
}

// Polls until `kosul` gives something truthy; otherwise fails naming what was
// expected and the last thing seen (`son` turns the last value into text).
export async function kosulBekle(kosul, { sure = 10000, aralik = 100, ne = 'kosul', son = null } = {}) {
  const bitis = Date.now() + sure;
  let deger, hata;
  for (;;) {
    try {
      deger = await kosul();
      hata = undefined;
      if (deger) return deger;
    } catch (e) {
      hata = e;
    }
    if (Date.now() > bitis) {
      const gorulen = hata ? `hata: ${hata.message}` : son ? son() : JSON.stringify(deger);
      throw new Error(`beklenen: ${ne} (${sure} ms icinde)\ngorulen: ${gorulen}`);
    }
    await bekle(aralik);
  }
}

// A child that ended by itself or by a signal (a crash leaves exitCode null).
const bitti = (c) => c.exitCode !== null || c.signalCode !== null;

// Ends a child process and waits for it; signals nothing that already ended.
// One that ignores the signal for 10 s is killed (`zorla` says so).
function bitir(cocuk, sinyal) {
  if (bitti(cocuk))
    return Promise.resolve({ kod: cocuk.exitCode, sinyal: cocuk.signalCode, zorla: false });
  return new Promise((r) => {
    let zorla = false;
    const zaman = setTimeout(() => { zorla = true; cocuk.kill('SIGKILL'); }, 10000);
    cocuk.once('exit', (kod, s) => { clearTimeout(zaman); r({ kod, sinyal: s, zorla }); });
    cocuk.kill(sinyal);
  });
}

// One command inside a namespace; `ip netns exec` execs it, so the child's
// id is the command's own.
export function nsCalistir(ns, komut, argumanlar, secenekler = {}) {
  return spawn('ip', ['netns', 'exec', ns, komut, ...argumanlar], secenekler);
}

// One instance of the program on one machine of the layout. `baslat` resolves
// once the banner is out, with the first-run PIN when it printed one.
export function makine(ad, yer, veri, port = PORT) {
  const m = {
    ad,
    ns: yer.ns,
    ip: yer.ip,
    mac: yer.mac,
    port,
    makineAdi: `Makine ${ad}`,
    adres: `http://${yer.ip}:${port}`,
    veri,
    cerez: '',
    cikti: '',
    cocuk: null,
    async baslat(ekArgumanlar = []) {
      const env = { ...process.env, XDG_CONFIG_HOME: veri };
      delete env.DISPLAY;
      delete env.MV_AG;
      m.cikti = '';
      const cocuk = nsCalistir(yer.ns, PROGRAM,
        ['--port', String(port), '--httpssiz', '--ad', m.makineAdi, ...ekArgumanlar],
        { env, stdio: ['ignore', 'pipe', 'pipe'] });
      m.cocuk = cocuk;
      cocuk.stdout.on('data', (d) => (m.cikti += d));
      cocuk.stderr.on('data', (d) => (m.cikti += d));
      await kosulBekle(() => m.cikti.includes('Durdurmak icin Ctrl+C') || bitti(cocuk),
        { ne: `${ad}: baslik`, sure: 30000, son: () => m.cikti });
      if (bitti(cocuk)) throw new Error(`${ad}: program bitti (${cocuk.exitCode ?? cocuk.signalCode}):\n${m.cikti}`);
      const pin = (m.cikti.match(/ILK KURULUM - panel PIN'iniz: (\d+)/) || [])[1];
      if (pin) m.pin = pin;
      return m;
    },
    durdur: () => (m.cocuk ? bitir(m.cocuk, 'SIGINT') : Promise.resolve()),
    oldur: () => (m.cocuk ? bitir(m.cocuk, 'SIGKILL') : Promise.resolve()),
    // The last log lines of the console (the banner left out), for a failure message.
    kuyruk(n = 12) {
      return m.cikti.split('\n').filter((s) => /^ {2}[!*+\-?~<>] /.test(s)).slice(-n)
        .map((s) => `    ${ad}|${s}`).join('\n');
    },
    async giris() {
      if (!m.pin) throw new Error(`${ad}: ilk kurulum PIN'i konsolda yok:\n${m.cikti}`);
      const y = await m.istek('POST', '/api/giris', { pin: m.pin });
      const cerez = (y.basliklar.get('set-cookie') || '').match(/mv_oturum=([^;]*)/);
      if (y.durum !== 200 || !cerez) throw new Error(`${ad}: giris olmadi: ${y.durum} ${y.metin}`);
      m.cerez = cerez[1];
    },
    // One request with this machine's session; the answer as status, headers
    // and JSON (null when the body is not JSON).
    async istek(yontem, yol, govde, { sure = 10000, cerezsiz = false } = {}) {
      const basliklar = {};
      if (m.cerez && !cerezsiz) basliklar.Cookie = `mv_oturum=${m.cerez}`;
      if (govde !== undefined) basliklar['Content-Type'] = 'application/json';
      const y = await fetch(m.adres + yol, {
        method: yontem,
        headers: basliklar,
        body: govde === undefined ? undefined : JSON.stringify(govde),
        signal: AbortSignal.timeout(sure),
      });
      const metin = await y.text();
      let json = null;
      try { json = JSON.parse(metin); } catch { /* not JSON */ }
      return { durum: y.status, basliklar: y.headers, metin, json };
    },
    async al(yol, secenekler) {
      return m.istek('GET', yol, undefined, secenekler);
    },
    async gonder(yol, govde, secenekler) {
      return m.istek('POST', yol, govde, secenekler);
    },
    async cihazlar() {
      const y = await m.al('/api/cihazlar');
      if (y.durum !== 200 || !y.json) throw new Error(`${ad} /api/cihazlar: ${y.durum} ${y.metin}`);
      return y.json;
    },
  };
  return m;
}

// Inside the run's own folder, which scripts/ag_ortami removes in any case.
export function veriKlasoru(ad) {
  return mkdtempSync(join(process.env.MV_AG ? yerlesim().klasor : tmpdir(), `veri-${ad}-`));
}

export function klasorSil(yol) {
  rmSync(yol, { recursive: true, force: true });
}

// Runs a helper script of this folder inside a namespace and resolves with
// its output once it ends (or fails after `sure`).
export function nsBetik(ns, betik, argumanlar, { sure = 15000 } = {}) {
  const cocuk = nsCalistir(ns, process.execPath, [join(KOK, 'tests', 'cok', betik), ...argumanlar],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  let cikti = '', hata = '';
  cocuk.stdout.on('data', (d) => (cikti += d));
  cocuk.stderr.on('data', (d) => (hata += d));
  const zaman = setTimeout(() => cocuk.kill('SIGKILL'), sure);
  const sonuc = new Promise((r) => cocuk.once('exit', (kod, sinyal) => {
    clearTimeout(zaman);
    r({ kod, sinyal, cikti, hata });
  }));
  return { cocuk, sonuc, cikti: () => cikti };
}
