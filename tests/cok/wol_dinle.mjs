// Run inside a switched-off machine's namespace: listens on a UDP port as a
// network card waiting for its magic packet would, says "hazir" once bound,
// then prints every datagram as one JSON line (sender, length, hex).
import dgram from 'node:dgram';

const port = Number(process.argv[2] || 9);
const s = dgram.createSocket({ type: 'udp4', reuseAddr: true });
s.on('message', (veri, kimden) => {
  process.stdout.write(JSON.stringify({ kimden: kimden.address, boy: veri.length, hex: veri.toString('hex') }) + '\n');
});
s.on('error', (e) => { process.stderr.write(`${e.message}\n`); process.exit(1); });
s.bind(port, '0.0.0.0', () => process.stdout.write('hazir\n'));
// Never outlives the test that started it.
setTimeout(() => process.exit(0), 60000).unref();
