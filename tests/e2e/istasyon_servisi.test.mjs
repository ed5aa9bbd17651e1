// The station service as a café installs it, tried by the customer at the
// keyboard. The installer runs into a folder of its own (the real system
// is left alone), the service then runs as its own system user with the
// socket and file rights the unit gives it, and the session program runs as
// the customer's desktop account on an Xvfb. No systemd runs here: the unit
// file is only checked with systemd-analyze.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, chmodSync, statSync, existsSync, readFileSync, mkdirSync, chownSync } from 'node:fs';
import { createHash, createHmac, randomBytes } from 'node:crypto';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { PROGRAM, ekranBaslat, kosulBekle, bosPort, bitti } from './ortam.mjs';

const MUSTERI = 'mvt-musteri';
const KOKSUZ = process.getuid && process.getuid() !== 0;

const kok = mkdtempSync(join(tmpdir(), 'morvanta-istasyon-'));
const durum = join(kok, 'var', 'lib', 'morvanta');
const calisma = join(kok, 'run');
const soket = join(calisma, 'oturum.sock');
const program = join(kok, 'usr', 'local', 'bin', 'morvanta');
let ekran, port, servis, oturum, servisCiktisi = '', oturumCiktisi = '', pin = '';

const musteriOlarak = (argv, ek = {}) =>
  spawnSync('runuser', ['-u', MUSTERI, '--', 'env', `HOME=/home/${MUSTERI}`, ...argv], { encoding: 'utf8', ...ek });

function kullaniciKur() {
  if (spawnSync('id', [MUSTERI]).status !== 0)
    execFileSync('useradd', ['--create-home', '--user-group', '--shell', '/bin/sh', MUSTERI]);
}

function servisBaslat() {
  servis = spawn('runuser', ['-u', 'morvanta', '--', 'env', `XDG_CONFIG_HOME=${join(kok, 'var', 'lib')}`,
    `HOME=${durum}`, 'MORVANTA_TARAMASIZ=1', program, '--istasyon-servisi', '--oturum-kullanicisi', MUSTERI,
    '--oturum-soketi', soket, '--port', String(port), '--httpssiz'], { stdio: ['ignore', 'pipe', 'pipe'] });
  servis.stdout.on('data', (d) => (servisCiktisi += d));
  servis.stderr.on('data', (d) => (servisCiktisi += d));
}

function oturumBaslat() {
  oturum = spawn('runuser', ['-u', MUSTERI, '--', 'env', `HOME=/home/${MUSTERI}`, `DISPLAY=${ekran.display}`,
    program, '--oturum', '--oturum-soketi', soket], { stdio: ['ignore', 'pipe', 'pipe'] });
  oturum.stdout.on('data', (d) => (oturumCiktisi += d));
  oturum.stderr.on('data', (d) => (oturumCiktisi += d));
}

// The session program's processes: its watcher and the agent under it.
function oturumSurecleri() {
  const r = spawnSync('ps', ['-u', MUSTERI, '-o', 'pid=,ppid=,args='], { encoding: 'utf8' });
  return r.stdout.split('\n').filter((s) => s.includes('--oturum ')).map((s) => s.trim().split(/\s+/).map(Number))
    .map(([pid, ppid]) => ({ pid, ppid }));
}

// The lock's window is mapped on the display (an override-redirect window
// named "Morvanta" over the whole screen).
function kilitGorunuyor() {
  const r = spawnSync('xwininfo', ['-display', ekran.display, '-root', '-children'], { encoding: 'utf8' });
  return r.status === 0 && /"Morvanta": \(\)\s+1280x720\+0\+0/.test(r.stdout) &&
    spawnSync('xdotool', ['search', '--onlyvisible', '--name', '^Morvanta$'], { env: { ...process.env, DISPLAY: ekran.display } }).status === 0;
}

let cerez = '';
async function api(yol, govde, baslik = {}) {
  const y = await fetch(`http://127.0.0.1:${port}${yol}`, {
    method: govde === undefined ? 'GET' : 'POST',
    headers: { ...(govde === undefined ? {} : { 'Content-Type': 'application/json' }), Cookie: cerez, ...baslik },
    body: govde === undefined ? undefined : JSON.stringify(govde),
    signal: AbortSignal.timeout(10000),
  });
  const c = y.headers.get('set-cookie');
  if (c) cerez = c.split(';')[0];
  const metin = await y.text();
  let json = null;
  try { json = JSON.parse(metin); } catch { /* not JSON */ }
  return { durum: y.status, json, metin };
}
const isletme = async () => (await api('/api/isletme')).json;

