// Writes one long tab in three formats for the import bench: BARS bars of 4/4 at 120 BPM (two seconds a bar)
// with a capo at fret 2, every bar a palm-muted note, a hammer-on, a bend, a legato slide and a let-ring
// chord, its frets moving from bar to bar.
//   node bench/tabimport/long-tab.mjs BARS FOLDER   -> FOLDER/long.gp5, long.gp, long.gpx
import { createRequire } from 'node:module';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { guitarPro, guitarPro6, scoreXmlOf } from '../../tests/render/tabs/guitar-pro-writer.mjs';

const require = createRequire(new URL('../../tools/tabimport/package.json', import.meta.url));
const alphaTab = require('@coderline/alphatab');

const bars = Number(process.argv[2]);
const folder = process.argv[3];
if (!(bars >= 1 && bars <= 1000) || !folder) {
  process.stderr.write('usage: long-tab.mjs BARS(1-1000) FOLDER\n');
  process.exit(2);
}

const fretsOf = (i) => i % 5;
const binaryBars = [];
const texBars = [];
for (let i = 0; i < bars; ++i) {
  const f = fretsOf(i);
  binaryBars.push([
    { duration: 0, notes: [{ string: 6, fret: f, palmMute: true }] },
    { duration: 1, notes: [{ string: 5, fret: f + 2, hammer: true }] },
    { duration: 1, notes: [{ string: 5, fret: f + 4 }] },
    { duration: 1, notes: [{ string: 3, fret: 7, bend: 100 }] },
    { duration: 1, notes: [{ string: 2, fret: 5, slide: 2 }] },
    { duration: 1, notes: [{ string: 2, fret: 7 }] },
    { duration: 1, notes: [{ string: 6, fret: 0, letRing: true }, { string: 5, fret: 2, letRing: true },
                           { string: 4, fret: 2, letRing: true }] },
  ]);
  texBars.push(`${f}.6{pm}.4 ${f + 2}.5{h}.8 ${f + 4}.5.8 7.3{b (0 4 4)}.8 5.2{sl}.8 7.2.8 ` +
               '(0.6{lr} 2.5{lr} 2.4{lr}).8');
}
const gp5 = guitarPro({ version: 5, title: 'Long tab', tempo: 120, capo: 2, bars: binaryBars });
const tex = `\\title "Long tab" \\tempo 120
  \\track "Steel guitar" \\staff {tabs} \\tuning (E4 B3 G3 D3 A2 E2) \\capo 2
    ${texBars.join(' | ')}`;
const gp = new alphaTab.exporter.Gp7Exporter().export(alphaTab.importer.ScoreLoader.loadAlphaTex(tex),
                                                       new alphaTab.Settings());
const gpx = guitarPro6([['score.gpif', scoreXmlOf(gp)]]);
for (const [name, bytes] of [['long.gp5', gp5], ['long.gp', gp], ['long.gpx', gpx]]) {
  writeFileSync(join(folder, name), bytes);
  console.log(`${name}: ${bytes.length} bytes`);
}
