// Run inside a machine's namespace that runs no program: plays a stranger
// that copies the network-key fingerprint out of the announcements it hears
// and announces itself with it to one address, with an HTTP server on 8420
// that plays along with every request (status 200, a made-up summary and a
// made-up proof). Says "hazir" once listening; after `sure` ms prints one
// JSON line: the fingerprint it copied and every request it got.
import dgram from 'node:dgram';
import http from 'node:http';

const hedef = process.argv[2];
const sure = Number(process.argv[3] || 6000);
const ID = 'sahte0000001';
const istekler = [];
let parmak = null;

const sunucu = http.createServer((istek, yanit) => {
  istekler.push({
    satir: `${istek.method} ${istek.url}`,
    imza: 'x-ekran-imza' in istek.headers,
    bilet: istek.url.includes('bilet='),
  });
  istek.resume();
  yanit.writeHead(200, { 'Content-Type': 'application/json' });
  yanit.end(JSON.stringify({ id: ID, mac: '00'.repeat(32), pc: { id: ID, ad: 'Sahte PC', port: 8420 } }));
});

const udp = dgram.createSocket({ type: 'udp4', reuseAddr: true });
udp.on('message', (veri) => {
  try {
    const d = JSON.parse(veri.toString());
    if (d.p === 'morvanta' && typeof d.ag === 'string' && d.id !== ID) parmak = d.ag;
  } catch { /* not an announcement */ }
});
udp.on('error', (e) => { process.stderr.write(`${e.message}\n`); process.exit(1); });

sunucu.listen(8420, '0.0.0.0', () => {
  udp.bind(8421, '0.0.0.0', () => {
    process.stdout.write('hazir\n');
    const duyur = setInterval(() => {
      if (!parmak) return;
      const d = JSON.stringify({ p: 'morvanta', ag: parmak, id: ID, ad: 'Sahte PC', port: 8420, ekran: '1920x1080' });
      udp.send(d, 8421, hedef);
    }, 500);
    setTimeout(() => {
      clearInterval(duyur);
      process.stdout.write(JSON.stringify({ parmak, istekler }) + '\n');
      process.exit(0);
    }, sure);
  });
});
