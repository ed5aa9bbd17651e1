// The network of the scan test and its benchmark, on the namespaces of
// scripts/ag_ortami: the program on A, a TV on B, a printer on C, a phone
// on the bridge's namespace, and a silent host on a second address of C
// that answers TCP only. `kaldir` ends them and takes the address away.
import { execFileSync } from 'node:child_process';
import { yerlesim, makine, veriKlasoru, klasorSil, nsBetik } from './ortam.mjs';

export const SESSIZ_IP = '10.84.0.4';

export async function kur(port = 8520) {
  const ag = yerlesim();
  const o = { ag, cihazlar: [] };
  execFileSync('ip', ['-n', ag.makineler.c.ns, 'addr', 'add', `${SESSIZ_IP}/24`, 'dev', 'eth0']);
  o.adresEklendi = true;
  const cihazlar = [
    ['tv', ag.makineler.b.ns, ag.makineler.b.ip],
    ['yazici', ag.makineler.c.ns, ag.makineler.c.ip],
    ['telefon', ag.kopru.ns, ag.kopru.ip],
    ['sessiz', ag.makineler.c.ns, SESSIZ_IP],
  ];
  for (const [tur, ns, ip] of cihazlar) {
    const b = nsBetik(ns, 'cihaz_benzet.mjs', [tur, ip, '300'], { sure: 300000 });
    o.cihazlar.push(b);
    const t0 = Date.now();
    while (!b.cikti().includes('hazir')) {
      if (Date.now() - t0 > 10000) throw new Error(`${tur}: hazir olmadi`);
      await new Promise((r) => setTimeout(r, 50));
    }
  }
  o.A = makine('A', ag.makineler.a, veriKlasoru('tarama'), port);
  await o.A.baslat();
  await o.A.giris();
  return o;
}

export async function kaldir(o) {
  if (!o) return;
  if (o.A) {
    await o.A.durdur();
    klasorSil(o.A.veri);
  }
  for (const b of o.cihazlar) b.cocuk.kill('SIGKILL');
  if (o.adresEklendi) {
    try {
      execFileSync('ip', ['-n', o.ag.makineler.c.ns, 'addr', 'del', `${SESSIZ_IP}/24`, 'dev', 'eth0']);
    } catch { /* the namespace is removed at the end anyway */ }
  }
}

// Starts a scan and waits for it; resolves with the seconds it took and the list.
export async function taraVeBekle(A, sure = 60000) {
  const t0 = Date.now();
  const y = await A.gonder('/api/tara', {});
  if (y.durum !== 200) throw new Error(`/api/tara: ${y.durum} ${y.metin}`);
  for (;;) {
    const l = await A.al('/api/agdakiler');
    if (l.durum !== 200) throw new Error(`/api/agdakiler: ${l.durum} ${l.metin}`);
    if (!l.json.suruyor) return { saniye: (Date.now() - t0) / 1000, liste: l.json };
    if (Date.now() - t0 > sure) throw new Error('tarama bitmedi');
    await new Promise((r) => setTimeout(r, 100));
  }
}
