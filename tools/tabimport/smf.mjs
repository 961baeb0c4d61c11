// A Standard MIDI File writer: format 1, one track per list of (tick, bytes) events.

function vlq(n) {
  const out = [n & 0x7f];
  while ((n >>= 7) > 0) out.unshift((n & 0x7f) | 0x80);
  return out;
}

// At one tick: note-offs first, then controllers, bends and meta events, then note-ons, so a
// repeated note is not cut by its own note-off and a controller is set before the note it shapes.
function rank(data) {
  const status = data[0] & 0xf0;
  if (status === 0x80 || (status === 0x90 && data[2] === 0)) return 0;
  if (status === 0x90) return 2;
  return 1;
}

/** tracks: arrays of { tick, data } with whole-number ticks >= 0; returns the file's bytes. */
export function writeSmf(tracks, ticksPerQuarter) {
  const chunks = [];
  const header = Buffer.alloc(14);
  header.write('MThd', 0, 'latin1');
  header.writeUInt32BE(6, 4);
  header.writeUInt16BE(1, 8);
  header.writeUInt16BE(tracks.length, 10);
  header.writeUInt16BE(ticksPerQuarter, 12);
  chunks.push(header);
  for (const events of tracks) {
    const ordered = events
      .map((e, i) => ({ tick: Math.max(0, Math.round(e.tick)), data: e.data, i }))
      .sort((a, b) => a.tick - b.tick || rank(a.data) - rank(b.data) || a.i - b.i);
    const body = [];
    let now = 0;
    for (const e of ordered) {
      body.push(...vlq(e.tick - now), ...e.data);
      now = e.tick;
    }
    body.push(0, 0xff, 0x2f, 0);
    const head = Buffer.alloc(8);
    head.write('MTrk', 0, 'latin1');
    head.writeUInt32BE(body.length, 4);
    chunks.push(head, Buffer.from(body));
  }
  return Buffer.concat(chunks);
}