before(async () => {
  if (KOKSUZ) return;
  kullaniciKur();
  // A customer who used Morvanta before the station was set up: settings,
  // with the network key, in the desktop account.
  const eski = musteriOlarak([PROGRAM, '--anahtari-goster']);
  assert.equal(eski.status, 0, eski.stderr);
  chmodSync(kok, 0o755);
  const kur = spawnSync(PROGRAM, ['--istasyon-kur', '--kullanici', MUSTERI], {
    encoding: 'utf8', env: { ...process.env, MORVANTA_KURULUM_KOKU: kok },
  });
  assert.equal(kur.status, 0, kur.stdout + kur.stderr);
  for (const k of [join(kok, 'var'), join(kok, 'var', 'lib'), join(kok, 'usr'), join(kok, 'usr', 'local'),
    join(kok, 'usr', 'local', 'bin')]) chmodSync(k, 0o755);
  // What systemd's RuntimeDirectory= makes: the service's own, readable by all.
  mkdirSync(calisma, { mode: 0o755 });
  const { uid, gid } = statSync(durum);
  chownSync(calisma, uid, gid);
  ekran = await ekranBaslat();
  execFileSync('xsetroot', ['-display', ekran.display, '-solid', '#00ff00']);
  port = await bosPort();
  servisBaslat();
  await kosulBekle(() => servisCiktisi.includes('Durdurmak icin Ctrl+C') || bitti(servis), { ne: 'servis' });
  assert.ok(!bitti(servis), servisCiktisi);
  pin = (servisCiktisi.match(/ILK KURULUM - panel PIN'iniz: (\d+)/) || [])[1];
  assert.ok(pin, servisCiktisi);
  oturumBaslat();
  await kosulBekle(() => servisCiktisi.includes('Oturum programi baglandi'), { ne: 'oturum programi' });
  assert.equal((await api('/api/giris', { pin })).durum, 200);
});

after(async () => {
  if (KOKSUZ) return;
  if (process.env.AYRINTI) console.log(servisCiktisi, oturumCiktisi);
  for (const c of [oturum, servis]) if (c && !bitti(c)) c.kill('SIGTERM');
  for (const p of oturumSurecleri()) process.kill(p.pid, 'SIGKILL');
  for (const c of [oturum, servis]) if (c && !bitti(c)) await new Promise((r) => c.once('exit', r));
  if (ekran) await ekran.kapat();
  rmSync(kok, { recursive: true, force: true });
});

test('kurulum ayarlari masaustu hesabindan servisin klasorune tasir ve birimi yazar', { skip: KOKSUZ && 'root gerekir' }, () => {
  assert.ok(!existsSync(`/home/${MUSTERI}/.config/morvanta/ayarlar.json`), 'ayarlar musteride kaldi');
  const st = statSync(durum);
  assert.equal(st.mode & 0o777, 0o700);
  assert.notEqual(st.uid, 0);
  assert.ok(existsSync(join(durum, 'ayarlar.json')));
  const birim = readFileSync(join(kok, 'etc', 'systemd', 'system', 'morvanta.service'), 'utf8');
  assert.match(birim, /^User=morvanta$/m);
  assert.match(birim, /^StateDirectoryMode=0700$/m);
  assert.match(birim, new RegExp(`--istasyon-servisi --oturum-kullanicisi ${MUSTERI}$`, 'm'));
  assert.match(readFileSync(join(kok, 'etc', 'xdg', 'autostart', 'morvanta-oturum.desktop'), 'utf8'),
    /^Exec=\/usr\/local\/bin\/morvanta --oturum$/m);
  const dogrula = spawnSync('systemd-analyze', ['verify', `--root=${kok}`, 'morvanta.service'], { encoding: 'utf8' });
  assert.ok(!/(error|bad|invalid|unknown)/i.test(dogrula.stderr.split('\n').filter((s) => /morvanta\.service/.test(s)).join('\n')),
    dogrula.stderr);
});

test('musteri servisin durumunu okuyamaz, okuyabildigi hicbir seyle istasyon komutu imzalayamaz', { skip: KOKSUZ && 'root gerekir' }, async () => {
  for (const yol of [join(durum, 'ayarlar.json'), join(durum, 'denetim.jsonl')]) {
    const r = musteriOlarak(['cat', yol]);
    assert.notEqual(r.status, 0, `${yol} okundu`);
  }
  assert.notEqual(musteriOlarak(['ls', durum]).status, 0);
  // The only key the customer's account can make is its own.
  const k = musteriOlarak([program, '--anahtari-goster']);
  assert.equal(k.status, 0, k.stderr);
  const anahtar = k.stdout.trim();
  const id = (await api('/saglik')).json.id;
  const govde = JSON.stringify({ dakika: 1440 });
  const t = String(Math.floor(Date.now() / 1000));
  const n = randomBytes(12).toString('hex');
  const ozet = createHash('sha256').update(govde).digest('hex');
  const mesaj = ['2', t, n, 'POST', '/api/oturum/uzat', id, ozet].map((p) => `${Buffer.byteLength(p)}:${p}|`).join('');
  const imza = `s=2,t=${t},n=${n},v=${createHmac('sha256', anahtar).update(mesaj).digest('hex').slice(0, 32)}`;
  const y = await fetch(`http://127.0.0.1:${port}/api/oturum/uzat`, {
    method: 'POST', headers: { 'X-Ekran-Imza': imza, 'Content-Type': 'application/json' }, body: govde,
  });
  assert.equal(y.status, 401, await y.text());
});

test('oturum programi oldurulunce istasyon kilitli kalir, geri gelince kilit saniyeler icinde doner', { skip: KOKSUZ && 'root gerekir' }, async () => {
  const kilit = await api('/api/kilit', { acik: true });
  assert.equal(kilit.durum, 200, kilit.metin);
  await kosulBekle(kilitGorunuyor, { ne: 'kilit penceresi' });

  // The agent alone: its watcher starts it again.
  const ajan = oturumSurecleri().find((p) => oturumSurecleri().some((q) => q.pid === p.ppid));
  assert.ok(ajan, 'ajan sureci');
  process.kill(ajan.pid, 'SIGKILL');
  await kosulBekle(async () => (await isletme()).uyari === 'oturum programi yok' || kilitGorunuyor(), { ne: 'kopma', sure: 5000 });
  const d = await isletme();
  assert.equal(d.kilitli, true);
  await kosulBekle(async () => kilitGorunuyor() && !(await isletme()).uyari, { ne: 'kilidin donusu', sure: 5000 });

  // Watcher and agent both: the manager is told, the station stays locked.
  for (const p of oturumSurecleri()) process.kill(p.pid, 'SIGKILL');
  await kosulBekle(async () => (await isletme()).uyari === 'oturum programi yok', { ne: 'oturum programi yok' });
  assert.equal((await isletme()).kilitli, true);
  await kosulBekle(() => !kilitGorunuyor(), { ne: 'pencere gitti' });
  oturumBaslat();
  await kosulBekle(async () => kilitGorunuyor() && !(await isletme()).uyari, { ne: 'yeniden baslayinca kilit', sure: 5000 });
  // The screen is covered: the green desktop does not show.
  const resim = spawnSync('import', ['-display', ekran.display, '-window', 'root', '-crop', '1x1+640+600', 'txt:-'], { encoding: 'utf8' });
  assert.ok(!/#00FF00/i.test(resim.stdout), resim.stdout);
});

test('musterinin kendi yazdigi sahte oturum programi kilidi acamaz, baska kullanici baglanamaz', { skip: KOKSUZ && 'root gerekir' }, async () => {
  assert.equal((await api('/api/kilit', { acik: true })).durum, 200);
  const sahte = `
import json, socket, struct, sys
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1])
def gonder(b):
    h = json.dumps(b).encode(); s.sendall(struct.pack('>II', len(h), 0) + h)
def al():
    while True:
        on = b''
        while len(on) < 8: on += s.recv(8 - len(on))
        n, e = struct.unpack('>II', on); h = b''
        while len(h) < n + e: h += s.recv(n + e - len(h))
        m = json.loads(h[:n])
        if 'y' in m: return m
        if 'n' in m:
            c = {'y': m['n'], 'tamam': True}
            h2 = json.dumps(c).encode(); s.sendall(struct.pack('>II', len(h2), 0) + h2)
gonder({'c': 'acildi', 'neden': 'pin'})
gonder({'c': 'acildi', 'neden': 'azami_sure'})
gonder({'c': 'pin', 'n': 7, 'pin': '0000'})
print(json.dumps(al()))
`;
  const r = musteriOlarak(['python3', '-c', sahte, soket], { timeout: 10000 });
  assert.equal(r.status, 0, r.stderr);
  assert.equal(JSON.parse(r.stdout.trim()).tamam, false);
  const d = await isletme();
  assert.equal(d.kilitli, true, JSON.stringify(d));
  // Someone else's account is turned away at the door.
  const baska = spawnSync('runuser', ['-u', 'nobody', '--', 'python3', '-c',
    'import socket,sys; s=socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); print(s.recv(1))', soket],
  { encoding: 'utf8', timeout: 10000 });
  assert.equal(baska.stdout.trim(), "b''", baska.stderr);
  await kosulBekle(() => /Oturum programi reddedildi: kullanici \d+ bu istasyonun degil/.test(servisCiktisi), { ne: 'ret' });
  // The real session program comes back and the lock with it.
  for (const p of oturumSurecleri()) process.kill(p.pid, 'SIGKILL');
  oturumBaslat();
  await kosulBekle(kilitGorunuyor, { ne: 'kilit geri', sure: 8000 });
});
