// Run links on the page: SITE#run=VERSION.PROGRAM.DATA, where DATA is the packed run
// (the binary form that the programs' module writes and reads, as the desktop
// programs do) compressed as raw deflate by the browser's own streams and written in
// base64url. The fragment after # never reaches a server. VERSION and PROGRAM are in
// the clear: the page knows which program to load, and refuses a link of another
// version, before anything is unpacked. What a packed run holds, and its checksum,
// the module checks.
//
//   runLinks.open(address)  -> {program, packed} or {error}: the line that the
//                              desktop programs write for the same link, after
//                              "the run link "
//   runLinks.make(site, program, packed) -> the link
//
// And the page's side of sharing: the address a link made here starts with, and the
// field under the bar that shows a link made of the run shown.
//   runLinks.site()          the page's own address, without its query or fragment
//   runLinks.offer(link)     shows the link, says how long it is, and copies it where
//                            the browser lets the page
//   runLinks.withdraw()      hides it again (another run is shown)
'use strict';

const runLinks = (() => {
  const version = 1;
  const marker = '#run=';
  // As the desktop programs refuse it: a link that would unpack to more than any run.
  const largestPacked = 4 << 20;
  const digits = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';
  const values = new Map([...digits].map((c, i) => [c, i]));
  const layout = 'is damaged: it does not go on ' + marker + 'VERSION.PROGRAM.DATA';

  function toBase64Url(bytes) {
    let text = '';
    let i = 0;
    for (; i + 3 <= bytes.length; i += 3) {
      const v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
      text += digits[v >> 18] + digits[(v >> 12) & 63] + digits[(v >> 6) & 63] + digits[v & 63];
    }
    const left = bytes.length - i;
    if (left > 0) {
      const v = (bytes[i] << 16) | (left === 2 ? bytes[i + 1] << 8 : 0);
      text += digits[v >> 18] + digits[(v >> 12) & 63];
      if (left === 2) text += digits[(v >> 6) & 63];
    }
    return text;
  }

  // The bytes, or a reason: only what toBase64Url writes is read.
  function fromBase64Url(text) {
    for (const c of text) if (!values.has(c)) return { error: 'is damaged: it holds characters that no link holds' };
    if (text.length % 4 === 1) return { error: 'is damaged: it is cut short' };
    const bytes = new Uint8Array(Math.floor((text.length * 3) / 4));
    let v = 0;
    let bits = 0;
    let n = 0;
    for (const c of text) {
      v = (v << 6) | values.get(c);
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        bytes[n++] = (v >> bits) & 0xff;
        v &= (1 << bits) - 1;
      }
    }
    if (v !== 0) return { error: 'is damaged: it is cut short' };
    return { bytes };
  }

  async function deflate(bytes) {
    const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate-raw'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }

  // What one whole raw deflate stream holds, read no further than `most` bytes.
  async function inflate(bytes, most) {
    const reader = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate-raw')).getReader();
    const parts = [];
    let size = 0;
    try {
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        size += value.length;
        if (size > most) {
          reader.cancel().catch(() => {});
          return { error: 'is refused: it would unpack to more than ' + (most >> 20) + ' MiB, more than any run holds' };
        }
        parts.push(value);
      }
    } catch (e) {
      // A stream cut short, data that is not deflate, or bytes after its end.
      return { error: 'is damaged: its data does not unpack (it is cut short or changed)' };
    }
    const packed = new Uint8Array(size);
    let at = 0;
    for (const part of parts) {
      packed.set(part, at);
      at += part.length;
    }
    return { packed };
  }

  async function open(address) {
    const start = address.indexOf(marker);
    if (start < 0) return { error: 'is not a run link: it has no ' + marker };
    const rest = address.slice(start + marker.length);
    const parts = /^(\d{1,9})\.([^.]*)\.(.*)$/s.exec(rest);
    if (!parts) return { error: layout };
    if (Number(parts[1]) !== version)
      return { error: 'is of format ' + parts[1] + ', made by another version of mode13: this one reads format ' + version };
    const program = parts[2];
    if (!/^[a-z0-9]{1,32}$/.test(program)) return { error: layout };
    const data = fromBase64Url(parts[3]);
    if (data.error) return data;
    const inflated = await inflate(data.bytes, largestPacked);
    if (inflated.error) return inflated;
    return { program, packed: inflated.packed };
  }

  async function make(site, program, packed) {
    return site + marker + version + '.' + program + '.' + toBase64Url(await deflate(packed));
  }

  // ---- on the page ----

  // The link holds the whole run, its settings included: the page's query, which
  // would only add to them, is left out.
  function site() {
    return location.origin + location.pathname;
  }

  function lengthText(link) {
    return 'a link of ' + link.length + ' characters (' + (link.length / 1024).toFixed(1) + ' KB)';
  }

  let offered = 0;

  async function offer(link) {
    const number = ++offered;
    const box = document.getElementById('share-box');
    const field = document.getElementById('link');
    const said = document.getElementById('link-said');
    field.value = link;
    box.hidden = false;
    said.textContent = lengthText(link);
    let copied = false;
    try {
      // Only within the click that asked, on a secure page; elsewhere the field is
      // there to copy from.
      await navigator.clipboard.writeText(link);
      copied = true;
    } catch (e) {
      copied = false;
    }
    if (number !== offered) return;
    said.textContent = lengthText(link) + (copied ? ', copied' : ': select it to copy it');
  }

  function withdraw() {
    ++offered;
    document.getElementById('share-box').hidden = true;
    document.getElementById('link').value = '';
  }

  // The field takes its own keys (copying, selecting) and gives the keyboard back to
  // the program when the picture is touched.
  const field = document.getElementById('link');
  field.addEventListener('focus', () => field.select());
  field.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') field.blur();
  });
  document.getElementById('screen').addEventListener('pointerdown', () => field.blur());
  document.getElementById('share-close').addEventListener('click', withdraw);

  return { open, make, marker, largestPacked, site, offer, withdraw };
})();
